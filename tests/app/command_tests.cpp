// The controls' command handling against the recording Ui.

#include "engine/engine_requests.h"
#include "engine/static/static_parking_state.h"
#include "tests/support/marked_worker.h"
#include "window_fixture.h"

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// Drives gf_handleCommand with commands built by choose, tick, button and enter. Each test checks
// the parameters, their saved values, the message line and what the recording Ui was asked to do.
// The fixture swaps three command hooks for recorders: one answers the waiting check from waiting,
// one counts livery table clears, and one stores the simulator flag. Requests to the engine are
// read back from engineRequests, and take or exchange calls consume them, so each request is seen
// once.
class CommandTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        gf_commandHooks().waitingForRealTraffic = [this] { return waiting; };
        gf_commandHooks().clearLiveryTables = [this] { ++liveryClears; };
        gf_commandHooks().setSimulatorIs2020 = [this](bool is2020) { simIs2020 = is2020; };
    }
    // Returns whether the command was handled.
    bool handle(const UiCommand& c) { return gf_handleCommand(c); }
    std::optional<bool> enabled(const ControlPart& p) const { return ui.enabled(p.controlId); }
    // The resets of the callsign box posted to the engine since the last look.
    int takeChoiceResets() { return engineRequests.callsignChoiceResetRequested.exchange(false) ? 1 : 0; }

    bool waiting = false;
    int liveryClears = 0;
    std::optional<bool> simIs2020;
};

// ---- Simulator choice -------------------------------------------------------------------------------

TEST_F(CommandTest, SwitchingTheSimulatorRestartsWithBothScans) {
    // The scanned-liveries file is planted so the test can see the switch delete it.
    std::ofstream(root / "work" / "output" / "LiveriesScanned.xml") << "<root/>";
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    // Both values are set so the test can see the switch clear them, along with the path field on
    // screen.
    ALL_INSTALL_PATH.setValue("/games/msfs");
    MYSIMADDON24_VERSION.setValue("1.2.3");

    EXPECT_TRUE(handle(choose(SIM_CHOICE, 1, "MSFS 2024")));
    EXPECT_EQ(SIM_CHOICE.value(), "MSFS 2024");
    EXPECT_TRUE(saved("SIM_CHOICE", "MSFS 2024"));
    EXPECT_FALSE(std::filesystem::exists(root / "work" / "output" / "LiveriesScanned.xml"));
    EXPECT_EQ(simIs2020, false);
    EXPECT_EQ(liveryClears, 1);
    EXPECT_TRUE(SCAN_LIVERIES.value && SCAN_AIRPORTS.value);
    EXPECT_TRUE(saved("SCAN_LIVERIES", "true"));
    EXPECT_EQ(ui.checked(SCAN_AIRPORTS.controlId), true);
    EXPECT_EQ(ALL_INSTALL_PATH.value(), "");
    EXPECT_EQ(ui.text(ALL_INSTALL_PATH.controlId), "");
    EXPECT_EQ(MYSIMADDON24_VERSION.value(), "");
    EXPECT_EQ(message(), "Switching Simulator to MSFS 2024");
    // The switch asks for a restart for new settings after 3 seconds.
    EXPECT_EQ(runControl.stopReason(), StopReason::NewSettings);
    EXPECT_EQ(runControl.restartDelay.load(), 3);
}

TEST_F(CommandTest, SelectingTheStoredSimulatorChangesNothing) {
    // Index 0 matches the stored choice, so nothing is saved, stopped or cleared.
    EXPECT_TRUE(handle(choose(SIM_CHOICE, 0, "MSFS 2020")));
    EXPECT_FALSE(runControl.stop.load());
    EXPECT_EQ(parametersFile(), "");
    EXPECT_EQ(liveryClears, 0);
}

