// The paint of the status area, checked through the recording canvas.

#include "window_fixture.h"

#include "app/run_state.h"
#include "core/version.h"
#include "engine/static/static_parking_state.h"

#include <thread>

namespace {

using Op = RecordingCanvas::Op;

// Fixture over WindowTest; each paint() records one full paint of mainWindow, so tests change the
// shared status and paint again to see the effect.
class PaintTest : public WindowTest {
protected:
    RecordingCanvas paint() {
        RecordingCanvas canvas;
        mainWindow.paint(canvas);
        return canvas;
    }
    // The colour of the text drawn at (x, y); fails the test when there is none.
    static Rgb colourAt(const RecordingCanvas& c, int x, int y) {
        const Op* op = c.textAt(x, y);
        EXPECT_NE(op, nullptr) << "no text at " << x << "," << y;
        return op ? op->colour : Rgb{1, 2, 3};
    }
    static std::string textAt(const RecordingCanvas& c, int x, int y) {
        const Op* op = c.textAt(x, y);
        return op ? op->text : std::string("<none>");
    }
    static Rgb fillOf(const RecordingCanvas& c, Rect r) {
        const Op* op = c.fillOf(r);
        EXPECT_NE(op, nullptr);
        return op ? op->colour : Rgb{1, 2, 3};
    }
    // The status boxes of the simulator and RealTraffic sit side by side, each 28 units wide;
    // fillOf must find a fill with exactly these values.
    static constexpr Rect simBox{397, 30, 425, 112};
    static constexpr Rect rtBox{425, 30, 453, 112};
    // The message band, where the message and error lines are painted at (3, 455).
    static constexpr Rect messageBand{0, 448, 880, 476};
};

TEST_F(PaintTest, IdleWindowShowsNothingConnected) {
    const auto c = paint();
    EXPECT_EQ(fillOf(c, {0, 112, 880, 392}), colour::lightBlue);
    EXPECT_EQ(fillOf(c, simBox), colour::red);
    // feedStarting has not been cleared, so the RealTraffic box is black rather than the red of a
    // dropped connection.
    EXPECT_EQ(fillOf(c, rtBox), colour::black); // the feed has not started
    EXPECT_EQ(textAt(c, 5, 35), "MSFS");
    EXPECT_EQ(colourAt(c, 5, 35), colour::limeGreen);
    EXPECT_EQ(textAt(c, 5, 91), "# liveries: ...");
    EXPECT_EQ(colourAt(c, 5, 91), colour::red);
    EXPECT_EQ(textAt(c, 141, 91), "# simaddon: ...");
    EXPECT_EQ(colourAt(c, 141, 91), colour::yellow);
    EXPECT_EQ(textAt(c, 3, 7), "Version " + gf_programVersion.toString());
    EXPECT_EQ(textAt(c, 390, 7), "Skyloom");
    // Nothing of RealTraffic, nothing of the parking block, an empty green message band.
    EXPECT_FALSE(c.hasText("Weather"));
    EXPECT_EQ(c.textAt(642, 63), nullptr);
    EXPECT_EQ(c.textAt(5, 399), nullptr);
    // The band's fill is the last op, with no text after it, so the band is empty.
    EXPECT_EQ(c.ops().back().kind, RecordingCanvas::Kind::fill);
    EXPECT_EQ(c.ops().back().colour, colour::limeGreen);
    // Labels follow their settings: scans on by default (yellow), GUID changes on (black).
    EXPECT_EQ(colourAt(c, 25, 147), colour::yellow);
    EXPECT_EQ(colourAt(c, 768, 203), colour::black);
    EXPECT_EQ(colourAt(c, 171, 315), colour::black);
}

TEST_F(PaintTest, ConnectedWithQnhAndTraffic) {
    simLinkStatus.simConnected = true;
    simLinkStatus.simRunning = true;
    simLinkStatus.setSimulatorText("MSFS 2020");
    simLinkStatus.setUserStandText("GATE A 12");
    simLinkStatus.setUserAircraftText("Cessna 172");
    feedStarting = false;
    feedStatus.realTrafficConnected = true;
    feedStatus.setRealTrafficText("RealTraffic 10.0");
    feedStatus.trafficStatus = readerFlowing;
    feedStatus.qnhStatus = readerNoData;
    feedStatus.qnh = 1013;
    engineStatus.liveCount = 7;
    liveryCount = 1234;

    const auto c = paint();
    EXPECT_EQ(fillOf(c, simBox), colour::limeGreen);
    EXPECT_EQ(fillOf(c, rtBox), colour::limeGreen);
    EXPECT_EQ(textAt(c, 5, 35), "MSFS 2020, user stand GATE A 12");
    EXPECT_EQ(textAt(c, 5, 63), "Cessna 172");
    EXPECT_EQ(textAt(c, 5, 91), "# liveries: 1234");
    EXPECT_EQ(textAt(c, 458, 35), "RealTraffic 10.0");
    // A reader without data paints its line yellow even though a QNH value is set; the value
    // itself is still shown at (642, 63).
    EXPECT_EQ(colourAt(c, 458, 63), colour::yellow); // QNH reader without data
    EXPECT_EQ(colourAt(c, 458, 91), colour::limeGreen);
    EXPECT_EQ(textAt(c, 642, 63), "qnh: 1013");
    // Counts are padded to three places: 7 becomes "  7".
    EXPECT_EQ(textAt(c, 642, 91), "live:   7");
}

TEST_F(PaintTest, BoxColoursFollowTheStates) {
    // Connected, but with the wing span unknown, the simulator box and the aircraft line are
    // yellow rather than green.
    simLinkStatus.simConnected = true; // connected, no user aircraft yet
    simLinkStatus.wingSpanKnown = false;
    simLinkStatus.setUserAircraftText("Unknown model");
    feedStarting = false;
    feedStatus.realTrafficConnected = true;
    feedStatus.trafficStatus = readerNoData;
    feedStatus.qnhStatus = readerFlowing;
    // A QNH of zero means no value yet, so no "qnh:" text is drawn at all.
    feedStatus.qnh = 0; // connected, but no QNH value yet
    auto c = paint();
    EXPECT_EQ(fillOf(c, simBox), colour::yellow);
    EXPECT_EQ(colourAt(c, 5, 63), colour::yellow);
    EXPECT_EQ(fillOf(c, rtBox), colour::yellow);
    EXPECT_EQ(c.textAt(642, 63), nullptr);

    // Once RealTraffic is disconnected the box turns red and the live count at (642, 91)
    // disappears.
    feedStatus.realTrafficConnected = false;
    c = paint();
    EXPECT_EQ(fillOf(c, rtBox), colour::red);
    EXPECT_EQ(c.textAt(642, 91), nullptr);
}

TEST_F(PaintTest, ParkingBlockWithoutParkedFileShowsOnlyTheAirport) {
    engineStatus.setParkAirportText("EHAM Schiphol");
    const auto c = paint();
    EXPECT_EQ(textAt(c, 5, 399), "EHAM Schiphol");
    EXPECT_EQ(colourAt(c, 5, 399), colour::yellow);
    // Every text whose y lies from 399 up to the message band at 448 must be the airport, so
    // nothing else of the parking block is drawn.
    for (const auto& op : c.ops()) {
        if (op.kind == RecordingCanvas::Kind::text && op.at.y >= 399 && op.at.y < 448) {
            EXPECT_EQ(op.text, "EHAM Schiphol");
        }
    }
}

TEST_F(PaintTest, ParkingBlockWithParkedFile) {
    int week = 0;
    // The hook captures week by reference and is read at paint time, so setting it to 33
    // afterwards still gives "wk=33".
    gf_windowHooks().rtTrafficWeek = [&] { return week; };
    engineStatus.setReservedStandText("G7");
    engineStatus.setParkAirportText("EHAM Schiphol");
    engineStatus.setParkedFileText("parked 2024");
    engineStatus.setAirportFileText("apf 3");
    engineStatus.setQualityText("0.8");
    engineStatus.parkedFileRead = true;
    engineStatus.handmadeAirportFile = true;
    engineStatus.softMark = true;
    engineStatus.weekMark = true;
    engineStatus.standCount = 412;
    engineStatus.parkedLiveCount = 3;
    engineStatus.liveMeanHours = 2.5f;
    engineStatus.staticMeanHours = 4.0f;
    engineStatus.maxParkCount = 120;
    engineStatus.maxParkPercent = 30;
    engineStatus.staticCount = 80;
    engineStatus.pendingStaticCount = 5;
    engineStatus.standUpdateCount = 12;
    week = 33;

    auto c = paint();
    EXPECT_EQ(colourAt(c, 5, 399), colour::limeGreen);
    // handmadeAirportFile adds "(h)" after the airport file's name.
    EXPECT_EQ(textAt(c, 85, 399), " parked 2024, apf 3 (h), wk=33");
    // softMark gives S and weekMark W; the second paint, without weekMark, expects "*S*".
    EXPECT_EQ(textAt(c, 370, 399), "*WS*");
    EXPECT_EQ(textAt(c, 430, 399), "qf: 0.8");
    EXPECT_EQ(textAt(c, 571, 399), "reserved stand: G7");
    // reservedStandOk is not set here, so the reserved stand is painted red.
    EXPECT_EQ(colourAt(c, 571, 399), colour::red);
    // The update count is padded to four places: 12 becomes "  12".
    EXPECT_EQ(textAt(c, 748, 399), "# updates:   12");
    EXPECT_EQ(textAt(c, 5, 427), "# stands: 412");
    EXPECT_EQ(textAt(c, 111, 427), "parked live:   3");
    EXPECT_EQ(textAt(c, 249, 427), "average fit: 2.5");
    EXPECT_EQ(textAt(c, 430, 427), "static:  80");
    // A pending static count above zero is painted yellow in parentheses after the static count.
    EXPECT_EQ(textAt(c, 500, 427), " (5)");
    EXPECT_EQ(colourAt(c, 500, 427), colour::yellow);
    EXPECT_EQ(c.textAt(571, 427), nullptr); // the week marker hides the static fit
    EXPECT_EQ(textAt(c, 708, 427), "max park: 120 (=30 %)");

    engineStatus.weekMark = false;
    engineStatus.maxParkCount = 0;
    engineStatus.pendingStaticCount = 0;
    c = paint();
    EXPECT_EQ(textAt(c, 370, 399), "*S*");
    // A maxParkCount of zero replaces the percentage line with "no max park live".
    EXPECT_EQ(textAt(c, 708, 427), "no max park live");
    // In this state the static count at (430, 427) is no longer drawn either, and neither is the
    // static fit.
    EXPECT_EQ(c.textAt(430, 427), nullptr);
    EXPECT_EQ(c.textAt(571, 427), nullptr);
}

// Every anchor of the layout table is painted where the table puts it, in its colour, by a window that
// shows everything at once; every label of the controls band stands at its place.
TEST_F(PaintTest, TheWholeWindowFollowsTheAnchorTable) {
    simLinkStatus.simConnected = true;
    simLinkStatus.simRunning = true;
    simLinkStatus.wingSpanKnown = true;
    simLinkStatus.setSimulatorText("MSFS 2020");
    simLinkStatus.setUserStandText("A1");
    simLinkStatus.setUserAircraftText("A320");
    feedStarting = false;
    feedStatus.realTrafficConnected = true;
    feedStatus.setRealTrafficText("RT 10");
    feedStatus.trafficStatus = readerFlowing;
    feedStatus.qnhStatus = readerFlowing;
    feedStatus.qnh = 1020;
    liveryCount = 10;
    simAddonAirportCount = 2;
    thirdPartyAirportCount = 3;
    engineStatus.liveCount = 4;
    engineStatus.setParkAirportText("LSZH");
    engineStatus.setParkedFileText("LSZH.xml");
    engineStatus.setAirportFileText("stock");
    engineStatus.setQualityText("0.9");
    engineStatus.setReservedStandText("E12");
    engineStatus.reservedStandOk = true;
    engineStatus.parkedFileRead = true;
    engineStatus.softMark = true;
    engineStatus.standUpdateCount = 5;
    engineStatus.standCount = 120;
    engineStatus.parkedLiveCount = 6;
    engineStatus.liveMeanHours = 1.5f;
    engineStatus.maxParkCount = 30;
    engineStatus.maxParkPercent = 25;
    engineStatus.staticCount = 20;
    engineStatus.pendingStaticCount = 2;
    engineStatus.staticMeanHours = 3.0f;
    engineStatus.renewalMinutes = 7;
    engineStatus.setCallsignChoiceText("= 77");
    CALLSIGN_2_OBJECTID.setValue("SWR12");
    gf_windowHooks().tbloCollected = [] { return true; };
    gf_windowHooks().parkAirportLoaded = [] { return true; };
    gf_windowHooks().rtTrafficWeek = [] { return 49; };
    gf_windowShowMessage("hello", false);

    const auto c = paint();
    // paintAnchors is the layout table; each text must appear at its anchor's position in its
    // anchor's colour.
    const PaintAnchors& a = paintAnchors;
    const std::pair<TextAnchor, std::string> texts[] = {
        {a.version, "Version " + gf_programVersion.toString()},
        {a.productName, "Skyloom"},
        {a.tagline, "live traffic for MSFS"},
        {a.simLabel, "Sim"},
        {a.simulatorLine, "MSFS 2020, user stand A1"},
        {a.userAircraft, "A320"},
        {a.liveryCount, "# liveries: 10"},
        {a.simAddonCount, "# simaddon: 2"},
        {a.thirdPartyCount, "# thirdp: 3"},
        {a.rtLabel, "RT"},
        {a.realTrafficLine, "RT 10"},
        {a.weather, "Weather"},
        {a.traffic, "Traffic"},
        {a.qnh, "qnh: 1020"},
        {a.live, "live:   4"},
        {a.tbloNotice, "Please send tblo.zip (button tblo) to the maker"},
        {a.callsignChoice, "= 77"},
        {a.renewalCountdown, "(next in 7 min)"},
        {a.parkAirport, "LSZH"},
        {a.parkedFile, " LSZH.xml, stock, wk=49"},
        {a.markers, "*S*"},
        {a.quality, "qf: 0.9"},
        {a.reservedStand, "reserved stand: E12"},
        {a.updates, "# updates:    5"},
        {a.stands, "# stands: 120"},
        {a.parkedLive, "parked live:   6"},
        {a.liveFit, "average fit: 1.5"},
        {a.statics, "static:  20"},
        {a.pendingStatics, " (2)"},
        {a.staticFit, "average fit: 3"},
        {a.maxPark, "max park:  30 (=25 %)"},
        {a.messageLine, "hello"},
    };
    for (const auto& [anchor, text] : texts) {
        SCOPED_TRACE(text);
        const Op* op = c.textAt(anchor.x, anchor.y);
        // ASSERT stops this iteration before op is dereferenced.
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->text, text);
        EXPECT_EQ(op->colour, anchor.colour);
    }
    for (const LabelAnchor& label : controlLabels)
        EXPECT_TRUE(c.textAt(label.x, label.y) && c.textAt(label.x, label.y)->text == label.text)
            << label.text;
    for (const FilledRect& band : a.bands)
        EXPECT_NE(c.fillOf(band.rect), nullptr);
    EXPECT_EQ(fillOf(c, a.simBox), colour::limeGreen);
    EXPECT_EQ(fillOf(c, a.rtBox), colour::limeGreen);
    // Nothing is painted that the table does not place.
    std::size_t placed = 0;
    for (const Op& op : c.ops())
        placed += op.kind == RecordingCanvas::Kind::text;
    EXPECT_EQ(placed, std::size(texts) + controlLabels.size());
}

