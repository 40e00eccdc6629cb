// The scan as a whole: the files it leaves in airports/my_simaddon and airports/my_thirdparty, its
// scan log, the tblo collection, the walk and its tasks.

#include "scan_fixture.h"

#include "core/outside_text.h"
#include "core/strings.h"
#include "platform/os/folder_walk.h"
#include "refdata/airport_files.h"
#include "refdata/park_airport_file.h"
#include "scan/scan_writer.h"
#include "scan/tblo.h"
#include "tests/support/ends_within.h"
#include "tests/support/eventually.h"
#include "tests/support/links.h"
#include "tests/support/slashes.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>
#include <utility>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

const std::string flyTampa = R"({"manufacturer": "FlyTampa", "creator": "FlyTampa"})";

class AirportScan : public ScanTest {};

TEST_F(AirportScan, FilesAndLinksFromTheScan) {
    struct Case {
        std::string what;
        bool is2020;
        std::function<void(AirportScan&)> tree;
        std::vector<std::string> thirdparty;
        std::vector<std::string> simaddon;
        std::vector<std::string> lines; // in the scan log
        std::function<void(AirportScan&)> check;
    };
    const std::vector<Case> cases{
        {"publisher with blanks in the reference",
         true,
         [](AirportScan& t) {
             t.bgl("Community/loww-pkg/scenery/a/x.bgl", airportFile("LOWW", 3));
             t.text(t.dir / "sim/Community/loww-pkg/manifest.json",
                    R"({"manufacturer": "Big Old Airports"})");
         },
         {"LOWW.txt"},
         {},
         {"thirdparty airport LOWW linked to archive/thirdparty/Big%20Old%20Airports/LOWW.xml"},
         [](AirportScan& t) {
             EXPECT_EQ(read(t.dir / "airports/my_thirdparty/LOWW.txt"),
                       "archive/thirdparty/Big%20Old%20Airports/LOWW.xml\n");
         }},
        {"40 stands as archived: only the link",
         true,
         [](AirportScan& t) { t.bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 40)); },
         {"LSZH.txt"},
         {},
         {"thirdparty airport LSZH linked to archive/thirdparty/FlyTampa/LSZH.xml"},
         nullptr},
        {"41 stands: link and file",
         true,
         [](AirportScan& t) { t.bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 41)); },
         {"LSZH.txt"}, // the generated file went to tblo.zip
         {},
         {"===> LSZH has 41 parkpos while archived one has 40", "Generated LSZH.xml: 41 positions"},
         [](AirportScan& t) {
             const auto entries = gf_zipEntries(t.dir / "tblo/tblo.zip");
             ASSERT_TRUE(entries);
             EXPECT_THAT(*entries, ElementsAre(::testing::Key("LSZH.xml")));
         }},
        {"41 stands under 2024: only the link",
         false,
         [](AirportScan& t) { t.bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 41)); },
         {"LSZH.txt"},
         {},
         {"thirdparty airport LSZH linked"},
         nullptr},
        {"no publisher: file with the BGL path",
         true,
         [](AirportScan& t) {
             t.bgl("Community/unknown-pkg/scenery/a/x.bgl",
                   bglw::file({bglw::Section{
                       3,
                       0,
                       {bglw::airport("EDDF", 0,
                                      {bglw::helipad(47.3, 8.3, 20.0F), bglw::parkingList(gates(2))})}}}));
         },
         {"EDDF.xml"},
         {},
         {"===> No publisher found", "Generated EDDF.xml: 3 positions, of which 1 helipad"},
         [](AirportScan& t) {
             const std::string xml = read(t.dir / "airports/my_thirdparty/EDDF.xml");
             EXPECT_THAT(xml, HasSubstr("BGLpath"));
             EXPECT_THAT(xml, HasSubstr("unknown-pkg"));
             EXPECT_THAT(xml, Not(HasSubstr("nan")));
         }},
        {"simaddon in the archive and not",
         true,
         [](AirportScan& t) {
             t.bgl("Official/OneStore/microsoft-airport-lsgg/scenery/x.bgl", airportFile("LSGG", 4));
             t.bgl("Official/OneStore/microsoft-airport-kmci/scenery/x.bgl", airportFile("KMCI", 4));
         },
         {},
         {"KMCI.xml", "LSGG.txt"},
         {"simaddon airport LSGG linked to archive/simaddon/LSGG.xml", "KMCI does not exist as simaddon"},
         nullptr},
        {"not recognised: code from the stem, the title and the path",
         false,
         [](AirportScan& t) {
             const auto unknown =
                 bglw::file({bglw::Section{3, 0, {bglw::record(0x0113, bglw::Bytes(10, 0))}}});
             t.bgl("Community/flytampa-a/scenery/lszh.bgl", unknown);
             t.bgl("Community/b/scenery/x/y.bgl", unknown);
             t.text(t.dir / "sim/Community/b/manifest.json",
                    R"({"creator": "Orbx", "title": "EDDF Frankfurt"})");
             t.bgl("Community/c-loww-x/scenery/x/z.bgl", unknown);
             t.text(t.dir / "sim/Community/c-loww-x/manifest.json", R"({"creator": "Big Old Airports"})");
             t.bgl("Community/d/scenery/x/w.bgl", unknown);
         },
         {"EDDF.txt", "LOWW.txt", "LSZH.txt"},
         {},
         {"Non complyingairport has ICAO code 'LSZH' as BGL stem",
          "Non complying airport has ICAO 'EDDF' in title 'EDDF Frankfurt' of manifest",
          "Non complying airport has ICAO 'LOWW' in BGL path", "Non complying airport lost"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        is2020 = c.is2020;
        c.tree(*this);
        gf_scanForAddonAirports();
        const std::string log = scanLog();
        EXPECT_THAT(filesIn("airports/my_thirdparty"), ::testing::ContainerEq(c.thirdparty)) << log;
        EXPECT_THAT(filesIn("airports/my_simaddon"), ::testing::ContainerEq(c.simaddon)) << log;
        for (const std::string& line : c.lines)
            EXPECT_THAT(log, HasSubstr(line));
        if (c.check) c.check(*this);
        EXPECT_FALSE(SCAN_AIRPORTS.value);
    }
}