TEST_F(CommandTest, AFailedSwitchKeepsTheStoredSimulator) {
    // The scanned-liveries file cannot be removed (here: a folder with content in its place).
    std::filesystem::create_directories(root / "work" / "output" / "LiveriesScanned.xml" / "x");
    // The failed delete makes the command unhandled and leaves the stored choice, the run and the
    // livery tables as they were.
    EXPECT_FALSE(handle(choose(SIM_CHOICE, 1, "MSFS 2024")));
    EXPECT_EQ(SIM_CHOICE.value(), "MSFS 2020");
    EXPECT_FALSE(saved("SIM_CHOICE", "MSFS 2024"));
    EXPECT_FALSE(runControl.stop.load());
    EXPECT_EQ(liveryClears, 0);
    EXPECT_EQ(ui.selection(SIM_CHOICE.controlId), 0); // the list shows the stored choice again
}

// ---- Check boxes ------------------------------------------------------------------------------------

TEST_F(CommandTest, ScanTickBeforeRealTrafficConnectsRestarts) {
    // While the waiting hook reports true, ticking a scan restarts after 2 seconds and disables
    // the package selector.
    waiting = true;
    SCAN_LIVERIES.value = false;
    EXPECT_TRUE(handle(tick(SCAN_LIVERIES, true)));
    EXPECT_TRUE(SCAN_LIVERIES.value);
    EXPECT_TRUE(saved("SCAN_LIVERIES", "true"));
    EXPECT_EQ(enabled(AI_PACKAGE_SELECTOR), false);
    EXPECT_EQ(liveryClears, 1);
    EXPECT_EQ(message(), "Your liveries will be scanned");
    EXPECT_EQ(runControl.stopReason(), StopReason::NewSettings);
    EXPECT_EQ(runControl.restartDelay.load(), 2);
}

TEST_F(CommandTest, ScanTickAfterRealTrafficConnectedOnlyAnnounces) {
    SCAN_AIRPORTS.value = false;
    EXPECT_TRUE(handle(tick(SCAN_AIRPORTS, true)));
    EXPECT_TRUE(saved("SCAN_AIRPORTS", "true"));
    EXPECT_EQ(message(), "Your airports will be scanned at the next start of Skyloom");
    EXPECT_FALSE(runControl.stop.load());

    // Unticking saves false and clears the announcement.
    EXPECT_TRUE(handle(tick(SCAN_AIRPORTS, false)));
    EXPECT_TRUE(saved("SCAN_AIRPORTS", "false"));
    EXPECT_EQ(message(), "");
}

TEST_F(CommandTest, CheckBoxesStoreTheReportedStateAndAct) {
    struct Case {
        CheckBoxParameter* box;
        bool on;
        std::string message;
    };
    // Each box saves what the tick reported and shows its own message; WEEK shows none.
    const std::vector<Case> cases{
        {&LIG_AUTOMATIC, false, "The liveries defined by your lfolder parameters will be scanned"},
        {&COLLISION_USER_AIR, false,
         "Be aware, user aircraft may collide with (run through) live aircraft in the air"},
        {&ALWAYS_ON_TOP, true, "Skyloom's window will remain visible"},
        {&AIRBORNE_ONLY, true,
         "Be aware, airborne live traffic only!  (greater than 300 ft above ground ...)"},
        {&INITIAL_LOAD_ONLY, true,
         "Initial Load Only: static parked aircraft are generated once, no renewal every 20 minutes"},
        {&WEEK, true, ""},
    };
    for (const auto& c : cases) {
        gf_clearMessage();
        EXPECT_TRUE(handle(tick(*c.box, c.on))) << c.box->name;
        EXPECT_EQ(c.box->value.load(), c.on) << c.box->name;
        EXPECT_TRUE(saved(c.box->name, c.on ? "true" : "false")) << c.box->name;
        EXPECT_EQ(message(), c.message) << c.box->name;
    }
    // Ticking these boxes leaves the package selector and the Now button disabled, and the on-top
    // state is applied to the window once.
    EXPECT_EQ(enabled(AI_PACKAGE_SELECTOR), false);
    EXPECT_EQ(enabled(NOW_BUTTON), false);
    EXPECT_EQ(ui.count(RecordingUi::Kind::onTop), 1u);
}