// A message is yellow text in the band; an error replaces it with a red band fill followed by the
// error text as the last op.
TEST_F(PaintTest, ErrorLineTakesTheMessageBand) {
    gf_windowShowMessage("hello", false);
    auto c = paint();
    EXPECT_EQ(textAt(c, 3, 455), "hello");
    EXPECT_EQ(colourAt(c, 3, 455), colour::yellow);

    gf_windowShowError("150: no Community folder");
    c = paint();
    EXPECT_EQ(c.ops().size() >= 2, true);
    // The fill is second to last because the error text is drawn right after it.
    const Op& fill = c.ops()[c.ops().size() - 2];
    EXPECT_EQ(fill.kind, RecordingCanvas::Kind::fill);
    EXPECT_EQ(fill.rect, messageBand);
    EXPECT_EQ(fill.colour, colour::red);
    EXPECT_EQ(textAt(c, 3, 455), "150: no Community folder");
}

TEST_F(PaintTest, AMessageTooLongForTheBandIsCutAfterAWordAndAClickShowsAllOfIt) {
    const std::string whole =
        "SimConnect.dll was not found. It comes with the Microsoft Flight Simulator SDK (folder \"SimConnect "
        "SDK\\lib\"); copy it to C:\\Users\\pilot\\Skyloom and the program connects by itself.";
    // Collects the texts of the message boxes the window opened, in the order of the recorded UI
    // calls.
    const auto messageBoxes = [this] {
        std::vector<std::string> texts;
        for (const auto& c : ui.calls())
            if (c.kind == RecordingUi::Kind::messageBox) texts.push_back(c.text);
        return texts;
    };
    struct Case {
        bool error;
        std::string text;
        bool cut;
    };
    for (const Case& k :
         {Case{false, "Settings saved", false}, Case{false, whole, true}, Case{true, whole, true}}) {
        SCOPED_TRACE(k.text);
        // Window and UI records are reset for each case, so a cut or a message box from an earlier
        // case cannot leak into the next.
        mainWindow.resetForTests();
        ui.clear();
        if (k.error)
            gf_windowShowError(k.text);
        else
            gf_windowShowMessage(k.text, false);
        RecordingCanvas c = paint(); // 7 units a character
        const std::string shown = textAt(c, 3, 455);
        // The shown text, starting at x 3, must end at least 3 units before the band's width of
        // 880.
        EXPECT_LE(3 + c.textWidth(shown), 880 - 3);
        EXPECT_EQ(gf_messageLineCut(), k.cut);
        if (k.cut) {
            ASSERT_TRUE(shown.ends_with(messageCutHint)) << shown;
            const std::string head = shown.substr(0, shown.size() - messageCutHint.size());
            EXPECT_TRUE(k.text.starts_with(head));
            // The character of the whole text right after the kept head is a blank, so the cut
            // falls between words.
            EXPECT_EQ(k.text[head.size()], ' ');             // whole words
            // At 7 units a character, a width above 877 - 84 = 793 means no more than 12
            // characters of room were left unused.
            EXPECT_GT(c.textWidth(shown), 880 - 3 - 7 * 12); // not cut shorter than it must be
        } else {
            EXPECT_EQ(shown, k.text);
        }
        // A click at y 200 misses the band, so it opens nothing; the click at y 460 lies inside
        // the band's 448 to 476 and opens the whole text, but only when it was cut.
        gf_onWindowClick(400, 200); // not on the message band
        gf_onWindowClick(400, 460);
        EXPECT_EQ(messageBoxes(), k.cut ? std::vector<std::string>{k.text} : std::vector<std::string>{});
    }
}