TEST_F(AirportScan, TheWalkPassesOverSkippedPathsAndFilesWithoutAirports) {
    bgl("Community/pkg/scenery/A.BGL", airportFile("LSZH", 1));
    // Two packages: on a file system that ignores case (Windows) one package has one of the two.
    bgl("Community/pkg/Statics/b.bgl", airportFile("LOWW", 1));
    bgl("Community/pkg2/statics/c.bgl", airportFile("EDDF", 1));
    bgl("Community/aig-aitraffic-pkg/d.bgl", airportFile("KMCI", 1));
    bgl("Community/pkg/scenery/none.bgl", bglw::file({bglw::Section{9, 0, {}}}));
    bgl("Community/pkg/scenery/e.txt", airportFile("EHAM", 1));
    bgl("Community/pkg/afcad updates/f.bgl", airportFile("EHAM", 1));
    bgl("Community/pkg/scenery/x_heliports/g.bgl", airportFile("EHAM", 1));
    // A skip word in the file's own name; a path that is too long only with its deepest folder.
    bgl("Community/pkg/scenery/Lszh-SimObjects.bgl", airportFile("EDDF", 1));
    bgl("Community/pkg/" + std::string(250 - (dir / "sim/Community/pkg/").string().size(), 'd') + "/h.bgl",
        airportFile("KMCI", 1));
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LOWW.xml", "LSZH.xml")) << scanLog();

    // A root whose own path holds a skip word yields nothing.
    TearDown();
    SetUp();
    gf_scanHooks().inInstallPath = [this](const fs::path& r) { return dir / "sim" / "aircraft" / r; };
    bgl("aircraft/Community/pkg/scenery/a.bgl", airportFile("LSZH", 1));
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_thirdparty"), IsEmpty());
    EXPECT_THAT(logText(), HasSubstr("Warning: Scan has not found any add-on airports"));
    EXPECT_FALSE(SCAN_AIRPORTS.value);
    EXPECT_FALSE(fs::exists(dir / "tblo"));
}

// Airports linked into Community from another drive (junctions on Windows) are scanned; a folder reached
// twice, through a second link or a link loop, is walked once.
TEST_F(AirportScan, LinkedAirportsAreScannedOnceAndLoopsEnd) {
    std::atomic<int> decoded{0};
    gf_scanHooks().decodeFile = [&decoded](const fs::path& path) {
        ++decoded;
        return gf_decodeBglFile(path);
    };
    const fs::path elsewhere = dir / "other drive";
    bglw::save(elsewhere / "lszh-addon/scenery/x.bgl", airportFile("LSZH", 3));
    bgl("Community/unknown/scenery/y.bgl", airportFile("LOWW", 2));
    testing_support::makeFolderLink(elsewhere / "lszh-addon", dir / "sim/Community/lszh-addon");
    testing_support::makeFolderLink(elsewhere / "lszh-addon", dir / "sim/Community/unknown/again");
    testing_support::makeFolderLink(dir / "sim/Community", dir / "sim/Community/unknown/scenery/loop");
    testing_support::makeFolderLink(dir / "sim/nowhere", dir / "sim/Community/dangling");
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LOWW.xml", "LSZH.xml")) << scanLog();
    EXPECT_EQ(decoded.load(), 2) << "a file was decoded twice";
}

TEST_F(AirportScan, RootsPerSimulator) {
    EXPECT_THAT(gf_airportScanRoots(), ElementsAre(dir / "sim/Official", dir / "sim/Community"));
    is2020 = false;
    EXPECT_THAT(gf_airportScanRoots(), ElementsAre(dir / "sim/Community"));
    // Paths are measured in UTF-16 units, as the system counts them.
    const auto repeated = [](std::string_view text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += text;
        return out;
    };
    const std::pair<std::string, bool> cases[] = {
        {"/x/GSX-Pro/y", true},
        {"/x/gsx-prop/y", true},
        {"/x/Community/airport-lszh/scenery", false},
        {std::string(250, 'a'), true},
        {std::string(249, 'a'), false},
        {repeated("\xc3\xa9", 249), false},        // 498 bytes, 249 units
        {repeated("\xf0\x9d\x84\x9e", 125), true}, // 500 bytes, 250 units
    };
    for (const auto& [path, skipped] : cases)
        EXPECT_EQ(gf_isSkippedScanPath(path), skipped) << path.size() << " bytes: " << path.substr(0, 40);
}

TEST_F(AirportScan, UsersOwnFilesSurviveTwoScans) {
    // The user's own airport file names its maker and has a link beside it: a collection that did not
    // tell the user's files from the program's would pack it and delete it.
    ApfRecord own;
    own.code = "LSZH";
    own.publisher = "FlyTampa";
    own.stands.emplace_back("g1", std::vector<ParkOpt>{}, 47.0, 8.0, 1.0, 20.0, false, false, false);
    ASSERT_TRUE(gf_writeApf(own, dir / "airports/my_thirdparty/LSZH.xml", apfAirportMode, 1));
    const std::string mine = read(dir / "airports/my_thirdparty/LSZH.xml");
    text("airports/my_thirdparty/LSZH.txt", "archive/thirdparty/FlyTampa/LSZH.xml\n");
    text("airports/my_thirdparty/NOTE.txt", "my notes\n");
    text("airports/my_simaddon/LSGG.txt", "airports/my_simaddon/LSGG_mine.xml\n");
    bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 41));
    bgl("Official/OneStore/microsoft-airport-lsgg/scenery/x.bgl", airportFile("LSGG", 4));
    bgl("Community/unknown/scenery/a/x.bgl", airportFile("EDDF", 2));
    for (int scan = 0; scan < 2; ++scan) {
        SCAN_AIRPORTS.value = true;
        gf_scanForAddonAirports();
        EXPECT_EQ(read(dir / "airports/my_thirdparty/LSZH.xml"), mine);
        EXPECT_EQ(read(dir / "airports/my_thirdparty/NOTE.txt"), "my notes\n");
        EXPECT_EQ(read(dir / "airports/my_simaddon/LSGG.txt"), "airports/my_simaddon/LSGG_mine.xml\n");
        EXPECT_THAT(filesIn("airports/my_thirdparty"),
                    ElementsAre("EDDF.xml", "LSZH.txt", "LSZH.xml", "NOTE.txt"));
        EXPECT_FALSE(fs::exists(dir / "tblo"));
        EXPECT_THAT(scanLog(), HasSubstr("LSZH is left alone"));
        EXPECT_THAT(scanLog(), HasSubstr("LSGG is left alone"));
    }
    // A program-made file the user edited is the user's from then on.
    text("airports/my_thirdparty/EDDF.xml", "<edited/>\n");
    gf_scanForAddonAirports();
    EXPECT_EQ(read(dir / "airports/my_thirdparty/EDDF.xml"), "<edited/>\n");
    EXPECT_THAT(logText(), HasSubstr("EDDF.xml is your own file: kept"));
}