TEST_F(CommandTest, ParkedNavLightsGoToTheWorker) {
    std::vector<bool> requests;
    EXPECT_TRUE(handle(tick(NAV_LIGHTS_WHILE_PARKED, false)));
    // Takes the queued requests until none is left, so exactly one false must have been posted.
    while (const auto on = engineRequests.takeParkedNavLights())
        requests.push_back(*on);
    EXPECT_EQ(requests, std::vector<bool>{false});
}

// ---- Drop-down lists --------------------------------------------------------------------------------

TEST_F(CommandTest, MaxFitHoursBecomeSlots) {
    // Finds the list index of an hour value, or -1 if the list lacks it.
    const auto index = [](float hours) {
        for (std::size_t i = 0; i < MAX_FIT_FL.choices.size(); ++i)
            if (MAX_FIT_FL.choices[i] == hours) return static_cast<int>(i);
        return -1;
    };
    for (const auto& [hours, slots] :
         std::vector<std::pair<float, int>>{{24.0f, 47}, {0.5f, 0}, {4.5f, 8}, {12.0f, 23}}) {
        EXPECT_TRUE(handle(choose(MAX_FIT_FL, index(hours))));
        EXPECT_EQ(MAX_FIT_FL.value.load(), hours);
        EXPECT_EQ(MAX_FIT.value.load(), slots) << hours;
        EXPECT_TRUE(saved("MAX_FIT", std::to_string(slots)));
    }
}

TEST_F(CommandTest, MatchingDepthRaisedOnlyWhenItGrows) {
    // Going from 2 down to 1 does not raise the flag; going from 1 up to 4 does.
    MATCHING_DEPTH.value = 2;
    EXPECT_TRUE(handle(choose(MATCHING_DEPTH, 0))); // 1
    EXPECT_EQ(MATCHING_DEPTH.value.load(), 1);
    EXPECT_FALSE(engineRequests.matchingDepthRaised.load());
    EXPECT_TRUE(handle(choose(MATCHING_DEPTH, 3))); // 4
    EXPECT_EQ(MATCHING_DEPTH.value.load(), 4);
    EXPECT_TRUE(saved("MATCHING_DEPTH", "4"));
    EXPECT_TRUE(engineRequests.matchingDepthRaised.load());
}

TEST_F(CommandTest, MaxLiveIsSavedAndTheTrimGoesToTheWorker) {
    std::vector<int> trims;
    EXPECT_TRUE(handle(choose(MAX_LIVE_SEL, 1))); // 10
    while (const auto n = engineRequests.takeLiveTrim())
        trims.push_back(*n);
    EXPECT_EQ(MAX_LIVE_SEL.value.load(), 10);
    EXPECT_TRUE(saved("MAX_LIVE_SEL", "10"));
    // One trim request carrying the new limit of 10 is queued for the worker.
    EXPECT_EQ(trims, std::vector<int>{10});
}

TEST_F(CommandTest, RangeChoiceSavesAndSetsTheRadius) {
    EXPECT_TRUE(handle(choose(RANGE, 16))); // 50
    EXPECT_TRUE(saved("RANGE", "50"));
    // 50 nm times 1852 m per nautical mile gives 92600 m.
    EXPECT_EQ(rangeMeters.load(), 92600u);
    EXPECT_EQ(gf_trafficRadiusNm(), 50.0);
}

TEST_F(CommandTest, ASelectionOutsideTheListIsNotHandled) {
    // An index beyond the list is not handled; the stored range stays 40, and the last Ui call
    // repaints the controls.
    EXPECT_FALSE(handle(choose(RANGE, 99)));
    EXPECT_EQ(RANGE.value.load(), 40);
    EXPECT_EQ(ui.calls().back().kind, RecordingUi::Kind::invalidate);
}

// ---- Buttons and blocking ---------------------------------------------------------------------------

