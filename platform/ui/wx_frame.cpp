#include "platform/ui/wx_frame.h"

#include "platform/os/locale.h"
#include "platform/ui/window_place.h"
#include "platform/ui/wx_canvas.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/ctrlsub.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/iconbndl.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/textentry.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace {

wxString fromUtf8(const std::string& text) {
    return wxString::FromUTF8(text.data(), text.size());
}

// The window's Ui. Calls from any thread are queued to the frame and run on the window thread; once the
// frame is gone the object stays and every call does nothing.
class WxUi final : public Ui {
public:
    void attach(WxMainFrame* frame) {
        std::lock_guard lock(mutex_);
        frame_ = frame;
    }
    void detach() {
        std::lock_guard lock(mutex_);
        frame_ = nullptr;
    }

    void invalidate(const UiRect& r) override {
        later([r](WxMainFrame& f) { f.invalidate(r); });
    }
    void enableControl(ControlKey key, bool enabled) override {
        later([key, enabled](WxMainFrame& f) {
            if (auto* c = f.findControl(key)) c->Enable(enabled);
        });
    }
    void setControlText(ControlKey key, std::string text) override {
        later([key, text = std::move(text)](WxMainFrame& f) {
            auto* c = f.findControl(key);
            if (!c) return;
            if (auto* entry = dynamic_cast<wxTextEntry*>(c))
                entry->ChangeValue(fromUtf8(text)); // no text event: only the user's typing makes one
            else
                c->SetLabel(fromUtf8(text));
        });
    }
    void setCheck(ControlKey key, bool checked) override {
        later([key, checked](WxMainFrame& f) {
            if (auto* box = dynamic_cast<wxCheckBox*>(f.findControl(key))) box->SetValue(checked);
        });
    }
    void fillChoice(ControlKey key, std::vector<std::string> entries, int selected) override {
        later([key, entries = std::move(entries), selected](WxMainFrame& f) {
            auto* list = dynamic_cast<wxItemContainer*>(f.findControl(key));
            if (!list) return;
            list->Clear();
            for (const auto& e : entries)
                list->Append(fromUtf8(e));
            if (selected >= 0 && selected < static_cast<int>(entries.size())) select(*list, selected);
        });
    }
    void selectChoice(ControlKey key, int index) override {
        later([key, index](WxMainFrame& f) {
            auto* list = dynamic_cast<wxItemContainer*>(f.findControl(key));
            if (list && index >= -1 && index < static_cast<int>(list->GetCount())) select(*list, index);
        });
    }
    void post(UiMessage message) override;
    void setAlwaysOnTop(bool onTop) override {
        later([onTop](WxMainFrame& f) {
            const long style = f.GetWindowStyleFlag();
            f.SetWindowStyleFlag(onTop ? style | wxSTAY_ON_TOP : style & ~wxSTAY_ON_TOP);
        });
    }
    void messageBox(std::string text, std::string caption) override {
        later([text = std::move(text), caption = std::move(caption)](WxMainFrame& f) {
            wxMessageBox(fromUtf8(text), fromUtf8(caption), wxOK | wxICON_EXCLAMATION, &f);
        });
    }

    std::function<void(WxMainFrame&)> quit;

private:
    static void select(wxItemContainer& list, int index) {
        if (auto* sel = dynamic_cast<wxItemContainerImmutable*>(&list))
            sel->SetSelection(index < 0 ? wxNOT_FOUND : index);
    }

    // Queues fn for the window thread. The frame drops its queued calls when it is destroyed, and it
    // is detached (under the same mutex) before that, so fn never meets a dead frame.
    template <class Fn> void later(Fn fn) {
        std::lock_guard lock(mutex_);
        if (!frame_) return;
        WxMainFrame* frame = frame_;
        frame->CallAfter([frame, fn = std::move(fn)]() mutable { fn(*frame); });
    }

    std::mutex mutex_;
    WxMainFrame* frame_ = nullptr;
};

// Lives until the process ends: other threads may still hold it after the window is gone.
WxUi& wxUi() {
    static auto* ui = new WxUi;
    return *ui;
}

void WxUi::post(UiMessage message) {
    later([message](WxMainFrame& f) { f.onMessage(message); });
}

// Closes the window after a number of seconds, as the close button would (a headless run of a bounded
// length): a thread of its own sleeps until then, or until the window's loop has ended, and queues the
// close like any other call from another thread. Not a toolkit timer: on Windows its message is made only
// when the window thread's queue holds nothing else, and under Wine runs were seen going on without end
// with no close; this wait depends on neither the timer nor its message.
class CloseAfter {
public:
    explicit CloseAfter(int seconds) {
        if (seconds <= 0) return;
        thread_ = std::jthread([seconds](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait_for(lock, stop, std::chrono::seconds(seconds), [] { return false; });
            if (stop.stop_requested()) return;
            // On the error output, for whoever runs the program headless: the close has been asked for.
            std::fprintf(stderr, "Skyloom: %d s are up, the window closes\n", seconds);
            std::fflush(stderr);
            wxUi().post(UiMessage::close);
        });
    }

private:
    std::jthread thread_; // stopped and joined when the loop has ended
};