TEST_F(PaintTest, LabelColoursFollowSettingsAndControls) {
    // With the selections at zero and the options off, the dependent labels turn red or grey.
    MAX_PARK_SEL.value = 0;
    MAX_LIVE_SEL.value = 0;
    AUTO_RANGE.value = false;
    LIGHT_AIRCRAFT.enable(false);
    STRAIGHT_PBS_ONLY.value = false;
    auto c = paint();
    EXPECT_EQ(colourAt(c, 171, 315), colour::red);
    EXPECT_EQ(colourAt(c, 401, 315), colour::red);
    EXPECT_EQ(colourAt(c, 430, 231), colour::grey);
    EXPECT_EQ(colourAt(c, 343, 203), colour::grey);
    EXPECT_EQ(colourAt(c, 450, 203), colour::black);
    EXPECT_EQ(colourAt(c, 672, 315), colour::grey);

    // A non-zero live selection turns the first label yellow and the second black again.
    MAX_LIVE_SEL.value = 10;
    c = paint();
    EXPECT_EQ(colourAt(c, 171, 315), colour::yellow);
    EXPECT_EQ(colourAt(c, 401, 315), colour::black);
}

TEST_F(PaintTest, RenewalCountdownOnlyWithAParkAirportAndNoRenewal) {
    bool loaded = false;
    gf_windowHooks().parkAirportLoaded = [&] { return loaded; };
    engineStatus.renewalMinutes = 7;
    // No park airport is loaded yet, so no countdown is drawn.
    EXPECT_EQ(paint().textAt(5, 343), nullptr);
    loaded = true;
    EXPECT_EQ(textAt(paint(), 5, 343), "(next in 7 min)");
    engineStatus.renewalMinutes = 20;
    // At 20 minutes the countdown is hidden again, while 7 minutes was shown.
    EXPECT_EQ(paint().textAt(5, 343), nullptr);
    INITIAL_LOAD_ONLY.value = true;
    // With INITIAL_LOAD_ONLY set, a fixed notice replaces the minutes.
    EXPECT_EQ(textAt(paint(), 5, 343), "(no next ... )");
    staticParkingState.busy = true;
    // While static parking is busy nothing is drawn at (5, 343), and the label above it turns
    // yellow.
    EXPECT_EQ(paint().textAt(5, 343), nullptr);
    EXPECT_EQ(colourAt(paint(), 5, 315), colour::yellow);
}