TEST_F(CommandTest, UnblockWithNothingBlocked) {
    // With nothing blocked, the message says so and Block stays disabled until a callsign is
    // chosen.
    EXPECT_TRUE(handle(button(UNBLOCK_BUTTON)));
    EXPECT_EQ(message(), "Nothing to block or unblock...");
    EXPECT_EQ(enabled(BLOCK_BUTTON), false);
    CALLSIGN_2_OBJECTID.setValue("KLM123");
    EXPECT_TRUE(handle(button(UNBLOCK_BUTTON)));
    EXPECT_EQ(enabled(BLOCK_BUTTON), true);
}

TEST_F(CommandTest, BlockTheChosenCallsignThenUnblockIt) {
    EXPECT_TRUE(handle(choose(CALLSIGN_2_OBJECTID, 1, "KLM123")));
    EXPECT_TRUE(engineRequests.callsignChoiceChanged.load());
    EXPECT_EQ(enabled(BLOCK_BUTTON), true); // "Unblock" is disabled

    EXPECT_TRUE(handle(button(BLOCK_BUTTON)));
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "KLM123");
    EXPECT_TRUE(saved("BLOCK_CALLSIGN", "KLM123"));
    EXPECT_EQ(ui.text(BLOCK_CALLSIGN.controlId), "KLM123");
    EXPECT_EQ(enabled(UNBLOCK_BUTTON), true);
    EXPECT_EQ(enabled(BLOCK_BUTTON), false);
    // Blocking the chosen callsign resets the choice once and marks the block list as changed.
    const int choiceResets = takeChoiceResets();
    EXPECT_EQ(choiceResets, 1);
    EXPECT_TRUE(engineRequests.blockListChanged.exchange(false));

    // Unblocking clears and saves the empty value, disables Unblock and names the callsign that
    // was freed.
    EXPECT_TRUE(handle(button(UNBLOCK_BUTTON)));
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "");
    EXPECT_TRUE(saved("BLOCK_CALLSIGN", ""));
    EXPECT_EQ(enabled(UNBLOCK_BUTTON), false);
    EXPECT_EQ(message(), "no more blocking of live aircraft 'KLM123'");
    EXPECT_TRUE(engineRequests.blockListChanged.load());
}

TEST_F(CommandTest, BlockCallsignField) {
    struct Case {
        std::string typed;
        std::string stored;
        std::string message;
    };
    // Typed text is upper-cased, and a valid callsign that equals the stored one only gets the
    // "already set" message. Invalid entries keep the stored callsign, and the empty entry
    // unblocks the last stored one.
    const std::vector<Case> cases{
        {"klm123", "KLM123", ""},
        {"KLM123", "KLM123", "callsign 'KLM123' was already set ..."},
        {"abc", "KLM123", "callsign 'abc' is not valid"},
        {"ABCDEFGHI", "KLM123", "callsign 'ABCDEFGHI' is not valid"},
        // Characters count, not bytes: 8 characters in 10 bytes, and 3 in 6.
        {"\xC3\xBC\xC3\xBCRICH12", "\xC3\xBC\xC3\xBCRICH12", ""},
        {"\xC3\xBC\xC3\xBC\xC3\xBC", "\xC3\xBC\xC3\xBCRICH12",
         "callsign '\xC3\xBC\xC3\xBC\xC3\xBC' is not valid"},
        {"KLM123", "KLM123", ""},
        {"", "", "no more blocking of live aircraft 'KLM123'"},
    };
    for (const auto& c : cases) {
        ui.clear();
        gf_handleCommand(enter(BLOCK_CALLSIGN, c.typed));
        EXPECT_EQ(BLOCK_CALLSIGN.value(), c.stored) << c.typed;
        EXPECT_EQ(message(), c.message) << c.typed;
        // The field is rewritten after each entry, so it always shows the stored value, even after
        // an invalid entry.
        EXPECT_EQ(ui.text(BLOCK_CALLSIGN.controlId), c.stored) << c.typed; // the field shows the value
    }
}

