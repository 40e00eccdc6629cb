/*
 * Paints the main window's status area from one StatusView, band by band, using the positions and
 * colours of paintAnchors. The message and error lines are copied under statusMutex before any
 * drawing. The message band is fitted to its width by gf_fitMessageLine. messageCut records
 * whether the last paint cut it, and the click handler reads that flag to show the whole line.
 * gf_updateAircraftCounts keeps the last counts in lastCounts and invalidates only the bands whose
 * counts changed. gf_restoreWindowPosition repairs window coordinates left at a range extreme, and
 * gf_settingLabel maps setting keys to the labels the user sees.
 */
#include "app/main_window.h"

#include "app/commands.h"
#include "app/control_setters.h"
#include "app/controls.h"
#include "app/run_state.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/version.h"
#include "engine/static/static_parking_state.h"
#include "platform/ui/window_host.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// A missing hook reads as the fallback (false or 0) in the view.
template <class R> R lf_ask(const std::function<R()>& hook, R otherwise) {
    return hook ? hook() : otherwise;
}

// Uses the anchor's own colour; the overload below lets the paint choose one by state.
void lf_text(Canvas& c, const TextAnchor& anchor, std::string_view text) {
    gf_textOut(c, anchor.x, anchor.y, text, anchor.colour);
}

void lf_text(Canvas& c, const TextAnchor& anchor, std::string_view text, Rgb colour) {
    gf_textOut(c, anchor.x, anchor.y, text, colour);
}

// The aircraft counts of the last refresh, kept only to repaint a band when its counts change.
struct {
    // Atomic because gf_updateAircraftCounts stores them from the worker thread; resetForTests
    // zeroes them.
    std::atomic<std::uint64_t> live{0};
    std::atomic<std::uint64_t> parkedLive{0};
    std::atomic<std::uint64_t> statics{0};
} lastCounts;

// The message and error lines of one paint, copied under the status mutex.
struct PaintLines {
    std::string message;
    std::string error;
};

// ---- The bands, one function each ----

void lf_paintFrame(Canvas& c) {
    // Draws in layering order: fills first, then the white separators, the title texts and the
    // grid, so later lines lie on top of the fills.
    const PaintAnchors& a = paintAnchors;
    for (const FilledRect& band : a.bands)
        c.fillRect(band.rect, band.colour);
    for (const LineAnchor& l : a.whiteLines)
        c.line(l.a, l.b, colour::white);
    lf_text(c, a.version, fmt::format("Version {}", gf_programVersion.toString()));
    lf_text(c, a.productName, gf_productName);
    lf_text(c, a.tagline, windowTagline);
    for (const LineAnchor& l : a.gridLines)
        c.line(l.a, l.b, colour::black);
}

void lf_paintSimulator(Canvas& c, const StatusView& v) {
    using namespace colour;
    const PaintAnchors& a = paintAnchors;
    const SimLinkStatusValue& sim = v.sim;
    // Green needs all three: connected, running and a user aircraft text. Connected alone gives
    // yellow; not connected gives red.
    const Rgb simBox = sim.simConnected && sim.simRunning && !sim.userAircraftText.empty() ? limeGreen
                       : sim.simConnected                                                  ? yellow
                                                                                           : red;
    c.fillRect(a.simBox, simBox);
    lf_text(c, a.simLabel, "Sim");
    if (sim.simConnected) {
        std::string line = sim.simulatorText;
        if (!sim.userStandText.empty()) line += ", user stand " + sim.userStandText;
        lf_text(c, a.simulatorLine, line, simBox);
        lf_text(c, a.userAircraft, sim.userAircraftText, sim.wingSpanKnown ? simBox : yellow);
    } else {
        lf_text(c, a.simulatorLine, "MSFS");
    }
    // A zero count is shown as "...": "# liveries: ..." in red, the two airport counts in yellow.
    // Any other count is shown as its number in the anchor's colour.
    const auto count = [&](const TextAnchor& at, std::string_view label, std::uint64_t n, Rgb zeroColour) {
        if (n == 0)
            lf_text(c, at, fmt::format("{}: ...", label), zeroColour);
        else
            lf_text(c, at, fmt::format("{}: {}", label, n));
    };
    count(a.liveryCount, "# liveries", v.liveryCount, red);
    count(a.simAddonCount, "# simaddon", v.simAddonAirportCount, yellow);
    count(a.thirdPartyCount, "# thirdp", v.thirdPartyAirportCount, yellow);
}