TEST_F(AirportScan, Under2024MySimaddonKeepsItsFiles) {
    is2020 = false;
    text("airports/my_simaddon/EHAM.txt", "archive/simaddon/EHAM.xml\n");
    gf_scanMadeFiles().recordHash(dir / "airports/my_simaddon/EHAM.txt",
                                  gf_fileHash(dir / "airports/my_simaddon/EHAM.txt"));
    gf_scanMadeFiles().save();
    bgl("Official/OneStore/microsoft-airport-lsgg/scenery/x.bgl", airportFile("LSGG", 4)); // not a 2024 root
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_simaddon"), ElementsAre("EHAM.txt"));
}

// The results are taken in the walk's order, but the oldest is waited for only once twice as many
// files as tasks may run are pending: a task that takes long at the head does not stop the next files
// from being started and decoded. (Waiting as soon as more than the task limit are pending would stop
// them after one more file.)
TEST_F(AirportScan, ALongTaskAtTheHeadDoesNotHoldBackTheNextFiles) {
    constexpr int limit = 2;
    constexpr int files = 8;
    gf_setScanTaskLimit(limit);
    scanTaskWaitMs = 120'000; // the held task is not given up while the test looks
    for (int f = 0; f < files; ++f)
        bgl("Community/unknown/scenery/f" + std::to_string(f) + ".bgl", airportFile("LSZH", 2));
    std::promise<void> releasing;
    std::shared_future<void> released = releasing.get_future().share();
    auto decoded = std::make_shared<std::atomic<int>>(0);
    gf_scanHooks().decodeFile = [released, decoded](const fs::path& path) {
        if (decoded->fetch_add(1) == 0) released.wait(); // the first task to decode is held
        return gf_decodeBglFile(path);
    };
    std::thread scan([] { gf_scanForAddonAirports(); });
    const bool started = testing_support::eventually([&] { return decoded->load() >= 2 * limit + 1; });
    const int whileHeld = decoded->load();
    releasing.set_value();
    scan.join();
    EXPECT_TRUE(started) << whileHeld << " files decoded while the first was held";
    EXPECT_EQ(decoded->load(), files);
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LSZH.xml"));
}

TEST_F(AirportScan, AStopStartsNoFurtherTaskAndKeepsTheBoxTicked) {
    gf_setScanTaskLimit(1);
    std::atomic<int> decoded{0};
    gf_scanHooks().decodeFile = [&decoded](const fs::path& path) {
        ++decoded;
        runControl.stop = true;
        return gf_decodeBglFile(path);
    };
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    bgl("Community/unknown/scenery/b.bgl", airportFile("LOWW", 2));
    bgl("Community/unknown/scenery/c.bgl", airportFile("EDDF", 2));
    gf_scanForAddonAirports();
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(filesIn("airports/my_thirdparty").size(), 1u); // the started task was waited for
    EXPECT_TRUE(SCAN_AIRPORTS.value);
    EXPECT_TRUE(fs::exists(dir / "output/info/AirportsScanLog.txt"));
}

// Tasks stuck on a slow file system hold every slot: closing the window ends the scan at once, without
// waiting for them; the box stays ticked, so the next start scans again.
TEST_F(AirportScan, ACloseEndsAScanWhoseTasksNeverFinish) {
    gf_setScanTaskLimit(1);
    std::promise<void> releasing;
    std::shared_future<void> released = releasing.get_future().share();
    gf_scanHooks().decodeFile = [released](const fs::path& path) {
        released.wait();
        return gf_decodeBglFile(path);
    };
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    bgl("Community/unknown/scenery/b.bgl", airportFile("LOWW", 2));
    bgl("Community/unknown/scenery/c.bgl", airportFile("EDDF", 2));
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> scan = ended->get_future();
    std::thread([ended] {
        gf_scanForAddonAirports();
        ended->set_value();
    }).detach();
    ASSERT_TRUE(testing_support::eventually(
        [] { return gf_runningScanTasks.load() == 1 && gf_taskSlotWaits.load() > 0; }));
    gf_requestStop(StopReason::UserClosedSim, 0);
    const bool closed = scan.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    releasing.set_value();
    testing_support::waitForEndOrQuit(scan, std::chrono::seconds(60), "the scan, with its tasks released,");
    EXPECT_TRUE(closed) << "the scan went on waiting for its tasks";
    EXPECT_TRUE(SCAN_AIRPORTS.value);
    EXPECT_THAT(filesIn("airports/my_thirdparty"), IsEmpty());
    EXPECT_TRUE(testing_support::eventually([] { return gf_runningScanTasks.load() == 0; }));
}

