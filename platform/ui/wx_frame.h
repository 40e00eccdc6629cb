#pragma once
// The main window's frame over wxWidgets. The client area is one panel (the surface): the controls are
// its children and the status area is painted on it. Controls are known by the program's control keys;
// the frame hands out the toolkit ids for them (kept below 32767 as the toolkit needs).

#include "platform/ui/control_description.h"
#include "platform/ui/window_host.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <map>
#include <optional>

class WxMainFrame : public wxFrame {
public:
    WxMainFrame(const WindowOptions& options, WindowHandlers& handlers);

    // The parent of every control and the painted area.
    wxWindow* surface() { return surface_; }

    // The toolkit id for a control key (the same id for the same key, allocated on first use). Create
    // the control with it, then register the control.
    int wxIdFor(ControlKey key);
    void registerControl(ControlKey key, wxWindow* control);
    // As above, and the frame places the control again from its description when its scale changes.
    void registerControl(ControlKey key, wxWindow* control, const UiControlDescription& described);
    wxWindow* findControl(ControlKey key) const;
    std::optional<ControlKey> keyOf(int wxId) const;

    WindowPosition outerPosition() const;

    // Gives a control its font, place and size at the window's scale.
    void placeControl(wxWindow* control, const UiControlDescription& described) const;

    // Layout units to pixels: the window's scale over its 96-DPI layout (the monitor's, or the one
    // the options fix), and the part of it that fonts need on top of what the toolkit gives them.
    double scale() const { return scale_; }
    double fontScale() const { return fontScale_; }
    int px(int units) const;
    // Pixels back to layout units.
    int units(int pixels) const;

    // Marks a rectangle of the 96-DPI layout for painting: the pixels it covers at the window's scale.
    void invalidate(const UiRect& rect);

    // Carries out one of the program's messages (window thread).
    void onMessage(UiMessage message);

    static constexpr int firstControlId = 10000;

private:
    void onPaint(wxPaintEvent& event);
    void onClick(wxMouseEvent& event);
    void onDpiChanged(wxDPIChangedEvent& event);
    // The scale from the monitor (or the options), then the client size and every control's place.
    void applyScale();
    // A window that would open off every monitor opens on the primary one (gf_openingPosition).
    void keepOnAMonitor();
    void onClose(wxCloseEvent& event);
    void onCommand(wxCommandEvent& event);

    WindowHandlers& handlers_;
    wxPanel* surface_ = nullptr;
    std::map<ControlKey, int> idOfKey_;
    std::map<int, ControlKey> keyOfId_;
    std::map<ControlKey, wxWindow*> controls_;
    std::map<ControlKey, UiControlDescription> descriptions_;
    const WindowOptions options_;
    double scale_ = 1.0;
    double fontScale_ = 1.0;
    bool quitting_ = false;
};