void lf_paintRealTraffic(Canvas& c, const StatusView& v) {
    using namespace colour;
    const PaintAnchors& a = paintAnchors;
    const FeedStatusValue& feed = v.feed;
    const bool connected = feed.realTrafficConnected;
    // feedStarting wins over every link state, keeping the box black until the run has started the
    // feed.
    const Rgb rtBox = v.feedStarting                                     ? black
                      : connected && feed.trafficStatus == readerFlowing ? limeGreen
                      : connected                                        ? yellow
                                                                         : red;
    c.fillRect(a.rtBox, rtBox);
    lf_text(c, a.rtLabel, "RT");
    const auto readerColour = [](ReaderStatus s) { return s == readerFlowing ? limeGreen : yellow; };
    if (connected) {
        lf_text(c, a.realTrafficLine, feed.realTrafficText);
        if (feed.qnhStatus != readerStopped) lf_text(c, a.weather, "Weather", readerColour(feed.qnhStatus));
        if (feed.trafficStatus != readerStopped)
            lf_text(c, a.traffic, "Traffic", readerColour(feed.trafficStatus));
    }
    // The box edge is drawn after the fill whether or not the link is connected.
    c.line(a.rtBoxEdge.a, a.rtBoxEdge.b, black);
    if (!connected) return;
    // The qnh is shown only from a running reader with a positive value, padded to four
    // characters.
    if (feed.qnhStatus != readerStopped && feed.qnh > 0)
        lf_text(c, a.qnh, fmt::format("qnh: {:4}", feed.qnh));
    if (feed.trafficStatus != readerStopped)
        lf_text(c, a.live, fmt::format("live: {:3}", v.engine.liveCount));
}

// Settings are read from their atomic values. The three optional aircraft kinds read whether their
// control is enabled, and the two max selections count as on when not 0. none gives false.
bool lf_sourceOn(LabelSource source) {
    switch (source) {
    case LabelSource::scanLiveries:
        return SCAN_LIVERIES.value.load();
    case LabelSource::scanAirports:
        return SCAN_AIRPORTS.value.load();
    case LabelSource::lightAircraft:
        return gf_controlEnabled(LIGHT_AIRCRAFT.controlId);
    case LabelSource::helicopters:
        return gf_controlEnabled(HELICOPTERS.controlId);
    case LabelSource::highPerfAircraft:
        return gf_controlEnabled(HIGH_PERF_AIRCRAFT.controlId);
    case LabelSource::aerowinx:
        return AEROWINX.value.load();
    case LabelSource::guidChanges:
        return GUID_CHANGES.value.load();
    case LabelSource::autoRange:
        return AUTO_RANGE.value.load();
    case LabelSource::airborneOnly:
        return AIRBORNE_ONLY.value.load();
    case LabelSource::maxPark:
        return MAX_PARK_SEL.value.load() != 0;
    case LabelSource::maxLive:
        return MAX_LIVE_SEL.value.load() != 0;
    case LabelSource::straightPushBacksOnly:
        return STRAIGHT_PBS_ONLY.value.load();
    case LabelSource::initialLoadOnly:
        return INITIAL_LOAD_ONLY.value.load();
    case LabelSource::none:
        break;
    }
    return false;
}

// greyWhenOff and greyWhenDisabled share one branch; they differ only in what their source reads.
// For the Max park label with MAX_PARK_SEL 0 and MAX_LIVE_SEL 3, the result is yellow.
Rgb lf_labelColour(const LabelAnchor& label, const StatusView& v) {
    using namespace colour;
    const bool on = lf_sourceOn(label.source);
    switch (label.rule) {
    case LabelRule::plain:
        return black;
    case LabelRule::yellowWhenOn:
        return on ? yellow : black;
    case LabelRule::yellowWhenOff:
        return on ? black : yellow;
    case LabelRule::greyWhenOff:
    case LabelRule::greyWhenDisabled:
        return on ? black : grey;
    case LabelRule::yellowWhileBusy:
        return v.staticParkingBusy ? yellow : black;
    case LabelRule::maxParkOrMaxLive: {
        const LabelSource other =
            label.source == LabelSource::maxPark ? LabelSource::maxLive : LabelSource::maxPark;
        return on ? black : lf_sourceOn(other) ? yellow : red;
    }
    }
    // Reached only for a rule value outside the enumerators.
    return black;
}

