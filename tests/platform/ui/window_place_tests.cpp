// Where the main window opens, from the monitors' work areas: the stored position while the title bar
// can be taken on some monitor, else the primary monitor, wherever the system lists it.

#include "platform/ui/window_place.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int width = 890;
constexpr int height = 545;
constexpr int title = 20;

// Two monitors side by side: a 1920 x 1080 one left of the primary 2560 x 1440 one, which the system
// lists second; both lose 40 pixels at the bottom to the task bar.
const MonitorArea leftOne{{-1920, 0, 1920, 1040}, false};
const MonitorArea primaryOne{{0, 0, 2560, 1400}, true};
const WindowPosition onThePrimary{(2560 - width) / 2, title};

TEST(WindowPlace, AWindowOffEveryMonitorOpensOnThePrimaryOne) {
    struct Case {
        const char* what;
        std::vector<MonitorArea> monitors;
        WindowPosition stored;
        WindowPosition opened;
    };
    const Case cases[] = {
        {"on the primary monitor", {leftOne, primaryOne}, {400, 20}, {400, 20}},
        {"on the monitor listed first", {leftOne, primaryOne}, {-1500, 300}, {-1500, 300}},
        {"where a third monitor was", {leftOne, primaryOne}, {3000, 200}, onThePrimary},
        {"left of every monitor", {leftOne, primaryOne}, {-20000, 300}, onThePrimary},
        {"below every monitor", {leftOne, primaryOne}, {100, 5000}, onThePrimary},
        {"above every monitor", {leftOne, primaryOne}, {200, -2000}, onThePrimary},
        // Partly on a monitor: kept while the middle half of the title bar is on it.
        {"half off the primary's right edge", {primaryOne}, {2560 - width / 2, 300}, {2560 - width / 2, 300}},
        {"title bar's middle just on", {primaryOne}, {-width * 3 / 4 + 1, 300}, {-width * 3 / 4 + 1, 300}},
        {"title bar's middle just off", {primaryOne}, {-width * 3 / 4, 300}, onThePrimary},
        {"title bar above the top, body on", {primaryOne}, {400, -title}, onThePrimary},
        {"title bar in the task bar's strip", {primaryOne}, {400, 1400}, onThePrimary},
        // No monitor marked primary: the first one listed.
        {"no primary",
         {{{100, 50, 1280, 984}, false}, leftOne},
         {9000, 9000},
         {100 + (1280 - width) / 2, 50 + title}},
        // A work area smaller than the window: its top-left corner.
        {"small monitor", {{{0, 0, 800, 500}, true}}, {-5000, 0}, {0, 0}},
        {"no monitor at all", {}, {-5000, 0}, {-5000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPosition opened =
            gf_openingPosition(c.monitors, {c.stored.x, c.stored.y, width, height}, title);
        EXPECT_EQ(opened.x, c.opened.x);
        EXPECT_EQ(opened.y, c.opened.y);
    }
}

} // namespace
