#pragma once
// The status-area canvas over a wx device context. The paint's coordinates are those of the window's
// 96-DPI layout; the canvas multiplies them by the window's scale, and its font is the status font at
// that scale, so the picture keeps its proportions at 125 %, 150 % or 200 %.

#include "platform/ui/canvas.h"

class wxDC;
class wxFont;

// The face of every text of the window: the system's own UI font on Windows, "DejaVu Sans" elsewhere.
// Text in a script the face does not cover is drawn by the system's fallback for it.
wxFont gf_uiFont(double points);

// The one font of the painted status area (9 points) at a scale over what the toolkit applies itself.
wxFont gf_statusFont(double fontScale);

class WxCanvas final : public Canvas {
public:
    // scale: layout units to device pixels; fontScale: the part of it the toolkit does not apply to
    // fonts by itself (1 at the monitor's own scale).
    WxCanvas(wxDC& dc, double scale, double fontScale);
    void fillRect(const Rect& rect, Rgb colour) override;
    void line(Point a, Point b, Rgb colour) override;
    void textOut(int x, int y, std::string_view utf8, Rgb colour) override;
    int textWidth(std::string_view utf8) override;

private:
    int px(int units) const;
    wxDC& dc_;
    double scale_;
};
