#include "platform/ui/wx_canvas.h"

#include <wx/brush.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/pen.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace {
wxColour toWx(Rgb c) {
    return wxColour(c.r, c.g, c.b);
}
} // namespace

wxFont gf_uiFont(double points) {
#ifdef _WIN32
    // "Segoe UI" on current Windows, "Tahoma" under Wine: a face the system links to fonts of other
    // scripts, so a Chinese or Japanese folder name is not drawn as boxes.
    static const wxString face = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).GetFaceName();
#else
    static const wxString face = "DejaVu Sans";
#endif
    return wxFont(wxFontInfo(points).Family(wxFONTFAMILY_SWISS).FaceName(face));
}

wxFont gf_statusFont(double fontScale) {
    return gf_uiFont(9.0 * fontScale);
}

WxCanvas::WxCanvas(wxDC& dc, double scale, double fontScale) : dc_(dc), scale_(scale) {
    dc_.SetFont(gf_statusFont(fontScale));
    dc_.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

int WxCanvas::px(int units) const {
    return static_cast<int>(std::lround(units * scale_));
}

void WxCanvas::fillRect(const Rect& rect, Rgb colour) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    dc_.SetPen(*wxTRANSPARENT_PEN);
    dc_.SetBrush(wxBrush(toWx(colour)));
    // Both edges scaled, so that neighbouring bands still meet without a gap.
    const int left = px(rect.left);
    const int top = px(rect.top);
    dc_.DrawRectangle(left, top, px(rect.right) - left, px(rect.bottom) - top);
}

void WxCanvas::line(Point a, Point b, Rgb colour) {
    dc_.SetPen(wxPen(toWx(colour), std::max(1, static_cast<int>(scale_))));
    dc_.DrawLine(px(a.x), px(a.y), px(b.x), px(b.y));
}

void WxCanvas::textOut(int x, int y, std::string_view utf8, Rgb colour) {
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    if (text.empty()) return;
    dc_.SetTextForeground(toWx(colour));
    dc_.DrawText(text, px(x), px(y));
}

int WxCanvas::textWidth(std::string_view utf8) {
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    if (text.empty()) return 0;
    return static_cast<int>(std::ceil(dc_.GetTextExtent(text).x / scale_));
}