// The renewal countdown is skipped until a park airport is loaded and while a calculation is busy.
// Only 1 to 19 minutes are shown, so 0 or 20 draw nothing.
void lf_paintControls(Canvas& c, const StatusView& v) {
    const PaintAnchors& a = paintAnchors;
    for (const LabelAnchor& label : controlLabels)
        gf_textOut(c, label.x, label.y, label.text, lf_labelColour(label, v));
    if (v.tbloCollected) lf_text(c, a.tbloNotice, tbloNotice);
    // Needs both the engine's text and a value in the callsign combo.
    if (!v.engine.callsignChoiceText.empty() && !CALLSIGN_2_OBJECTID.value().empty())
        lf_text(c, a.callsignChoice, v.engine.callsignChoiceText);
    if (!v.parkAirportLoaded || v.staticParkingBusy) return;
    if (INITIAL_LOAD_ONLY.value.load()) {
        lf_text(c, a.renewalCountdown, "(no next ... )");
    } else if (const std::int32_t minutes = v.engine.renewalMinutes; minutes >= 1 && minutes <= 19) {
        lf_text(c, a.renewalCountdown, fmt::format("(next in {} min)", minutes));
    }
}

// The park airport's first row: its files, markers, quality, reserved stand and updates.
void lf_paintParkingFiles(Canvas& c, const StatusView& v) {
    const PaintAnchors& a = paintAnchors;
    const EngineStatusValue& e = v.engine;
    lf_text(c, a.parkedFile,
            fmt::format(" {}, {}{}, wk={}", e.parkedFileText, e.airportFileText,
                        e.handmadeAirportFile ? " (h)" : "", v.rtTrafficWeek));
    // Both marks show "*WS*"; only one shows "*S*" or "*W*".
    if (e.softMark || e.weekMark)
        lf_text(c, a.markers, e.softMark && e.weekMark ? "*WS*" : e.softMark ? "*S*" : "*W*");
    lf_text(c, a.quality, fmt::format("qf: {}", e.qualityText));
    if (!e.reservedStandText.empty())
        lf_text(c, a.reservedStand, fmt::format("reserved stand: {}", e.reservedStandText),
                e.reservedStandOk ? colour::limeGreen : colour::red);
    lf_text(c, a.updates, fmt::format("# updates: {:4}", v.updateCount()));
}

// The second row: the stands and the aircraft parked on them.
void lf_paintParkingCounts(Canvas& c, const StatusView& v) {
    const PaintAnchors& a = paintAnchors;
    const EngineStatusValue& e = v.engine;
    lf_text(c, a.stands, fmt::format("# stands: {:3}", e.standCount));
    lf_text(c, a.parkedLive, fmt::format("parked live: {:3}", e.parkedLiveCount));
    // An average fit is shown only when its mean hours are positive.
    if (e.liveMeanHours > 0.0f)
        lf_text(c, a.liveFit, fmt::format("average fit: {}", gf_float2string(e.liveMeanHours)));
    // The static figures appear only with a positive max park count, and the static fit is hidden
    // under the week mark.
    if (e.maxParkCount > 0) {
        lf_text(c, a.statics, fmt::format("static: {:3}", e.staticCount));
        if (e.pendingStaticCount != 0)
            lf_text(c, a.pendingStatics, fmt::format(" ({})", e.pendingStaticCount));
        if (!e.weekMark && e.staticMeanHours > 0.0f)
            lf_text(c, a.staticFit, fmt::format("average fit: {}", gf_float2string(e.staticMeanHours)));
    }
    lf_text(c, a.maxPark,
            e.maxParkCount != 0 ? fmt::format("max park: {:3} (={} %)", e.maxParkCount, e.maxParkPercent)
                                : std::string("no max park live"));
}

// Nothing is drawn without a park airport. Its name stays yellow, and the two rows are left out,
// until its parked file has been read.
void lf_paintParking(Canvas& c, const StatusView& v) {
    if (v.engine.parkAirportText.empty()) return;
    const bool fileRead = v.engine.parkedFileRead;
    lf_text(c, paintAnchors.parkAirport, v.engine.parkAirportText,
            fileRead ? colour::limeGreen : colour::yellow);
    if (!fileRead) return;
    lf_paintParkingFiles(c, v);
    lf_paintParkingCounts(c, v);
}

// Whether the last paint had to cut the message line (window thread).
std::atomic<bool> messageCut{false};

// A non-empty error line replaces the message and turns the band red. messageCut is set on every
// paint for the click handler.
void lf_paintMessage(Canvas& c, const PaintLines& lines) {
    const PaintAnchors& a = paintAnchors;
    const bool error = !lines.error.empty();
    c.fillRect(a.messageBand, error ? colour::red : colour::limeGreen);
    const std::string& text = error ? lines.error : lines.message;
    const std::string shown = gf_fitMessageLine(c, text);
    messageCut = shown != text;
    if (!shown.empty()) lf_text(c, a.messageLine, shown);
}

} // namespace

