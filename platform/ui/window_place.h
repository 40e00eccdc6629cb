#pragma once
// Where the main window opens: at its stored position while enough of its title bar lies on some
// monitor to take the window by it, else on the primary monitor. The choice is a function of the
// monitors' work areas alone, so that it is tested without the monitors.

#include "platform/ui/window_host.h"

#include <vector>

// A rectangle of the desktop in pixels: left, top, width and height.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A monitor's work area (the desktop without the task bar) and whether it is the primary monitor,
// which need not be the first one the system lists.
struct MonitorArea {
    ScreenRect workArea;
    bool primary = false;
};

// The outer position for a window whose outer rectangle at its stored position is `window`, with a
// title bar `titleHeight` pixels high: the stored one while the middle half of the title bar meets a
// monitor's work area; otherwise near the top of the primary monitor (the first listed when none is
// marked primary), centred across. With no monitor at all the stored position stays.
WindowPosition gf_openingPosition(const std::vector<MonitorArea>& monitors, const ScreenRect& window,
                                  int titleHeight);