TEST_F(CommandTest, BlockingTheChosenCallsignResetsTheChoice) {
    CALLSIGN_2_OBJECTID.setValue("DLH4AB");
    // Entering the chosen callsign, even in lower case, resets the callsign choice once.
    gf_handleCommand(enter(BLOCK_CALLSIGN, "dlh4ab"));
    const int choiceResets = takeChoiceResets();
    EXPECT_EQ(choiceResets, 1);
    EXPECT_EQ(BLOCK_CALLSIGN.value(), "DLH4AB");
}

TEST_F(CommandTest, DestinationField) {
    std::vector<std::string> parkRequests;
    // Only EHAM is known to the lookup; every other four-character code is reported as unknown.
    gf_commandHooks().findAirport = [](const std::string& code) -> std::optional<Lalo> {
        if (code == "EHAM") return Lalo{52.3, 4.76};
        return std::nullopt;
    };
    struct Case {
        std::string typed;
        std::string stored;
        std::string message;
    };
    const std::vector<Case> cases{
        {"eham", "EHAM", "New destination: EHAM"},
        {"EHAM", "EHAM", "destination 'EHAM' was already set ..."},
        {"EHA", "EHAM", "destination 'EHA' is not valid"},
        // Four characters in five bytes is a code to look up; three in four bytes is not.
        {"\xC3\x84HAM", "EHAM", "destination '\xC3\x84HAM' is unknown ..."},
        {"\xC3\x84HA", "EHAM", "destination '\xC3\x84HA' is not valid"},
        {"zzzz", "EHAM", "destination 'ZZZZ' is unknown ..."},
        {"", "", "destination set to empty"},
    };
    for (const auto& c : cases) {
        gf_handleCommand(enter(DESTINATION, c.typed));
        if (const auto request = engineRequests.takeDestination()) parkRequests.push_back(request->first);
        EXPECT_EQ(DESTINATION.value(), c.stored) << c.typed;
        EXPECT_EQ(message(), c.message) << c.typed;
    }
    // Only the first accepted destination posts a park request; the repeated and refused entries
    // post none.
    EXPECT_EQ(parkRequests, std::vector<std::string>{"EHAM"});
    EXPECT_TRUE(saved("DESTINATION", "EHAM")); // the empty value is not written here
    EXPECT_EQ(enabled(REREAD_BUTTON), true);
}

TEST_F(CommandTest, NowAnnouncesTheNextFifteenSecondStep) {
    bool loaded = false;
    std::int32_t second = 0;
    std::int32_t countdown = 0;
    gf_windowHooks().parkAirportLoaded = [&] { return loaded; };
    gf_commandHooks().cycleSecond = [&] { return second; };
    // A value of 3 shows whether the engine pass later sets the full 20 minutes.
    staticParkingState.renewalCountdown = 3; // not the full minutes that "Now" sets

    EXPECT_TRUE(handle(button(NOW_BUTTON)));
    EXPECT_FALSE(engineRequests.staticParkingNowRequested.load()); // no park airport
    loaded = true;
    // The wait runs to the next multiple of 15 seconds, and a second already on a step waits a
    // full 15. For example, 44 waits 1 second and 3 waits 12.
    for (const auto& [s, text] : std::vector<std::pair<int, std::string>>{{15, "15 seconds"},
                                                                          {30, "15 seconds"},
                                                                          {45, "15 seconds"},
                                                                          {44, "1 second"},
                                                                          {3, "12 seconds"}}) {
        second = s;
        EXPECT_TRUE(handle(button(NOW_BUTTON)));
        EXPECT_EQ(message(), "Skyloom will update static parking in " + text + " ...") << s;
    }
    gf_serveEngineRequests(); // the engine's next pass takes what the window asked for
    countdown = staticParkingState.renewalCountdown.load();
    EXPECT_TRUE(engineRequests.staticParkingNowRequested.load());
    EXPECT_TRUE(staticParkingState.busy.load());
    // After the engine pass, the renewal countdown and the status view both show 20 minutes, and
    // the park size list is disabled.
    EXPECT_EQ(countdown, 20);
    EXPECT_EQ(gf_statusView().engine.renewalMinutes, 20);
    EXPECT_EQ(enabled(MAX_PARK_SEL), false);
    staticParkingState.reset();
}