// Clamps to the int32 range: 5,000,000,000 gives 2147483647.
std::int32_t StatusView::updateCount() const {
    const std::uint64_t count = staticParkingBusy ? engine.standPlanCount : engine.standUpdateCount;
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
}

StatusView gf_statusView() {
    const WindowHooks& hooks = gf_windowHooks();
    StatusView v;
    v.engine = engineStatus.value();
    v.feed = feedStatus.value();
    v.sim = simLinkStatus.value();
    v.feedStarting = feedStarting.load();
    v.liveryCount = liveryCount.load();
    v.simAddonAirportCount = simAddonAirportCount.load();
    v.thirdPartyAirportCount = thirdPartyAirportCount.load();
    v.tbloCollected = lf_ask(hooks.tbloCollected, false);
    v.parkAirportLoaded = lf_ask(hooks.parkAirportLoaded, false);
    v.rtTrafficWeek = lf_ask(hooks.rtTrafficWeek, 0);
    v.staticParkingBusy = staticParkingState.busy.load();
    return v;
}

// Clears the lines under the same mutex the paint copies them under.
void MainWindow::resetForTests() {
    {
        std::lock_guard lock(statusMutex);
        messageLine.clear();
        errorLine.clear();
        messageSecond = 0;
    }
    clockSecond = 0;
    messageCut = false;
    for (auto* count : {&lastCounts.live, &lastCounts.parkedLive, &lastCounts.statics})
        count->store(0);
}

// The converted text is thrown away; the conversion only tests the UTF-8. On an exception the text
// is logged and not drawn.
void gf_textOut(Canvas& canvas, int x, int y, std::string_view text, Rgb colour) {
    try {
        (void)utf8_to_wide(text); // the same check the screen's conversion makes, with a reason
    } catch (const std::exception& e) {
        gf_logUnlessStopping(fmt::format("TextOut utf8  to wide failed for '{}': {}", text, e.what()));
        return;
    }
    canvas.textOut(x, y, text, colour);
}

