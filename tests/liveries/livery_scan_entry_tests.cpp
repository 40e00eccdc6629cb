// The folders a livery scan walks (AI packages of the Community folder, manual folders) and the scan
// entry of the start-up: its errors, the selector's combo box and the SCAN_LIVERIES box.

#include "livery_scan_support.h"

#include "core/hooks.h"
#include "core/program_paths.h"
#include "platform/os/folder_walk.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

namespace livery_testing {
namespace {

// Adds the start-up side of the scan to the base fixture: the selector and SCAN_LIVERIES bound to
// fake controls, and hooks that send the Community lookup to the test folder and record what the
// entry opens or repaints.
class LiveryScanEntryTest : public LiveryScanTest {
protected:
    // SCAN_LIVERIES starts ticked so that every test begins from a start-up that is due to scan.
    // Each hook appends a fixed name to `opened`, so a test can check both which calls were made
    // and their order.
    void SetUp() override {
        LiveryScanTest::SetUp();
        AI_PACKAGE_SELECTOR.attach(&selectorBox);
        SCAN_LIVERIES.attach(&scanBox);
        SCAN_LIVERIES.value = true;
        auto& hooks = gf_liveryHooks();
        hooks.communityFolder = [this] { return community; };
        hooks.openManual = [this] { opened.push_back("manual"); };
        hooks.openParametersFolder = [this] { opened.push_back("parameters"); };
        hooks.repaintControls = [this] { opened.push_back("controls band"); };
        hooks.repaintCounts = [this] { opened.push_back("counts band"); };
    }
    // Undoes SetUp's attach calls before the base teardown runs, so the globals are detached from
    // this fixture's FakeControl members.
    void TearDown() override {
        AI_PACKAGE_SELECTOR.detach();
        SCAN_LIVERIES.detach();
        LiveryScanTest::TearDown();
    }

    // Writes one aircraft.cfg under the package's SimObjects/Airplanes/M with a single fltsim
    // section (A320, airline SWR, the given title), so a scan of it finds exactly one livery.
    void writeCfg(const fs::path& package, const std::string& title) {
        community_tree::writeEncoded(
            package / "SimObjects/Airplanes/M/aircraft.cfg",
            community_tree::joinLines({"[GENERAL]", "icao_type_designator = A320", "[fltsim.0]",
                                       "title = " + title, "icao_airline = SWR"}),
            community_tree::Encoding::utf8);
    }
    // The code of the UserErrorException the entry throws; 0 when it returns.
    std::string scanError() {
        // The returned string is empty when gf_scanForLiveries returns without throwing. Any other
        // exception type still propagates and fails the test.
        try {
            gf_scanForLiveries();
        } catch (const orv::UserErrorException& e) {
            return e.what();
        }
        return {};
    }
    // Reports the value saved in the parameters file. It is true when the file cannot be loaded or
    // has no SCAN_LIVERIES entry, and true only for the exact text "true" otherwise.
    bool savedScanLiveries() {
        pugi::xml_document doc;
        if (!doc.load_file(parametersPath().c_str())) return true; // nothing saved: the default
        return gf_readStringParameter(doc, "SCAN_LIVERIES").value_or("true") == "true";
    }