TEST_F(CommandTest, RereadAndFlushRaiseTheirRequests) {
    // Reread disables the destination field, and Flush disables its own button after posting its
    // request.
    EXPECT_TRUE(handle(button(REREAD_BUTTON)));
    EXPECT_TRUE(engineRequests.rereadParkAirportsRequested.load());
    EXPECT_EQ(enabled(DESTINATION), false);
    EXPECT_TRUE(handle(button(FLUSH_STATIC_BUTTON)));
    EXPECT_TRUE(engineRequests.flushStaticRequested.load());
    EXPECT_EQ(message(), "All static parked aircraft will be removed ...");
    EXPECT_EQ(enabled(FLUSH_STATIC_BUTTON), false);
}

// ---- Install path -----------------------------------------------------------------------------------

class InstallPathTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A folder name with spaces and non-ASCII letters, from a u8 literal, checks that paths
        // survive the conversions to and from std::string.
        sim = root / std::filesystem::path(u8"sim Spiele Łódź");
        std::filesystem::create_directories(sim / "Community");
    }
    std::filesystem::path sim;
};

TEST_F(InstallPathTest, TheCommunityFolderStoresItsParent) {
    // The folder typed with or without trailing slashes stores the same parent. The run control is
    // reset each time, so the 3-second restart is checked fresh.
    for (const std::string suffix : {"", "/", "//"}) {
        runControl.reset();
        MSFS_INSTALL_PATH.setValue("");
        gf_handleCommand(enter(ALL_INSTALL_PATH, (sim / "Community").string() + suffix));
        EXPECT_EQ(MSFS_INSTALL_PATH.value(), sim.string()) << suffix;
        EXPECT_EQ(message(), "Community path found, Skyloom will restart ...");
        EXPECT_EQ(runControl.restartDelay.load(), 3);
    }
    EXPECT_TRUE(saved("MSFS_INSTALL_PATH", sim.string()));
}

TEST_F(InstallPathTest, TheParentIsStoredAsTyped) {
    SIM_CHOICE.setValue("MSFS 2024");
    // With the other simulator chosen, the typed path goes to MSFS_2024_INSTALL_PATH and leaves
    // MSFS_INSTALL_PATH empty.
    gf_handleCommand(enter(ALL_INSTALL_PATH, sim.string()));
    EXPECT_EQ(MSFS_2024_INSTALL_PATH.value(), sim.string());
    EXPECT_EQ(MSFS_INSTALL_PATH.value(), "");
    EXPECT_EQ(runControl.stopReason(), StopReason::NewSettings);
}

TEST_F(InstallPathTest, RefusedPaths) {
    std::filesystem::create_directories(root / "other");
    // A missing path and a path without a Community folder each get their own message, and neither
    // is stored or restarts the run.
    const std::vector<std::pair<std::string, std::string>> cases{
        {(root / "missing").string(), "This install path does not exist: " + (root / "missing").string()},
        {(root / "other").string(), "This path exists but is not a path to Community ..."},
    };
    for (const auto& [typed, text] : cases) {
        gf_handleCommand(enter(ALL_INSTALL_PATH, typed));
        EXPECT_EQ(message(), text);
        EXPECT_EQ(MSFS_INSTALL_PATH.value(), "");
    }
    EXPECT_FALSE(runControl.stop.load());
}

TEST_F(InstallPathTest, AnEnteredPathClearsTheErrorLineAndEmptyClearsTheSetting) {
    // An empty entry clears the error line and the stored path, and saves the empty value without
    // restarting.
    gf_windowShowError("150: no Community folder");
    MSFS_INSTALL_PATH.setValue(sim.string());
    gf_handleCommand(enter(ALL_INSTALL_PATH, ""));
    EXPECT_EQ(mainWindow.text(&MainWindow::errorLine), "");
    EXPECT_EQ(MSFS_INSTALL_PATH.value(), "");
    EXPECT_TRUE(saved("MSFS_INSTALL_PATH", ""));
    EXPECT_FALSE(runControl.stop.load());
}

