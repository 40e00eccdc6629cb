/*
 * Keeps the stored position while the title bar's middle half meets a work area.
 */
#include "platform/ui/window_place.h"

#include <algorithm>

namespace {

bool lf_meet(const ScreenRect& a, const ScreenRect& b) {
    // Strict overlap: rectangles that only touch at an edge, or empty ones, never meet.
    return std::max(a.x, b.x) < std::min(a.x + a.width, b.x + b.width) &&
           std::max(a.y, b.y) < std::min(a.y + a.height, b.y + b.height);
}

} // namespace

WindowPosition gf_openingPosition(const std::vector<MonitorArea>& monitors, const ScreenRect& window,
                                  int titleHeight) {
    const WindowPosition stored{window.x, window.y};
    const int gripHeight = std::max(1, titleHeight);
    const ScreenRect grip{window.x + window.width / 4, window.y, window.width / 2, gripHeight};
    for (const MonitorArea& monitor : monitors)
        if (lf_meet(monitor.workArea, grip)) return stored;
    if (monitors.empty()) return stored;
    const auto primary =
        std::find_if(monitors.begin(), monitors.end(), [](const MonitorArea& m) { return m.primary; });
    const ScreenRect& area = (primary != monitors.end() ? *primary : monitors.front()).workArea;
    // E.g. a work area at 0,0 sized 1920 by 1040 and a window 880 wide: x is 520, and y is the
    // grip height, or less, down to 0, when the window nearly fills the area's height.
    return {area.x + std::max(0, (area.width - window.width) / 2),
            area.y + std::max(0, std::min(gripHeight, area.height - window.height))};
}