    FakeControl selectorBox;
    FakeControl scanBox;
    std::vector<std::string> opened;
};

// ---- detection ----

TEST_F(LiveryScanEntryTest, SelectionOrdersThePackages) {
    // Six package folders: one per selector name, plus user-aitraffic and two MTL-like names that
    // the MTL run below shows are not taken.
    for (const char* name : {"aig-aitraffic-oci", "fsltl-traffic-base", "justflight-aircraft-traffic-fleet",
                             "user-aitraffic", "IVAO_MTL_CVT_", "ivao_mtl"})
        fs::create_directories(community / name);
    // A space after the comma is accepted. The found folders follow the selection's order (JF
    // before AIG), and user-aitraffic comes last in both runs.
    AI_PACKAGE_SELECTOR.setValue("JF, AIG");
    std::vector<fs::path> folders;
    lf_findAiPackageFolders(community, folders);
    EXPECT_EQ(folders,
              (std::vector<fs::path>{community / "justflight-aircraft-traffic-fleet",
                                     community / "aig-aitraffic-oci", community / "user-aitraffic"}));
    EXPECT_TRUE(logHas("Automatic JF scan found folder: '" +
                       (community / "justflight-aircraft-traffic-fleet").string() + "'"));

    folders.clear();
    AI_PACKAGE_SELECTOR.setValue("MTL");
    lf_findAiPackageFolders(community, folders);
    EXPECT_EQ(folders, std::vector<fs::path>{community / "user-aitraffic"})
        << "_CVT_ and a lower-case name are ignored";

    // A value without the space is rejected. The inner try checks the message and rethrows, so
    // EXPECT_THROW still sees a std::runtime_error.
    AI_PACKAGE_SELECTOR.setValue("AIG,FSLTL");
    EXPECT_THROW(
        {
            try {
                lf_findAiPackageFolders(community, folders);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "AI_PACKAGE_SELECTOR not set");
                throw;
            }
        },
        std::runtime_error);
}

// Each choice's trimmed, comma-split names are mapped to their scanners. byName.at throws on a
// name outside the four, which fails the test. 64 is 4+12+24+24, the count of orderings of one to
// four different names.
TEST_F(LiveryScanEntryTest, EveryChoiceGivesItsScannersInOrder) {
    const std::map<std::string, AiPackageScanner> byName{{"AIG", lf_findAigFolders},
                                                         {"FSLTL", lf_findFsltlFolders},
                                                         {"JF", lf_findJfFolders},
                                                         {"MTL", lf_findMtlFolders}};
    ASSERT_EQ(AI_PACKAGE_SELECTOR.choices.size(), 64u);
    std::set<std::string> distinct;
    for (const std::string& choice : AI_PACKAGE_SELECTOR.choices) {
        std::vector<AiPackageScanner> expected;
        for (const std::string& name : gf_splitAndTrim(choice, ','))
            expected.push_back(byName.at(name));
        EXPECT_EQ(gf_aiPackageScannersOf(choice), expected) << choice;
        distinct.insert(choice);
    }
    EXPECT_EQ(distinct.size(), 64u);
}

// lfolder1 is a folder whose name has non-ASCII letters, and lfolder5 is a plain file. The unset
// parameters between them are skipped, and the result keeps parameter order.
TEST_F(LiveryScanEntryTest, ManualFolders) {
    const fs::path one = community / fs::path(u8"one Spiele Łódź");
    const fs::path file = community / "file.txt";
    fs::create_directories(one);
    community_tree::writePlain(file, "x");
    lfolder1.setValue(one.string());
    lfolder5.setValue(file.string());
    std::vector<fs::path> folders;
    lf_findManualFolders(folders);
    EXPECT_EQ(folders, (std::vector<fs::path>{one, file})) << "gaps skipped, a file accepted";

    // A missing path raises error 243 and logs the path. The two entries found before lfolder7
    // stay in `folders`, so the lookup appends as it goes.
    lfolder7.setValue((community / "missing").string());
    folders.clear();
    try {
        lf_findManualFolders(folders);
        ADD_FAILURE() << "no exception";
    } catch (const orv::UserErrorException& e) {
        EXPECT_STREQ(e.what(),
                     "243: the path pointed to by parameter 'lfolder7' does not exist, see Log.txt!");
    }
    EXPECT_TRUE(logHas("==> lfolder7: '" + (community / "missing").string() + "' does not exist"));
    EXPECT_EQ(folders.size(), 2u);
}

// ---- the entry ----

TEST_F(LiveryScanEntryTest, AutomaticErrorsEnableTheSelectorAgain) {
    // In automatic mode, an empty Community path and a Community folder with no package both give
    // error 43. After each error the selector is enabled again.
    LIG_AUTOMATIC.value = true;
    gf_liveryHooks().communityFolder = [] { return fs::path(); };
    EXPECT_EQ(scanError().substr(0, 4), "43: ") << "no install path";
    EXPECT_TRUE(selectorBox.enabled);

    gf_liveryHooks().communityFolder = [this] { return community; };
    EXPECT_EQ(scanError().substr(0, 4), "43: ") << "no package";
    // A package whose SimObjects is empty is found but yields no liveries, which gives error 143
    // instead. The selector is disabled just before the call to show that this error path enables
    // it again.
    fs::create_directories(community / "aig-aitraffic-oci/SimObjects");
    selectorBox.enabled = false;
    EXPECT_EQ(scanError(),
              "143: Automatic scan has not found any liveries, choose a different selection, or switch "
              "off automatic and set lfolder parameter(-s)");
    EXPECT_TRUE(selectorBox.enabled);
    // A failed automatic scan leaves the scan due: the box stays ticked, and the saved parameter
    // stays true.
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(savedScanLiveries());
}

// In manual mode with no lfolder set, the entry opens the manual and then the parameters folder.
// It leaves the previous catalogue and report files in place and keeps the selector disabled.
TEST_F(LiveryScanEntryTest, ManualErrors) {
    LIG_AUTOMATIC.value = false;
    writeScannedFile({livery("SWR", "A320", "Previous")});
    community_tree::writePlain(gf_scanReportPath("Fixes.txt"), "old\n");
    EXPECT_EQ(scanError(),
              "48: Exit Skyloom first!   Then set one or more lfolder parameters to your liveries, see "
              "Manual 5.2");
    EXPECT_EQ(opened, (std::vector<std::string>{"manual", "parameters"}));
    EXPECT_TRUE(fs::exists(gf_liveriesScannedPath()));
    EXPECT_TRUE(fs::exists(gf_scanReportPath("Fixes.txt")))
        << "nothing is removed before the folders are known";
    EXPECT_FALSE(selectorBox.enabled);

    // An existing but empty folder gives error 53 and still leaves the previous catalogue in
    // place.
    fs::create_directories(community / "empty");
    lfolder0.setValue((community / "empty").string());
    EXPECT_EQ(scanError(), "53: no liveries found");
    EXPECT_FALSE(selectorBox.enabled);
    EXPECT_TRUE(fs::exists(gf_liveriesScannedPath())) << "the previous catalogue stays";
}

// One livery in user-aitraffic is enough for success. The box is unticked in memory, in the
// control and in the saved file. The controls band is repainted before the counts band, and the
// log brackets the scan with start and end lines.
TEST_F(LiveryScanEntryTest, SuccessUnticksAndSavesTheBox) {
    LIG_AUTOMATIC.value = true;
    writeCfg(community / "user-aitraffic", "Mine");
    EXPECT_EQ(scanError(), "");
    EXPECT_FALSE(SCAN_LIVERIES.value.load());
    EXPECT_FALSE(savedScanLiveries());
    EXPECT_FALSE(scanBox.checked);
    EXPECT_TRUE(selectorBox.enabled);
    EXPECT_EQ(opened, (std::vector<std::string>{"controls band", "counts band"}));
    EXPECT_TRUE(
        logHas("++++++++++++++++++++++++ liveries scan automatic starts ++++++++++++++++++++++++++++++++"));
    EXPECT_TRUE(logHas("++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++"));
    lf_readScannedLiveries(gf_liveriesScannedPath());
    EXPECT_EQ(scannedLiveries.size(), 1u);
}

// A stop cuts the scan short: the box stays ticked and the previous catalogue stays, so the next
// start-up neither fails on a missing file nor skips the scan.
// A stop or the user's close during the scan: the box stays ticked, the previous file stays, and the log
// says so only when there is one (the very first scan has none).
TEST_F(LiveryScanEntryTest, StopKeepsTheBoxTickedAndThePreviousFile) {
    const std::string kept =
        "Livery scan cut short by a stop: nothing written, the previous LiveriesScanned.xml kept";
    const std::string none = "Livery scan cut short by a stop: nothing written, and there is no "
                             "LiveriesScanned.xml yet: the next start scans again";
    // Each case pairs whether a previous LiveriesScanned.xml exists with the reason given to the
    // stop.
    const struct {
        const char* what;
        bool previousFile;
        StopReason reason;
    } cases[] = {
        {"a stop with a previous file", true, StopReason::NewSettings},
        {"the close of the very first scan", false, StopReason::UserClosedSim},
    };
    LIG_AUTOMATIC.value = true;
    writeCfg(community / "user-aitraffic", "Mine");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The task that asked for the last stop has ended (its request made whole) before the next run.
        ASSERT_TRUE(testing_support::eventually([] { return gf_runningScanTasks.load() <= 0; }));
        runControl.reset();
        SCAN_LIVERIES.value = true;
        fs::remove(gf_liveriesScannedPath());
        if (c.previousFile) writeScannedFile({livery("SWR", "A320", "Previous")});
        const std::string previous = c.previousFile ? readFile(gf_liveriesScannedPath()) : "";
        const StopReason reason = c.reason;
        // The probe runs inside a livery task, so the stop is requested while the scan is under
        // way.
        liveryTaskProbe = [reason](const fs::path&) { gf_requestStop(reason, 0); };
        // Only log lines added by this case are searched, because the first case's lines stay in
        // the log.
        const std::size_t before = logLines().size();
        // A stop is not an error: the entry returns normally, and the file is left exactly as it
        // was before.
        EXPECT_EQ(scanError(), "");
        EXPECT_TRUE(SCAN_LIVERIES.value.load());
        EXPECT_TRUE(savedScanLiveries());
        EXPECT_EQ(fs::exists(gf_liveriesScannedPath()), c.previousFile);
        if (c.previousFile) {
            EXPECT_EQ(readFile(gf_liveriesScannedPath()), previous);
        }
        EXPECT_TRUE(selectorBox.enabled);
        const std::vector<std::string> lines = logLines();
        const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                             lines.end());
        const auto has = [&](const std::string& line) {
            return std::find(added.begin(), added.end(), line) != added.end();
        };
        // Exactly one of the two stop messages appears, chosen by whether a previous file existed.
        EXPECT_EQ(has(kept), c.previousFile);
        EXPECT_EQ(has(none), !c.previousFile);
    }
}