TEST_F(PaintTest, InvalidUtf8IsNotDrawn) {
    // These two bytes are not valid UTF-8, so the whole airport text is left undrawn.
    engineStatus.setParkAirportText(std::string("EH\xff\xfe"));
    const auto c = paint();
    EXPECT_EQ(c.textAt(5, 399), nullptr);
}

TEST_F(PaintTest, TextsWrittenWhilePaintingAreCopiedWhole) {
    // Writers replace texts of different lengths while the window paints; every painted text must be
    // one of the written values, never a torn mix.
    const std::string a(200, 'a');
    const std::string b = "short";
    std::atomic<bool> done{false};
    // The writer alternates between a 200-character text and a 5-character one; a copy torn
    // between writes would match neither.
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            engineStatus.setParkAirportText(i % 2 ? a : b);
        done = true;
    });
    // The window keeps painting until the writer is done, so paints overlap the writes; a paint
    // may also find no text.
    while (!done) {
        const auto c = paint();
        if (const Op* op = c.textAt(5, 399)) {
            EXPECT_TRUE(op->text == a || op->text == b);
        }
    }
    writer.join();
}

TEST_F(PaintTest, AMinimisedWindowKeepsThePreviousPosition) {
    // -30000 stands for the minimised position, so the position passed in, 512, is stored and
    // saved instead; Y keeps its 240.
    MAIN_WINDOW_X.value = -30000; // a minimised window reports the range's end
    MAIN_WINDOW_Y.value = 240;
    gf_restoreWindowPosition(512, 100);
    EXPECT_EQ(MAIN_WINDOW_X.value.load(), 512);
    EXPECT_EQ(MAIN_WINDOW_Y.value.load(), 240);
    EXPECT_TRUE(saved("MAIN_WINDOW_X", "512"));
    MAIN_WINDOW_Y.value = 30000;
    // An out-of-range 99999 is not taken: Y keeps its previous 30000.
    gf_restoreWindowPosition(512, 99999);
    EXPECT_EQ(MAIN_WINDOW_Y.value.load(), 30000); // the previous value, clamped
}