// The exit code given by the quit message (the frame is gone when the loop returns).
int windowExitCode = 0;

class SkyloomWxApp final : public wxApp {
public:
    bool OnInit() override {
        // GTK has set the locale from the environment; the program's number formatting and
        // byte-wise text handling need the "C" rules.
        os::pinCLocale();
        return true;
    }
};

} // namespace

WxMainFrame::WxMainFrame(const WindowOptions& options, WindowHandlers& handlers)
    : wxFrame(nullptr, wxID_ANY, fromUtf8(options.title), wxPoint(options.position.x, options.position.y),
              wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      handlers_(handlers), options_(options) {
#ifdef _WIN32
    // The program's icon (the resource that Explorer shows for the file, too), in every size it has.
    {
        wxLogNull quiet; // a program without the resource (the tests) keeps the system's icon
        const wxIconBundle icons("SKYLOOM", nullptr);
        if (!icons.IsEmpty()) SetIcons(icons);
    }
#endif
    surface_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           wxTAB_TRAVERSAL | wxFULL_REPAINT_ON_RESIZE);
    surface_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    applyScale();
    keepOnAMonitor();
    surface_->Bind(wxEVT_PAINT, &WxMainFrame::onPaint, this);
    surface_->Bind(wxEVT_LEFT_DOWN, &WxMainFrame::onClick, this);
    for (auto type : {wxEVT_BUTTON, wxEVT_CHECKBOX, wxEVT_CHOICE, wxEVT_COMBOBOX, wxEVT_TEXT_ENTER})
        surface_->Bind(type, &WxMainFrame::onCommand, this);
    Bind(wxEVT_CLOSE_WINDOW, &WxMainFrame::onClose, this);
    Bind(wxEVT_DPI_CHANGED, &WxMainFrame::onDpiChanged, this);
}

int WxMainFrame::px(int units) const {
    return static_cast<int>(std::lround(units * scale_));
}

int WxMainFrame::units(int pixels) const {
    return static_cast<int>(std::floor(pixels / scale_));
}

void WxMainFrame::placeControl(wxWindow* w, const UiControlDescription& def) const {
    w->SetWindowVariant(wxWINDOW_VARIANT_SMALL);
    // The controls' font: 8 points at the part of the scale the toolkit does not apply itself.
    w->SetFont(gf_uiFont(8.0 * fontScale_));
    // Both edges scaled, so that a control still ends where the next thing begins.
    const wxSize size(px(def.x + def.width) - px(def.x), px(def.y + def.height) - px(def.y));
    w->SetMinSize(size);
    w->SetSize(px(def.x), px(def.y), size.x, size.y);
}

void WxMainFrame::applyScale() {
    // What the toolkit does by itself: on Windows it gives fonts the monitor's DPI, and its pixels are
    // the monitor's; GTK scales pixels and fonts alike, so there the factor is 1.
    const double toolkit = wxWindow::FromDIP(1000, this) / 1000.0;
    scale_ = options_.scale > 0 ? options_.scale : toolkit;
    fontScale_ = scale_ / toolkit;
    const wxSize client(px(options_.clientWidth), px(options_.clientHeight));
    surface_->SetSize(client);
    SetClientSize(client);
    for (const auto& [key, described] : descriptions_)
        if (wxWindow* control = findControl(key)) placeControl(control, described);
    surface_->Refresh();
}

void WxMainFrame::keepOnAMonitor() {
    std::vector<MonitorArea> monitors;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
        const wxDisplay display(i);
        const wxRect area = display.GetClientArea();
        monitors.push_back({{area.x, area.y, area.width, area.height}, display.IsPrimary()});
    }
    const wxRect outer = GetRect();
    const WindowPosition opening =
        gf_openingPosition(monitors, {outer.x, outer.y, outer.width, outer.height}, px(20));
    if (opening != WindowPosition{outer.x, outer.y}) Move(opening.x, opening.y);
}

void WxMainFrame::invalidate(const UiRect& r) {
    // The pixels the paint draws the rectangle on at the window's scale (the canvas rounds each edge;
    // outward here, so that no row or column at an edge is left out).
    const int left = static_cast<int>(std::floor(r.left * scale_));
    const int top = static_cast<int>(std::floor(r.top * scale_));
    const int right = static_cast<int>(std::ceil(r.right * scale_));
    const int bottom = static_cast<int>(std::ceil(r.bottom * scale_));
    surface_->RefreshRect(wxRect(left, top, right - left, bottom - top), false);
}