// A LiveriesScanned.xml that cannot be saved leaves the scan to be done: the box stays ticked (and saved
// so), no "No errors" line reads as success, and the error line names the cause.
TEST_F(LiveryScanEntryTest, AFailedSaveOfTheLiveriesKeepsTheScanToBeDone) {
    LIG_AUTOMATIC.value = true;
    writeCfg(community / "user-aitraffic", "Mine");
    // A folder where the file should be: the replacement cannot take its place.
    fs::create_directories(gf_liveriesScannedPath() / "in-the-way");
    EXPECT_EQ(scanError(), "");
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(savedScanLiveries());
    EXPECT_FALSE(logHas("No errors"));
    bool causeNamed = false;
    // The cause counts as named only when text follows the ": " after the path. "1 liveries" is
    // the single livery written by writeCfg.
    for (const std::string& line : logLines())
        if (line.starts_with("==> Could not save 1 liveries in " + gf_liveriesScannedPath().string() + ": "))
            causeNamed =
                line.size() >
                ("==> Could not save 1 liveries in " + gf_liveriesScannedPath().string() + ": ").size();
    EXPECT_TRUE(causeNamed);
    EXPECT_TRUE(selectorBox.enabled);
    // The folder is removed here because TearDown reads every written path that exists.
    fs::remove_all(gf_liveriesScannedPath());
}