// A disk that stops answering while the scan opens a BGL file or a folder: closing the window ends the
// scan within the task wait, whatever the disk does; the box stays ticked.
TEST_F(AirportScan, ACloseEndsTheScanWhileTheDiskHangsOnAFileOrAFolder) {
    struct Stall {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    bgl("Community/unknown/scenery/b.bgl", airportFile("LOWW", 2));
    bgl("Community/unknown/scenery/deep/c.bgl", airportFile("EDDF", 2));
    for (const std::string stalled : {"b.bgl", "deep"}) {
        SCOPED_TRACE(stalled);
        runControl.reset();
        SCAN_AIRPORTS.value = true;
        auto stall = std::make_shared<Stall>();
        os::setOpenHookForTests([stall, stalled](const fs::path& path) {
            if (path.filename() != stalled) return;
            std::unique_lock lock(stall->mutex);
            stall->entered = true;
            stall->changed.notify_all();
            stall->changed.wait(lock, [&] { return stall->released; });
        });
        auto ended = std::make_shared<std::promise<void>>();
        std::future<void> scan = ended->get_future();
        std::thread([ended] {
            gf_scanForAddonAirports();
            ended->set_value();
        }).detach();
        {
            std::unique_lock lock(stall->mutex);
            ASSERT_TRUE(
                stall->changed.wait_for(lock, std::chrono::seconds(60), [&] { return stall->entered; }));
        }
        gf_requestStop(StopReason::UserClosedSim, 0);
        const bool closed = scan.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        {
            std::lock_guard lock(stall->mutex);
            stall->released = true;
        }
        stall->changed.notify_all();
        testing_support::waitForEndOrQuit(scan, std::chrono::seconds(60),
                                          "the scan, with the disk answering again,");
        os::setOpenHookForTests(nullptr);
        EXPECT_TRUE(closed) << "the close waited for the disk";
        EXPECT_TRUE(SCAN_AIRPORTS.value);
        EXPECT_TRUE(testing_support::eventually([] { return gf_runningScanTasks.load() == 0; }));
    }
}

// While the scan runs, the status line shows the BGL files scanned, a few times a second at most; it
// gives them as a part of a total only once the walk has found every file.
TEST_F(AirportScan, TheStatusLineShowsTheFilesScannedOfThoseFound) {
    constexpr int files = 12;
    for (int f = 0; f < files; ++f)
        bgl("Community/unknown/scenery/f" + std::to_string(f) + ".bgl", airportFile("LSZH", 2));
    // Results are taken while the walk goes on.
    gf_setScanTaskLimit(1);
    struct Shown {
        std::string text;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Shown> shown;
    gf_coreHooks().showMessage = [&shown](std::string_view text, bool) {
        shown.push_back(Shown{std::string(text), std::chrono::steady_clock::now()});
    };
    gf_scanForAddonAirports();
    gf_coreHooks().showMessage = nullptr;
    const std::regex progress(R"(Scanning for addon airports \.\.\. (\d+) of (\d+) files)");
    std::vector<Shown> updates;
    for (const Shown& s : shown) {
        std::smatch match;
        if (!std::regex_match(s.text, match, progress)) continue;
        EXPECT_LE(std::stoi(match[1]), std::stoi(match[2])) << s.text;
        EXPECT_EQ(std::stoi(match[2]), files) << s.text; // no total before the walk has found them all
        updates.push_back(s);
    }
    ASSERT_FALSE(updates.empty());
    for (std::size_t i = 1; i < updates.size(); ++i)
        EXPECT_GE(updates[i].at - updates[i - 1].at, std::chrono::milliseconds(200)) << updates[i].text;
}

// A package folder the scan cannot list (first in the walk's order: the user has no right to read it,
// or an updater removes it as the scan comes to it): the walk goes on with the other packages, the
// scan logs that folder once with the system's reason, removes none of the files it made in the last
// scan, stays due (the box stays ticked) and says so on the status line.
TEST_F(AirportScan, AFolderThatCannotBeListedIsSkippedAndNoFileOfTheLastScanRemoved) {
    const std::vector<std::pair<std::string, std::string>> packages{
        {"pkg-a", "LSZH"}, {"pkg-b", "LOWW"}, {"pkg-c", "EDDF"}, {"pkg-d", "KMCI"}};
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil; // makes the folder unlistable as the walk opens it
        std::vector<std::string> reasons;           // the system's texts it may give
    };
    // A folder that is gone: "no such file" here, "file" or "path not found" (2, 3) on Windows.
    const std::vector<std::string> gone{std::make_error_code(std::errc::no_such_file_or_directory).message(),
                                        std::error_code(2, std::system_category()).message(),
                                        std::error_code(3, std::system_category()).message()};
    const std::vector<Case> cases{
        {"listing denied",
         [](const fs::path&) {
             throw std::system_error(std::make_error_code(std::errc::permission_denied), "open");
         },
         {std::make_error_code(std::errc::permission_denied).message()}},
        {"removed during the scan", [](const fs::path& folder) { fs::remove_all(folder); }, gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "sim/Community");
        fs::remove_all(dir / "airports");
        for (const auto& [package, code] : packages)
            bgl("Community/" + package + "/scenery/x.bgl", airportFile(code, 2));
        SCAN_AIRPORTS.value = true;
        gf_scanForAddonAirports();
        const std::vector<std::string> made{"EDDF.xml", "KMCI.xml", "LOWW.xml", "LSZH.xml"};
        ASSERT_EQ(filesIn("airports/my_thirdparty"), made);
        ASSERT_FALSE(SCAN_AIRPORTS.value);

        SCAN_AIRPORTS.value = true;
        const std::size_t logBefore = logText().size();
        std::vector<std::string> shown;
        gf_coreHooks().showMessage = [&shown](std::string_view text, bool) { shown.emplace_back(text); };
        std::optional<fs::path> spoiled;
        os::setOpenHookForTests([&](const fs::path& path) {
            if (spoiled || path.parent_path() != dir / "sim/Community") return;
            spoiled = path;
            c.spoil(path);
        });
        gf_scanForAddonAirports();
        os::setOpenHookForTests(nullptr);
        gf_coreHooks().showMessage = nullptr;

        ASSERT_TRUE(spoiled);
        EXPECT_EQ(filesIn("airports/my_thirdparty"), made);
        EXPECT_TRUE(SCAN_AIRPORTS.value);
        const std::string log = logText().substr(logBefore);
        const std::string line = "Cannot list the folder " + spoiled->string() + ": ";
        std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string reason = log.substr(at + line.size(), log.find('\n', at) - at - line.size());
        EXPECT_TRUE(std::any_of(c.reasons.begin(), c.reasons.end(), [&](const std::string& r) {
            return reason.rfind(r, 0) == 0;
        })) << reason;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "logged more than once";
        EXPECT_THAT(log, Not(HasSubstr("Scan has not found any add-on airports")));
        ASSERT_FALSE(shown.empty());
        EXPECT_THAT(shown.back(), HasSubstr("runs again at the next start"));
        // The list still names every file as the program's: a whole scan later removes what is stale.
        gf_scanForAddonAirports();
        EXPECT_FALSE(SCAN_AIRPORTS.value);
        if (fs::exists(*spoiled))
            EXPECT_EQ(filesIn("airports/my_thirdparty"), made);
        else
            EXPECT_EQ(filesIn("airports/my_thirdparty").size(), made.size() - 1);
    }
}

// A task that fails (it throws, or its file is cut off inside a parking list) is reported in the log and
// the scan log, gives no airport file (a cut file would give one with a part of the stands), and the
// scan goes on with the other files.
TEST_F(AirportScan, AFailingTaskIsReportedAndTheScanLogWritten) {
    struct Case {
        const char* name;
        bool throwing; // the task throws; else the file is cut off inside its parking list
        std::string error;
    };
    for (const Case& c :
         {Case{"throwing", true, "boom"},
          Case{"cut in its parking list", false,
               "the parking list of LSZH is cut off by the end of the file after 1 of its 2 entries"}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "sim/Community");
        fs::remove_all(dir / "airports");
        SCAN_AIRPORTS.value = true;
        const std::size_t logBefore = logText().size();
        gf_scanHooks().decodeFile = [&c](const fs::path& path) -> BglDecodeResult {
            if (c.throwing && path.filename() == "bad.bgl") throw std::runtime_error("boom");
            return gf_decodeBglFile(path);
        };
        bglw::Bytes bad = airportFile("LSZH", 2);
        if (!c.throwing) bad.resize(bad.size() - 30);
        const fs::path badPath = bgl("Community/unknown/scenery/bad.bgl", bad);
        bgl("Community/unknown/scenery/good.bgl", airportFile("LOWW", 2));
        gf_scanForAddonAirports();
        const std::string log = scanLog();
        EXPECT_TRUE(log.find("futs outer error: " + c.error) != std::string::npos ||
                    log.find("futs inner,\n" + c.error) != std::string::npos)
            << log;
        EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LOWW.xml"));
        EXPECT_THAT(testing_support::withForwardSlashes(logText().substr(logBefore)),
                    HasSubstr(fmt::format("Exception in lf_processBGLfile (std::ex): {} "
                                          "\xE2\x80\x94 {}",
                                          testing_support::withForwardSlashes(badPath.string()), c.error)));
    }
}

TEST_F(AirportScan, ATaskThatOutlivesItsWaitWritesNothingLater) {
    scanTaskWaitMs = 1;
    std::promise<void> releasing;
    std::shared_future<void> released = releasing.get_future().share();
    gf_scanHooks().decodeFile = [released](const fs::path& path) {
        released.wait();
        return gf_decodeBglFile(path);
    };
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    gf_scanForAddonAirports();
    releasing.set_value();
    ASSERT_TRUE(testing_support::eventually([] { return gf_runningScanTasks.load() == 0; }));
    EXPECT_THAT(scanLog(), HasSubstr("Future wait timed out after 10 seconds"));
    EXPECT_THAT(filesIn("airports/my_thirdparty"), IsEmpty());
}

TEST_F(AirportScan, SwitchingTheScanClearsTheEarlierSuccess) {
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    gf_scanForAddonAirports();
    EXPECT_TRUE(airportFilesChanged);
    fs::remove_all(dir / "sim/Community/unknown");
    gf_scanForAddonAirports();
    EXPECT_FALSE(airportFilesChanged);
    EXPECT_THAT(logText(), HasSubstr("Warning: Scan has not found any add-on airports"));
}

// ---- tblo -----------------------------------------------------------------------------------------

class Tblo : public ScanTest {};

TEST_F(Tblo, CollectsGeneratedFilesOfKnownMakersIntoTheZip) {
    // LSZH: FlyTampa, 41 stands (link and file); EDDF: no maker named; KMCI: TropicalSim; LOWW: a
    // maker named only in the manifest and no archive entry.
    bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 41));
    bgl("Community/unknown/scenery/a/x.bgl", airportFile("EDDF", 2));
    bgl("Community/tropicalsim-kmci/scenery/a/x.bgl", airportFile("KMCI", 3));
    bgl("Community/loww/scenery/a/x.bgl", airportFile("LOWW", 9));
    text(dir / "sim/Community/loww/manifest.json", R"({"manufacturer": "Vienna Scenery Works"})");
    gf_scanForAddonAirports();

    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("EDDF.xml", "LOWW.xml", "LSZH.txt"))
        << scanLog();
    EXPECT_THAT(filesIn("tblo"), ElementsAre("tblo.zip"));
    const auto entries = gf_zipEntries(dir / "tblo/tblo.zip");
    ASSERT_TRUE(entries);
    EXPECT_THAT(*entries, ElementsAre(::testing::Key("LOWW.xml"), ::testing::Key("LSZH.xml")));
    EXPECT_EQ(entries->at("LOWW.xml"), fs::file_size(dir / "airports/my_thirdparty/LOWW.xml"));
    EXPECT_EQ(tbloFileCount, 2u);
    EXPECT_TRUE(gf_tbloCollected());
    const std::string log = logText();
    EXPECT_THAT(
        testing_support::withForwardSlashes(log),
        HasSubstr(testing_support::withForwardSlashes("\n! Mail " + (dir / "tblo/tblo.zip").string() +
                                                      " to " + std::string(makerContactAddress) + "\n")));
    EXPECT_THAT(log, HasSubstr("[zip] Added 2 files, ok_close=true, exists=true"));
}