void WxMainFrame::onDpiChanged(wxDPIChangedEvent& event) {
    if (options_.scale <= 0) applyScale();
    event.Skip();
}

void WxMainFrame::onClick(wxMouseEvent& event) {
    event.Skip();
    if (handlers_.click) handlers_.click(units(event.GetX()), units(event.GetY()));
}

int WxMainFrame::wxIdFor(ControlKey key) {
    if (auto it = idOfKey_.find(key); it != idOfKey_.end()) return it->second;
    const int id = firstControlId + static_cast<int>(idOfKey_.size());
    idOfKey_.emplace(key, id);
    keyOfId_.emplace(id, key);
    return id;
}

void WxMainFrame::registerControl(ControlKey key, wxWindow* control) {
    wxIdFor(key);
    controls_[key] = control;
}

void WxMainFrame::registerControl(ControlKey key, wxWindow* control, const UiControlDescription& described) {
    registerControl(key, control);
    descriptions_[key] = described;
}

wxWindow* WxMainFrame::findControl(ControlKey key) const {
    auto it = controls_.find(key);
    return it == controls_.end() ? nullptr : it->second;
}

std::optional<ControlKey> WxMainFrame::keyOf(int wxId) const {
    auto it = keyOfId_.find(wxId);
    if (it == keyOfId_.end()) return std::nullopt;
    return it->second;
}

WindowPosition WxMainFrame::outerPosition() const {
    const wxPoint p = GetPosition();
    return {p.x, p.y};
}

void WxMainFrame::onPaint(wxPaintEvent&) {
    wxPaintDC dc(surface_);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    if (!handlers_.paint) return;
    WxCanvas canvas(dc, scale_, fontScale_);
    handlers_.paint(canvas);
}

void WxMainFrame::onClose(wxCloseEvent& event) {
    if (handlers_.close) handlers_.close();
    if (event.CanVeto()) {
        event.Veto(); // the program ends the process when its run has closed down
        return;
    }
    wxUi().detach();
    Destroy();
}

void WxMainFrame::onCommand(wxCommandEvent& event) {
    const auto key = keyOf(event.GetId());
    if (!key || !handlers_.command) {
        event.Skip();
        return;
    }
    UiCommand command;
    command.key = *key;
    const auto type = event.GetEventType();
    if (type == wxEVT_BUTTON) {
        command.kind = UiCommand::Kind::button;
    } else if (type == wxEVT_CHECKBOX) {
        command.kind = UiCommand::Kind::checkBox;
        command.checked = event.IsChecked();
    } else if (type == wxEVT_TEXT_ENTER) {
        command.kind = UiCommand::Kind::textEnter;
        command.text = event.GetString().ToStdString(wxConvUTF8);
    } else {
        command.kind = UiCommand::Kind::choice;
        command.selection = event.GetSelection();
        command.text = event.GetString().ToStdString(wxConvUTF8);
    }
    if (!handlers_.command(command)) event.Skip();
}

void WxMainFrame::onMessage(UiMessage message) {
    switch (message) {
    case UiMessage::startRun:
        if (handlers_.startRun) handlers_.startRun();
        break;
    case UiMessage::storeAndQuit:
        if (quitting_) break;
        quitting_ = true;
        windowExitCode = handlers_.storeAndQuit ? handlers_.storeAndQuit(outerPosition()) : 0;
        wxUi().detach();
        Destroy();
        if (wxTheApp) wxTheApp->ExitMainLoop();
        break;
    case UiMessage::close:
        Close(false);
        break;
    }
}

WindowRunResult gf_runWindow(int argc, char** argv, const WindowOptions& options, WindowHandlers handlers) {
    WindowRunResult result;
    wxApp::SetInstance(new SkyloomWxApp);
    int wxArgc = argc;
    if (!wxEntryStart(wxArgc, argv)) return result;
    wxLog::SetActiveTarget(new wxLogStderr);
    if (!wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return result;
    }
    windowExitCode = 0;
    auto* frame = new WxMainFrame(options, handlers);
    if (handlers.createControls) handlers.createControls(*frame);
    wxUi().attach(frame);
    gf_setUi(&wxUi());
    frame->Show(true);
    frame->Update();
    if (handlers.shown) handlers.shown();
    result.started = true;
    {
        CloseAfter closeAfter(options.closeAfterSeconds);
        wxTheApp->OnRun();
    }
    wxUi().detach();
    gf_setUi(nullptr);
    result.exitCode = windowExitCode;
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