// A model folder the scan cannot list (first in the walk's order; the user has no right to read it):
// the other models' liveries are found and written, the folder is logged once with the system's reason,
// and the scan stays due (the box stays ticked), as the status line says. When that folder held the only
// liveries, the error names it rather than the selection.
TEST_F(LiveryScanEntryTest, AFolderThatCannotBeListedLeavesTheScanDue) {
    // Four models, each with one A320 livery for SWR, give four liveries when every folder can be
    // listed.
    const fs::path models = community / "user-aitraffic/SimObjects/Airplanes";
    for (const char* model : {"M1", "M2", "M3", "M4"})
        community_tree::writeEncoded(
            models / model / "aircraft.cfg",
            community_tree::joinLines({"[GENERAL]", "icao_type_designator = A320", "[fltsim.0]",
                                       std::string("title = T ") + model, "icao_airline = SWR"}),
            community_tree::Encoding::utf8);
    std::optional<fs::path> denied;
    // Its destructor clears both hooks even when an ASSERT below ends the test early.
    struct Unhook {
        ~Unhook() {
            os::setOpenHookForTests(nullptr);
            gf_coreHooks().showMessage = nullptr;
        }
    } unhook;
    // Only folders directly under Airplanes are affected. The first one opened is recorded and
    // refused, and afterwards only that same path is refused. So exactly one model fails,
    // whichever the walk reaches first.
    os::setOpenHookForTests([&](const fs::path& path) {
        if (path.parent_path() != models || (denied && path != *denied)) return;
        denied = path;
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "open");
    });
    std::vector<std::string> shown;
    gf_coreHooks().showMessage = [&shown](std::string_view text, bool) { shown.emplace_back(text); };
    LIG_AUTOMATIC.value = true;
    EXPECT_EQ(scanError(), "");
    gf_coreHooks().showMessage = nullptr;
    ASSERT_TRUE(denied);
    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(savedScanLiveries());
    EXPECT_TRUE(selectorBox.enabled);
    lf_readScannedLiveries(gf_liveriesScannedPath());
    // The three other models' liveries are written despite the refused folder.
    EXPECT_EQ(scannedLiveries.size(), 3u);
    scannedLiveries.clear();
    const std::string line = "Cannot list the folder " + denied->string() + ": " +
                             std::make_error_code(std::errc::permission_denied).message();
    const std::vector<std::string> lines = logLines();
    // The refusal is logged exactly once, with the system's message for permission_denied.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(line); }),
        1);
    ASSERT_FALSE(shown.empty());
    // The last message shown tells the user that the scan runs again at the next start.
    EXPECT_NE(shown.back().find("runs again at the next start"), std::string::npos) << shown.back();

    // Only the unreadable folder holds liveries.
    for (const char* model : {"M1", "M2", "M3", "M4"})
        if (models / model != *denied) fs::remove_all(models / model);
    // lfolder0 points at the package so that the manual run scans the same folder. Both modes
    // append the same cause to their own error, and both leave the box ticked.
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic);
        LIG_AUTOMATIC.value = automatic;
        lfolder0.setValue((community / "user-aitraffic").string());
        const std::string cause = "the folder " + denied->string() + " cannot be read (" +
                                  std::make_error_code(std::errc::permission_denied).message() + ")";
        EXPECT_EQ(scanError(), automatic ? "143: Automatic scan has not found any liveries: " + cause
                                         : "53: no liveries found: " + cause);
        EXPECT_TRUE(SCAN_LIVERIES.value.load());
    }
}

} // namespace
} // namespace livery_testing