TEST_F(Tblo, NothingCollectedMakesNoZip) {
    bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 40));
    bgl("Community/unknown/scenery/a/x.bgl", airportFile("EDDF", 2)); // no maker named
    gf_scanForAddonAirports();
    EXPECT_THAT(logText(),
                HasSubstr("All your third party airports are recognised, no off line learning needed."));
    EXPECT_FALSE(fs::exists(dir / "tblo"));
    EXPECT_EQ(tbloFileCount, 0u);
}

TEST_F(Tblo, KmciOfOneMakerIsDeletedAnotherMakersIsCollected) {
    for (const char* maker : {"TropicalSim", "Orbx"}) {
        SCOPED_TRACE(maker);
        TearDown();
        SetUp();
        bgl("Community/kmci/scenery/a/x.bgl", airportFile("KMCI", 3));
        text(dir / "sim/Community/kmci/manifest.json", std::string(R"({"manufacturer": ")") + maker + "\"}");
        gf_scanForAddonAirports();
        const bool tropical = std::string(maker) == "TropicalSim";
        EXPECT_EQ(fs::exists(dir / "airports/my_thirdparty/KMCI.xml"), !tropical);
        EXPECT_EQ(fs::exists(dir / "tblo/tblo.zip"), !tropical);
    }
}