// room is the band's right edge minus the text margin on both sides: 880 - 2 × 3 = 874 pixels.
// Empty or fitting text is returned unchanged.
std::string gf_fitMessageLine(Canvas& canvas, const std::string& text) {
    const PaintAnchors& a = paintAnchors;
    const int room = a.messageBand.right - 2 * a.messageLine.x;
    if (text.empty() || canvas.textWidth(text) <= room) return text;
    // The longest head (whole characters, then whole words where there is a blank) that fits with the
    // hint behind it.
    const auto withHint = [&](std::size_t length) {
        return text.substr(0, length) + std::string(messageCutHint);
    };
    std::vector<std::size_t> ends; // the end of every whole character
    // A character ends where the next byte is not a UTF-8 continuation byte (10xxxxxx). For "aé"
    // (bytes 61 C3 A9), ends is {1, 3}.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    std::size_t lo = 0;
    std::size_t hi = ends.size();
    // Binary search for the largest count of whole characters whose head, with the hint behind it,
    // fits. lo stays 0 when none fits, leaving the hint alone.
    while (lo < hi) { // the number of characters that fit
        const std::size_t mid = (lo + hi + 1) / 2;
        if (canvas.textWidth(withHint(ends[mid - 1])) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    std::size_t length = lo == 0 ? 0 : ends[lo - 1];
    // Cuts back to the last blank only when it lies past half the head. With a 40-byte head, a
    // blank at 25 gives 25, but a blank at 12 keeps 40.
    if (const std::size_t blank = text.rfind(' ', length); blank != std::string::npos && blank > length / 2)
        length = blank;
    return withHint(length);
}

bool gf_messageLineCut() {
    return messageCut.load();
}

// The band's right and bottom edges are exclusive. Clicks outside it, or on a line that was not
// cut, are ignored. The error line is preferred, as in the paint.
void gf_onWindowClick(int x, int y) {
    const Rect& band = paintAnchors.messageBand;
    if (x < band.left || x >= band.right || y < band.top || y >= band.bottom || !gf_messageLineCut()) return;
    std::string text = mainWindow.text(&MainWindow::errorLine);
    if (text.empty()) text = mainWindow.text(&MainWindow::messageLine);
    if (!text.empty()) gf_ui().messageBox(std::move(text), std::string(gf_productName));
}

// The lock is held only for the copy; the drawing runs without it.
void MainWindow::paint(Canvas& c) const {
    PaintLines lines;
    {
        std::lock_guard lock(statusMutex);
        lines = PaintLines{messageLine, errorLine};
    }
    const StatusView view = gf_statusView();
    lf_paintFrame(c);
    lf_paintSimulator(c, view);
    lf_paintRealTraffic(c, view);
    lf_paintControls(c, view);
    lf_paintParking(c, view);
    lf_paintMessage(c, lines);
}

// A coordinate strictly inside its range is kept. One at the minimum or maximum takes the previous
// value, clamped into the range, and is saved.
void gf_restoreWindowPosition(std::int32_t previousX, std::int32_t previousY) {
    const auto restore = [](IntParameter& p, std::int32_t previous) {
        const std::int32_t v = p.value.load();
        if (v != p.min && v != p.max) return;
        p.value.store(std::clamp(previous, p.min, p.max));
        p.save();
    };
    restore(MAIN_WINDOW_X, previousX);
    restore(MAIN_WINDOW_Y, previousY);
}

// Each exchange stores the new count and returns the old one. parkedChanged is computed first so
// the || below cannot skip its exchange. A live change repaints the counts band; a parked or
// static change repaints the parking block.
void gf_updateAircraftCounts() {
    const auto& hooks = gf_windowHooks();
    if (!hooks.countAircraft) return;
    const WindowHooks::AircraftCounts counts = hooks.countAircraft();
    if (lastCounts.live.exchange(counts.live) != counts.live) gf_invalidate(uiCountsBand);
    const bool parkedChanged = lastCounts.parkedLive.exchange(counts.parkedLive) != counts.parkedLive;
    if (lastCounts.statics.exchange(counts.statics) != counts.statics || parkedChanged)
        gf_invalidate(uiParkingBlock);
}

// All four handlers go through this file's paint and click code or the command and control
// modules.
void gf_addMainWindowHandlers(WindowHandlers& handlers) {
    handlers.createControls = [](WxMainFrame& frame) { gf_createControls(frame); };
    handlers.paint = [](Canvas& canvas) { mainWindow.paint(canvas); };
    handlers.click = gf_onWindowClick;
    handlers.command = [](const UiCommand& command) { return gf_handleCommand(command); };
}

std::string gf_settingLabel(std::string_view key) {
    // The label beside each setting's control (its colon left out), or what the user knows it as.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 36> labels{{
        {"SCAN_LIVERIES", "Scan for liveries"},
        {"LIG_AUTOMATIC", "Automatic"},
        {"LIG_PRIORITIZE", "Prioritize"},
        {"ALWAYS_ON_TOP", "Stay on top"},
        {"SCAN_AIRPORTS", "Scan for addon airports"},
        {"NAV_LIGHTS_WHILE_PARKED", "Nav lights"},
        {"MATCHING_DEPTH", "Max aircraft matching depth"},
        {"LIGHT_AIRCRAFT", "Light aircraft"},
        {"HELICOPTERS", "Helicopters"},
        {"HIGH_PERF_AIRCRAFT", "FighterJets"},
        {"AEROWINX", "Aerowinx"},
        {"GUID_CHANGES", "GUID changes"},
        {"RANGE", "Radius"},
        {"AUTO_RANGE", "Auto range"},
        {"AR_ABOVE_HEIGHT", "Ah"},
        {"AIRBORNE_ONLY", "AirOnly"},
        {"BLOCK_CALLSIGN", "Block callsign"},
        {"COLLISION_USER_GND", "User ground"},
        {"COLLISION_USER_AIR", "User air"},
        {"COLLISION_LIVE_PARKED_GND", "Live X parked"},
        {"MAX_PARK_SEL", "Max park (static+live)"},
        {"MAX_LIVE_SEL", "Max live (park incl)"},
        {"STRAIGHT_PBS_ONLY", "Straight push backs only"},
        {"DESTINATION", "Destination"},
        {"AIRP_RANGE", "Range"},
        {"AIRP_HEIGHT", "Height above gnd"},
        {"INITIAL_LOAD_ONLY", "ILO"},
        {"WEEK", "Week"},
        {"PARK_SOFT", "Soft"},
        {"parking_percentage", "Target"},
        {"MAX_FIT_FL", "Max fit"},
        {"MAIN_WINDOW_X", "window position"},
        {"MAIN_WINDOW_Y", "window position"},
        {"SIM_CHOICE", "simulator"},
        {"AI_PACKAGE_SELECTOR", "Automatic package order"},
        {"ALL_INSTALL_PATH", "install path"},
    }};
    // A linear search of the 36 pairs; a key not listed falls through to the tests below.
    for (const auto& [name, label] : labels)
        if (name == key) return std::string(label);
    // Both simulators' install-path keys share one label, and any other key is returned as it is.
    if (key == "MSFS_INSTALL_PATH" || key == "MSFS_2024_INSTALL_PATH") return "install path";
    return std::string(key);
}