TEST_F(PaintTest, AircraftCountsInvalidateOnlyOnChange) {
    WindowHooks::AircraftCounts counts{3, 1, 5};
    // The hook publishes the counts into engineStatus before returning them, as the engine does,
    // so gf_statusView sees the same numbers.
    gf_windowHooks().countAircraft = [&] { // as the engine counts: published in its status
        engineStatus.liveCount = counts.live;
        engineStatus.parkedLiveCount = counts.parkedLive;
        engineStatus.staticCount = counts.statics;
        return counts;
    };
    gf_updateAircraftCounts();
    EXPECT_EQ(gf_statusView().engine.liveCount, 3u);
    EXPECT_EQ(gf_statusView().engine.staticCount, 5u);
    // The first update changes the counts and invalidates two areas.
    EXPECT_EQ(ui.count(RecordingUi::Kind::invalidate), 2u);
    ui.clear();
    gf_updateAircraftCounts();
    // Unchanged counts invalidate nothing.
    EXPECT_EQ(ui.count(RecordingUi::Kind::invalidate), 0u);
    counts.parkedLive = 2;
    gf_updateAircraftCounts();
    const auto calls = ui.calls();
    // A change of the parked live count alone invalidates only the parking block.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rect, uiParkingBlock);
}

} // namespace