TEST_F(Tblo, AFailedPackingKeepsTheCopiesAndTheOriginalsAndAsksForNoMail) {
    const fs::path original = dir / "airports/my_thirdparty/LSZH.xml";
    ApfRecord record;
    record.code = "LSZH";
    record.publisher = "FlyTampa";
    record.stands.emplace_back("g1", std::vector<ParkOpt>{}, 47.0, 8.0, 1.0, 20.0, false, false, false);
    ASSERT_TRUE(gf_writeApf(record, original, apfAirportMode, 1));
    gf_scanMadeFiles().recordHash(original, gf_fileHash(original));
    gf_scanMadeFiles().writeAndRecord(dir / "airports/my_thirdparty/LSZH.txt",
                                      "archive/thirdparty/FlyTampa/LSZH.xml\n");
    // A folder in the zip's place: the archive cannot be written.
    fs::create_directories(dir / "tblo/tblo.zip/in-the-way");
    gf_collectTblo({"LSZH"});
    EXPECT_TRUE(fs::exists(dir / "tblo/LSZH.xml"));
    EXPECT_TRUE(fs::exists(original));
    EXPECT_EQ(tbloFileCount, 0u);
    EXPECT_TRUE(tbloPackingFailed);
    EXPECT_FALSE(gf_tbloCollected());
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Zippen TBLO folder failed"));
    EXPECT_THAT(log, Not(HasSubstr("! Mail")));

    // Once the zip can be written and read back, the linked original goes.
    fs::remove_all(dir / "tblo/tblo.zip");
    gf_collectTblo({"LSZH"});
    EXPECT_FALSE(fs::exists(original));
    EXPECT_EQ(tbloFileCount, 1u);
    EXPECT_THAT(logText(), HasSubstr("! Mail"));
}

} // namespace

namespace {

// Scenery files that define one airport (patches, two sceneries of it): the one whose path comes last
// gives the airport's file (within a root by name, folder by folder; a later root after an earlier one),
// on a first scan and on every rescan, whatever the task limit and the order the system lists a folder
// in. The packages are picked so that the system lists the last one by name before another one, where
// the system's order is not that of the names.
TEST_F(AirportScan, TheLastDefinitionInPathOrderGivesTheAirportFileEveryTime) {
    std::vector<std::string> listed; // the candidate packages in the order the system lists them
    for (int i = 0; i < 16; ++i)
        fs::create_directories(dir / fmt::format("sim/Community/pkg-{:02}", i));
    for (const auto& entry : fs::directory_iterator(dir / "sim/Community"))
        listed.push_back(entry.path().filename().string());
    // Two packages a < b by name that the system lists b first, and a third one before b by name when
    // there is one: in the system's order another one than b comes last.
    std::vector<std::string> packages{"pkg-00", "pkg-01", "pkg-02"};
    bool found = false;
    for (std::size_t i = 0; i < listed.size() && !found; ++i)
        for (std::size_t j = i + 1; j < listed.size() && !found; ++j)
            if (listed[j] < listed[i]) {
                found = true;
                packages = {listed[j], listed[i]};
                const auto third = std::find_if(listed.begin(), listed.end(), [&](const std::string& name) {
                    return name < packages[1] && name != packages[0];
                });
                if (third != listed.end()) packages.push_back(*third);
            }
    std::map<std::string, int> standsOf; // by package: each defines LSZH with its own number of stands
    for (std::size_t p = 0; p < packages.size(); ++p) {
        standsOf[packages[p]] = 3 + static_cast<int>(p);
        bgl("Community/" + packages[p] + "/scenery/x.bgl", airportFile("LSZH", standsOf[packages[p]]));
    }
    // The same airport in the earlier root: the later root's stays although "Official" sorts after it.
    bgl("Official/OneStore/zz-lszh/scenery/x.bgl", airportFile("LSZH", 20));
    bgl("Community/pkg-eddf/scenery/x.bgl", airportFile("EDDF", 2));
    const std::string winner = *std::max_element(packages.begin(), packages.end());
    const std::string expected = fmt::format("num_parkpos\" value=\"{}\"", standsOf[winner]);

    const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    std::map<std::string, int> outcomes; // the airport file's text, by how many scans left it
    int scans = 0;
    for (const int limit : {1, cores}) {
        SCOPED_TRACE(limit);
        fs::remove_all(dir / "airports");
        for (int scan = 0; scan < 10; ++scan) {
            gf_setScanTaskLimit(limit);
            SCAN_AIRPORTS.value = true;
            gf_scanForAddonAirports();
            const std::string text = read(dir / "airports/my_thirdparty/LSZH.xml");
            ++outcomes[text.substr(text.find("<parameters>"))];
            ++scans;
            EXPECT_THAT(text, HasSubstr(expected)) << "scan " << scan << " of " << winner;
            EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("EDDF.xml", "LSZH.xml"));
        }
    }
    EXPECT_EQ(outcomes.size(), 1u) << scans << " scans gave " << outcomes.size() << " different files";
}