// Every control that asks the engine for something, handled on the window thread while the worker runs:
// the handlers post to the engine's inbox and write none of its state (debug builds check each owner's
// writer; a write from here would end the process).
TEST_F(CommandTest, TheWindowOnlyPostsToTheEngine) {
#ifdef NDEBUG
    GTEST_SKIP() << "the owners' thread checks are compiled out in release builds";
#endif
    // The threadsafe style re-runs the test binary for the child. Exit code 0 is reached only if
    // no owner check ended the process while the marked worker was alive.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    gf_windowHooks().parkAirportLoaded = [] { return true; };
    gf_commandHooks().findAirport = [](const std::string&) { return std::optional<Lalo>(Lalo{52.3, 4.76}); };
    INITIAL_LOAD_ONLY.value = false;
    const std::vector<UiCommand> commands{
        button(CS2OID_BUTTON),
        choose(CALLSIGN_2_OBJECTID, 1, "KLM123"),
        button(BLOCK_BUTTON),
        button(UNBLOCK_BUTTON),
        enter(BLOCK_CALLSIGN, "KLM123"),
        enter(BLOCK_CALLSIGN, ""),
        button(REREAD_BUTTON),
        button(FLUSH_STATIC_BUTTON),
        button(NOW_BUTTON),
        tick(NAV_LIGHTS_WHILE_PARKED, true),
        choose(MAX_LIVE_SEL, 1),
        choose(MATCHING_DEPTH, 3),
        enter(DESTINATION, "EHAM"),
    };
    EXPECT_EXIT(
        {
            const MarkedWorker worker;
            for (const UiCommand& command : commands)
                gf_handleCommand(command);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(CommandTest, HandlerExceptionsAreCaught) {
    // A throwing hook makes the command unhandled, and the controls band is repainted afterwards.
    gf_commandHooks().setSimulatorIs2020 = [](bool) { throw std::runtime_error("boom"); };
    EXPECT_FALSE(handle(choose(SIM_CHOICE, 1, "MSFS 2024")));
    EXPECT_EQ(ui.calls().back().rect, uiControlsBand);
}

} // namespace

namespace {

TEST_F(CommandTest, AChoiceTextOutsideTheListIsNeverStored) {
    // A chosen text that is empty or not in the list is refused. An index of 63 with "MTL" is a
    // listed choice, so it is saved and its scan hint is shown.
    EXPECT_FALSE(handle(choose(SIM_CHOICE, 1, "")));
    EXPECT_FALSE(handle(choose(AI_PACKAGE_SELECTOR, 3, "AIG, XYZ")));
    EXPECT_EQ(SIM_CHOICE.value(), "MSFS 2020");
    EXPECT_EQ(AI_PACKAGE_SELECTOR.value(), "AIG, FSLTL, JF, MTL");
    EXPECT_FALSE(runControl.stop.load());
    EXPECT_TRUE(handle(choose(AI_PACKAGE_SELECTOR, 63, "MTL")));
    EXPECT_TRUE(saved("AI_PACKAGE_SELECTOR", "MTL"));
    EXPECT_EQ(message(), "If you want to make this choice effective, you must start a Scan for liveries");
}

TEST_F(CommandTest, FoldersThatCannotBeShownGiveAMessageBox) {
    // Nothing of docs/Manual.pdf or tblo/tblo.zip exists in the test's working folder.
    EXPECT_FALSE(gf_openManual());
    // Both failures must report through message boxes, whose captions and texts are collected
    // below.
    EXPECT_FALSE(handle(button(TBLO_BUTTON)));
    const auto calls = ui.calls();
    std::vector<std::string> boxes;
    for (const auto& c : calls) {
        if (c.kind == RecordingUi::Kind::messageBox) {
            EXPECT_EQ(c.caption, "Skyloom");
            boxes.push_back(c.text);
        }
    }
    EXPECT_EQ(boxes, (std::vector<std::string>{"Could not open local folder with Manual",
                                               "Could not open File Explorer at tblo.zip."}));
}

} // namespace