// Folder names with a line break, a control byte or bytes that are no UTF-8 (a file system may take
// them): the airport files written from them are well-formed XML (valid UTF-8, no control character
// but a line break between elements, no reference to one but a tab, a line break or a carriage return)
// and read back: a path XML can hold as it is, another one made safe as outside text is for the log.
TEST_F(AirportScan, OddFolderNamesGiveWellFormedAirportFiles) {
    const struct {
        std::string code;
        std::string folder;
        bool asItIs; // the path reads back as it is
    } cases[] = {{"LSZH", "line\nbreak", true},
                 {"LOWW",
                  "control\x01"
                  "byte",
                  false},
                 {"EDDF",
                  "no\xFF\xFE"
                  "utf8",
                  false}};
    std::map<std::string, fs::path> bgls; // by the airport file's name
    std::map<std::string, bool> asItIs;
    for (const auto& c : cases) {
        std::error_code error;
        const fs::path folder = dir / "sim" / "Community" / c.folder / "scenery";
        fs::create_directories(folder, error);
        if (error) continue; // the file system takes no such name
        bglw::save(folder / "x.bgl", airportFile(c.code, 2));
        bgls[c.code + ".xml"] = folder / "x.bgl";
        asItIs[c.code + ".xml"] = c.asItIs;
    }
    if (bgls.empty()) GTEST_SKIP() << "the file system takes none of the names";
    gf_scanForAddonAirports();
    std::vector<std::string> names;
    for (const auto& [name, bgl] : bgls)
        names.push_back(name);
    EXPECT_EQ(filesIn("airports/my_thirdparty"), names);
    for (const auto& [name, bgl] : bgls) {
        SCOPED_TRACE(name);
        const std::string written = read(dir / "airports/my_thirdparty" / name);
        EXPECT_TRUE(gf_isValidUtf8(written));
        EXPECT_TRUE(std::none_of(written.begin(), written.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }));
        for (std::size_t at = written.find("&#"); at != std::string::npos; at = written.find("&#", at + 1))
            EXPECT_THAT(written.substr(at, 5), ::testing::AnyOf("&#09;", "&#10;", "&#13;"));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_buffer(written.data(), written.size()));
        const ParkAirportFile file = gf_readParkAirportFile(doc);
        EXPECT_EQ(file.headerRefusal, "");
        EXPECT_EQ(file.errorNumber(), 0);
        std::string bglPath;
        for (const auto& parameter : doc.child("root").child("parameters").children("parameter"))
            if (std::string_view(parameter.attribute("name").value()) == "BGLpath")
                bglPath = parameter.attribute("value").value();
        const std::string path = path_to_utf8(bgl);
        EXPECT_EQ(bglPath, asItIs[name] ? path : gf_outsideText(path, outsideTextNoLimit));
    }
}

TEST(ScanWriters, WritesOfOneKeyKeepTheirOrder) {
    gf_startScanWriters(4);
    std::mutex mutex;
    std::map<std::string, std::vector<int>> done;
    for (int i = 0; i < 200; ++i) {
        const std::string key = "K" + std::to_string(i % 5);
        gf_submitScanWrite(key, [&, key, i] {
            std::lock_guard lock(mutex);
            done[key].push_back(i);
        });
    }
    gf_finishScanWrites();
    ASSERT_EQ(done.size(), 5u);
    for (const auto& [key, order] : done) {
        EXPECT_EQ(order.size(), 40u);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << key;
    }
    // Without writers a write runs at once.
    bool ran = false;
    gf_submitScanWrite("x", [&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

// During a scan the files are written without waiting for the disk; the list of program-made files
// names a file only once it was synced, with the hash of what was written. A file that could not be
// synced is reported and stays unlisted; outside a scan a write is listed at once.
TEST_F(AirportScan, ScanFilesAreListedOnlyOnceSynced) {
    const fs::path folder = dir / "airports/my_thirdparty";
    fs::create_directories(folder);
    MadeFiles& made = gf_scanMadeFiles();
    gf_startScanWriters(2);
    ASSERT_TRUE(gf_writeScanFile(folder / "AAAA.txt", "archive/x\n"));
    ASSERT_TRUE(gf_writeScanFile(folder / "BBBB.txt", "archive/y\n"));
    EXPECT_EQ(made.state(folder / "AAAA.txt"), MadeFiles::State::notListed);
    // The new content of BBBB.txt, waiting beside it, is gone before it could be synced.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".BBBB.txt.tmp")) fs::remove(entry.path());
    gf_finishScanWrites();
    EXPECT_EQ(made.state(folder / "AAAA.txt"), MadeFiles::State::unchanged);
    EXPECT_EQ(made.entries().count("my_thirdparty/BBBB.txt"), 0u);
    EXPECT_FALSE(fs::exists(folder / "BBBB.txt"));
    EXPECT_THAT(gf_scanLogCopy(), ::testing::Contains("===> Writing " + (folder / "BBBB.txt").string() +
                                                      " did not succeed: its content could not be synced to "
                                                      "the disk"));

    ASSERT_TRUE(gf_writeScanFile(folder / "CCCC.txt", "archive/z\n"));
    EXPECT_EQ(made.state(folder / "CCCC.txt"), MadeFiles::State::unchanged);

    // What a whole scan leaves on disk: the list names its files as they are.
    bgl("Community/unknown/scenery/a/x.bgl", airportFile("EDDF", 2));
    bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 40));
    gf_scanForAddonAirports();
    MadeFiles onDisk(dir / "airports");
    ASSERT_TRUE(onDisk.load());
    EXPECT_EQ(onDisk.state(folder / "EDDF.xml"), MadeFiles::State::unchanged);
    EXPECT_EQ(onDisk.state(folder / "LSZH.txt"), MadeFiles::State::unchanged);
}

// The collection asks whether a generated file names a maker without reading it back: the answer from
// the record must be what the file gives.
TEST_F(AirportScan, PublisherOfARecordIsWhatItsFileGives) {
    struct Case {
        std::string publisher, manufacturer, creator;
    };
    const std::vector<Case> cases{
        {"FlyTampa", "", ""},
        {"", "Orbx", ""},
        {"", "Abc", "Orbx"},
        {"", "Abc", "Xyz"},
        {"", "asobo studio", ""},
        {"", "Asobo Studio", "Asobo"},
        {"", "", ""},
        {std::string("\0Fly", 4), "Orbx", "Orbx"},
        {"", std::string("Or\0bx", 5), std::string("Abcd\0", 5)},
        {"", " \t\r\n", ""},
    };
    const fs::path file = dir / "airports/my_thirdparty/LSZH.xml";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.publisher + "|" + c.manufacturer + "|" + c.creator);
        ApfRecord record;
        record.code = "LSZH";
        record.publisher = c.publisher;
        record.manufacturer = c.manufacturer;
        record.creator = c.creator;
        ASSERT_TRUE(gf_writeApf(record, file, apfAirportMode, 1));
        EXPECT_EQ(gf_recordHasPublisher(record), gf_apfHasPublisher(file));
    }
}

} // namespace

namespace {

// A file above 256 MiB gets a task (its header lists an airport section) but is not read.
TEST_F(AirportScan, AFileAbove256MiBIsSkippedWithALine) {
    const fs::path big = bgl("Community/unknown/scenery/big.bgl", airportFile("LSZH", 2));
    fs::resize_file(big, maxBglFileBytes + 1); // sparse
    EXPECT_TRUE(gf_hasAirportSection(big));
    const BglDecodeResult result = gf_decodeBglFile(big);
    EXPECT_TRUE(result.airports.empty());
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_THAT(result.events[0].note.text, HasSubstr("is larger than 256 MiB"));
}

// The walk reads a file with an airport whole with the open of its quick check. Files longer than the
// check's first read, a section table that runs past it, a link to a file, a file too large to be read
// and a folder of more airport files than the listing decodes ahead of the walk (one thread: the walk
// takes a folder once it is listed, and starts the tasks of those only noted) leave the airport files
// and the scan log that tasks reading every file themselves leave.
TEST_F(AirportScan, FilesReadByTheQuickCheckGiveWhatTasksReadingThemGive) {
    // The airport section's entry starts where the first read ends.
    std::vector<bglw::Section> sections(202, bglw::Section{9, 0, {}});
    sections.push_back(bglw::Section{3, 0, {bglw::airport("LOWW", 400000, {bglw::parkingList(gates(5))})}});
    const auto scan = [&] {
        gf_setScanTaskLimit(1);
        for (int i = 0; i < 12; ++i) {
            const std::string code = fmt::format("XB{:02}", i);
            airportTable.records.push_back(Airport{code, "", 47.0, 8.0, 1000.0, 0});
            airportTable.codes.insert(code);
            bgl(fmt::format("Community/many/scenery/{}.bgl", code), airportFile(code, 1 + i));
        }
        bgl("Community/big/scenery/a.bgl", airportFile("LSZH", 400));
        bgl("Community/table/scenery/b.bgl", bglw::file(sections));
        const fs::path outside = bgl("elsewhere/c.bgl", airportFile("EDDF", 3));
        fs::create_directories(dir / "sim/Community/linked/scenery");
        testing_support::makeFileLink(outside, dir / "sim/Community/linked/scenery/c.bgl");
        fs::resize_file(bgl("Community/huge/scenery/d.bgl", airportFile("KMCI", 2)), maxBglFileBytes + 1);
        gf_scanForAddonAirports();
        std::map<std::string, std::string> files;
        for (const std::string& name : filesIn("airports/my_thirdparty"))
            files[name] = read(dir / "airports/my_thirdparty" / name);
        return std::pair(files, scanLog());
    };
    gf_scanHooks().decodeFile = [](const fs::path& path) { return gf_decodeBglFile(path); };
    const auto byTasks = scan();
    TearDown();
    SetUp();
    const auto byWalk = scan();
    EXPECT_EQ(byWalk.first, byTasks.first);
    EXPECT_EQ(byWalk.second, byTasks.second);
    EXPECT_THAT(byWalk.second, HasSubstr("Generated LSZH.xml: 400 positions"));
    EXPECT_THAT(byWalk.second, HasSubstr("Generated LOWW.xml: 5 positions"));
    EXPECT_THAT(byWalk.second, HasSubstr("Generated EDDF.xml: 3 positions"));
    EXPECT_THAT(byWalk.second, HasSubstr("is larger than 256 MiB"));
    EXPECT_THAT(byWalk.second, HasSubstr("Generated XB11.xml: 12 positions"));
}

// The quick check of a file on disk reads as far as its section table goes: an airport section at the
// end of a long table is found, one cut off by the file's end is not.
TEST_F(AirportScan, TheQuickCheckOfAFileReadsItsWholeSectionTable) {
    std::vector<bglw::Section> sections(300, bglw::Section{9, 0, {}});
    sections.push_back(bglw::Section{3, 0, {}});
    const bglw::Bytes bytes = bglw::file(sections);
    EXPECT_TRUE(gf_hasAirportSection(bgl("Community/unknown/scenery/long.bgl", bytes)));
    bglw::Bytes cut(bytes.begin(), bytes.begin() + 56 + 20 * 300 + 2);
    EXPECT_FALSE(gf_hasAirportSection(bgl("Community/unknown/scenery/cut.bgl", cut)));
    sections.pop_back();
    EXPECT_FALSE(gf_hasAirportSection(bgl("Community/unknown/scenery/none.bgl", bglw::file(sections))));
    EXPECT_FALSE(gf_hasAirportSection(dir / "sim/Community/unknown"));
}

} // namespace

// Stands are written in the byte order of their ids, also where ids share their first eight bytes,
// differ only in a byte above 127, or one is the other with a NUL or more after it.
TEST_F(AirportScan, StandsAreWrittenInTheByteOrderOfTheirIds) {
    std::vector<std::string> ids{
        "GATE A 10",  "GATE A 1", "GATE A 2",  "GATE A", "GATE B",  "GATE A 100", std::string("GATE A\0", 7),
        "\xC3\x84 1", "A",        "GATE A 1X", "",       "GATE  A", "Z 9"};
    gf_scanHooks().decodeFile = [ids](const fs::path&) {
        BglDecodeResult result;
        BglAirport airport;
        airport.code = "LSZH";
        for (std::size_t i = 0; i < ids.size(); ++i)
            airport.stands.push_back(BglStand{ids[i], 47.0 + 0.001 * static_cast<double>(i), 8.0, 0.0, 20.0});
        result.airports.push_back(airport);
        result.events.push_back(BglEvent{BglEvent::Kind::airport, {}, 0});
        return result;
    };
    bgl("Community/unknown/scenery/a.bgl", airportFile("LSZH", 2));
    gf_scanForAddonAirports();
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file((dir / "airports" / "my_thirdparty" / "LSZH.xml").c_str()));
    std::vector<std::string> written;
    for (const auto stand : doc.child("root").child("parkpositions").children("parkpos"))
        written.emplace_back(stand.attribute("id").value());
    std::vector<std::string> expected = ids;
    std::sort(expected.begin(), expected.end());
    for (std::string& id : expected)
        id = id.substr(0, id.find('\0')); // an attribute ends at a NUL
    EXPECT_EQ(written, expected);
}
