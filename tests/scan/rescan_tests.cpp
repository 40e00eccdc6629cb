// A scan over the folders of an earlier one: the last scan's files stay until the new ones are written
// over them, a file that would get the same content is left as it is, and at the end only the
// program-made files that the scan did not write again are removed.

#include "scan_fixture.h"

#include "scan/scan_folders.h"
#include "scan/scan_writer.h"

#include "platform/os/files.h"
#include "platform/testing/files.h"
#include "tests/support/eventually.h"
#include "tests/support/links.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

namespace {

class Rescan : public ScanTest {
public:
    // Every file of the two airports folders with its content.
    std::map<std::string, std::string> folders() const {
        std::map<std::string, std::string> files;
        for (const char* folder : {"airports/my_thirdparty", "airports/my_simaddon"})
            for (const std::string& name : filesIn(folder))
                files[std::string(folder) + "/" + name] = read(dir / folder / name);
        return files;
    }
    // The file's identity on disk: a file written again (a new file renamed over it) has a new one.
    static std::optional<os::FileIdentity> identity(const fs::path& file) { return os::fileIdentity(file); }
    // Every listed file is on disk as listed, and every file of the folders that is not the user's is
    // listed.
    void expectListMatchesDisk(const std::vector<std::string>& usersFiles) {
        MadeFiles onDisk(dir / "airports");
        ASSERT_TRUE(onDisk.load());
        for (const auto& [path, hash] : onDisk.entries())
            EXPECT_EQ(gf_fileHash(dir / "airports" / path), hash) << path;
        for (const auto& [path, content] : folders()) {
            const std::string relative = fs::path(path).lexically_relative("airports").generic_string();
            const bool users = std::find(usersFiles.begin(), usersFiles.end(), relative) != usersFiles.end();
            EXPECT_EQ(onDisk.entries().contains(relative), !users) << relative;
        }
    }
};

// A rescan of a changed tree leaves the folders as a scan into empty folders would, without writing
// the files that stay the same; the user's files stay through it.
TEST_F(Rescan, LeavesWhatAFreshScanLeavesAndRewritesOnlyWhatChanged) {
    text("airports/my_thirdparty/NOTE.txt", "my notes\n");
    bgl("Community/flytampa-lszh/scenery/a/x.bgl", airportFile("LSZH", 41));
    bgl("Official/OneStore/microsoft-airport-lsgg/scenery/x.bgl", airportFile("LSGG", 4));
    bgl("Community/unknown/scenery/eddf.bgl", airportFile("EDDF", 2));
    bgl("Community/unknown/scenery/loww.bgl", airportFile("LOWW", 3));
    gf_scanForAddonAirports();
    ASSERT_THAT(filesIn("airports/my_thirdparty"),
                ElementsAre("EDDF.xml", "LOWW.xml", "LSZH.txt", "NOTE.txt"));
    const auto eddf = identity(dir / "airports/my_thirdparty/EDDF.xml");
    const auto lsgg = identity(dir / "airports/my_simaddon/LSGG.txt");
    ASSERT_TRUE(eddf && lsgg);

    // LOWW goes, KMCI comes, EDDF has another stand.
    fs::remove(dir / "sim/Community/unknown/scenery/loww.bgl");
    bgl("Community/unknown/scenery/eddf.bgl", airportFile("EDDF", 3));
    bgl("Community/unknown/scenery/kmci.bgl", airportFile("KMCI", 2));
    SCAN_AIRPORTS.value = true;
    gf_scanForAddonAirports();
    const auto rescanned = folders();
    EXPECT_THAT(filesIn("airports/my_thirdparty"),
                ElementsAre("EDDF.xml", "KMCI.xml", "LSZH.txt", "NOTE.txt"));
    EXPECT_THAT(read(dir / "airports/my_thirdparty/EDDF.xml"), HasSubstr("num_parkpos\" value=\"3\""));
    EXPECT_EQ(identity(dir / "airports/my_simaddon/LSGG.txt"), lsgg); // the same content: not written
    EXPECT_FALSE(SCAN_AIRPORTS.value);
    expectListMatchesDisk({"my_thirdparty/NOTE.txt"});

    // Unchanged tree: nothing is written again.
    const auto eddfNow = identity(dir / "airports/my_thirdparty/EDDF.xml");
    EXPECT_NE(eddfNow, eddf);
    gf_scanForAddonAirports();
    EXPECT_EQ(identity(dir / "airports/my_thirdparty/EDDF.xml"), eddfNow);
    EXPECT_EQ(folders(), rescanned);

    // The same tree into folders without the program's files gives the same folders.
    for (const auto& [path, content] : rescanned)
        if (!path.ends_with("NOTE.txt")) fs::remove(dir / path);
    fs::remove(dir / "airports/made_files.txt");
    gf_forgetScanMadeFiles();
    gf_scanForAddonAirports();
    EXPECT_EQ(folders(), rescanned);
}

// The writer replaces a file only when this scan wrote it or the list named it unchanged at the start:
// a file the user changed or put there while the scan ran stays as it is.
TEST_F(Rescan, TheWriterReplacesNoFileOfTheUsers) {
    const fs::path folder = dir / "airports/my_thirdparty";
    fs::create_directories(folder);
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(folder / "LSZH.txt", "archive/old\n"));
        ASSERT_TRUE(last.writeAndRecord(folder / "LOWW.txt", "archive/old\n"));
        ASSERT_TRUE(last.writeAndRecord(folder / "EDDF.txt", "archive/same\n"));
        ASSERT_TRUE(last.save());
    }
    MadeFiles& made = gf_loadScanMadeFiles();
    gf_clearScanWriteNotes();
    gf_takeStockOfScanFolders({folder});
    // While the scan runs: the user edits LSZH.txt and puts KMCI.txt there.
    text(folder / "LSZH.txt", "mine\n");
    text(folder / "KMCI.txt", "mine too\n");

    struct Case {
        std::string name, content;
        bool written;
        std::string after;
    };
    const std::vector<Case> cases{
        {"LSZH.txt", "archive/new\n", false, "mine\n"},
        {"KMCI.txt", "archive/new\n", false, "mine too\n"},
        {"LOWW.txt", "archive/new\n", true, "archive/new\n"},   // the last scan's, unchanged
        {"EDDF.txt", "archive/same\n", true, "archive/same\n"}, // the same content
        {"EHAM.txt", "archive/new\n", true, "archive/new\n"},   // not there before
    };
    gf_startScanWriters(2);
    for (const Case& c : cases)
        EXPECT_EQ(gf_writeScanFile(folder / c.name, c.content), c.written) << c.name;
    // A second write of one scan replaces its first, also while the first waits to replace a listed file.
    EXPECT_TRUE(gf_writeScanFile(folder / "EHAM.txt", "archive/newer\n"));
    EXPECT_TRUE(gf_writeScanFile(folder / "LOWW.txt", "archive/newer\n"));
    gf_finishScanWrites();
    for (const Case& c : cases) {
        const bool twice = c.name == "EHAM.txt" || c.name == "LOWW.txt";
        EXPECT_EQ(read(folder / c.name), twice ? "archive/newer\n" : c.after) << c.name;
    }
    EXPECT_THAT(filesIn("airports/my_thirdparty"),
                ::testing::Each(::testing::Not(::testing::StartsWith("."))));
    EXPECT_THAT(gf_scanLogCopy(), ::testing::Contains(HasSubstr("LSZH.txt is your own file: not replaced")));
    EXPECT_THAT(gf_scanLogCopy(), ::testing::Contains(HasSubstr("KMCI.txt is your own file: not replaced")));

    // The end of the scan removes nothing of the user's, and the list names its files as they are.
    const FoldersSwept swept = gf_sweepScanFolders();
    EXPECT_TRUE(swept.removed.empty());
    EXPECT_THAT(filesIn("airports/my_thirdparty"),
                ElementsAre("EDDF.txt", "EHAM.txt", "KMCI.txt", "LOWW.txt", "LSZH.txt"));
    EXPECT_EQ(made.state(folder / "LSZH.txt"), MadeFiles::State::changed);
    EXPECT_EQ(made.state(folder / "KMCI.txt"), MadeFiles::State::notListed);
    for (const char* name : {"EDDF.txt", "EHAM.txt", "LOWW.txt"})
        EXPECT_EQ(made.state(folder / name), MadeFiles::State::unchanged) << name;
}

// The state at the scan's start of a file the folders did not hold: missing beside a folder taken
// stock of, however that folder was named, and not known anywhere else.
TEST_F(Rescan, AFileNotInTheFoldersIsMissingOnlyBesideTheFoldersTakenStockOf) {
    const fs::path thirdparty = dir / "airports/my_thirdparty";
    fs::create_directories(thirdparty / "sub");
    fs::create_directories(dir / "airports/my_simaddon");
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(thirdparty / "LOWW.txt", "archive/old\n"));
        ASSERT_TRUE(last.save());
    }
    text(thirdparty / "NOTE.txt", "mine\n");
    gf_loadScanMadeFiles();
    gf_clearScanWriteNotes();
    gf_takeStockOfScanFolders({dir / "airports/./my_thirdparty", "airports/x/../my_simaddon"});
    // The folders are listed on a thread of their own.
    for (int i = 0; i < 500 && !gf_stateAtScanStart(thirdparty / "LOWW.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    using State = MadeFiles::State;
    const std::vector<std::pair<fs::path, std::optional<State>>> cases{
        {thirdparty / "LOWW.txt", State::unchanged},
        {thirdparty / "NOTE.txt", State::notListed},
        {thirdparty / "EDDF.txt", State::missing},
        {dir / "airports/my_thirdparty/./x/../EDDF.xml", State::missing},
        {"airports/my_simaddon/LSGG.txt", State::missing},
        {dir / "airports/my_simaddon/LSGG.txt", State::missing},
        {thirdparty / "sub/EDDF.txt", std::nullopt},
        {dir / "airports/EDDF.txt", std::nullopt},
        {dir / "airports/my_thirdparty2/EDDF.txt", std::nullopt},
        {dir / "airports/my_thirdpart/EDDF.txt", std::nullopt},
    };
    for (const auto& [file, state] : cases)
        EXPECT_EQ(gf_stateAtScanStart(file), state) << file;
    gf_forgetScanFoldersStock();
}

// The end of a scan removes the last scan's files that it did not write again and that nobody changed,
// keeps the user's (a link to a file counts as the file), passes over what is no file and forgets the
// listed files that are gone: the same with the folder named as the scan names it or otherwise.
TEST_F(Rescan, TheSweepRemovesOnlyTheLastScansFilesThatThisOneDidNotWrite) {
    const fs::path folder = dir / "airports/my_thirdparty";
    for (const fs::path& named : {folder, fs::path("airports/x/../my_thirdparty")}) {
        SCOPED_TRACE(named);
        fs::remove_all(dir / "airports");
        fs::create_directories(folder / "sub");
        fs::create_directories(dir / "airports/x");
        {
            MadeFiles last(dir / "airports");
            for (const char* name : {"STALE.xml", "KEPT.xml", "GONE.txt", "EDIT.txt"})
                ASSERT_TRUE(last.writeAndRecord(folder / name, "archive/old\n"));
            ASSERT_TRUE(last.save());
        }
        fs::remove(folder / "GONE.txt");
        text(folder / "EDIT.txt", "mine\n");
        text(folder / "USER.txt", "mine too\n");
        testing_support::makeFileLink("USER.txt", folder / "LINK.txt");
        testing_support::makeFileLink("NOWHERE.txt", folder / "DANGLING.txt");

        MadeFiles& made = gf_loadScanMadeFiles();
        gf_clearScanWriteNotes();
        gf_takeStockOfScanFolders({named});
        gf_startScanWriters(1);
        ASSERT_TRUE(gf_writeScanFile(folder / "KEPT.xml", "archive/old\n"));
        gf_finishScanWrites();
        const FoldersSwept swept = gf_sweepScanFolders();

        const auto names = [](const std::vector<fs::path>& files) {
            std::vector<std::string> list;
            for (const fs::path& file : files)
                list.push_back(file.filename().string());
            std::sort(list.begin(), list.end());
            return list;
        };
        EXPECT_THAT(names(swept.removed), ElementsAre("STALE.xml"));
        EXPECT_THAT(names(swept.kept), ElementsAre("EDIT.txt", "LINK.txt", "USER.txt"));
        EXPECT_TRUE(swept.failed.empty());
        EXPECT_THAT(filesIn("airports/my_thirdparty"),
                    ElementsAre("DANGLING.txt", "EDIT.txt", "KEPT.xml", "LINK.txt", "USER.txt", "sub"));
        std::vector<std::string> listed;
        for (const auto& [key, hash] : made.entries())
            listed.push_back(key);
        EXPECT_THAT(listed, ElementsAre("my_thirdparty/EDIT.txt", "my_thirdparty/KEPT.xml"));
    }
}

// A rescan cut short (a stop, or a close that leaves its started tasks) has not seen every scenery
// file: it keeps the last scan's files that it did not reach, the box stays ticked, and the list names
// the files as they are. The next whole scan removes what is stale.
TEST_F(Rescan, AStoppedRescanKeepsTheFilesItDidNotReach) {
    constexpr int airports = 100;
    constexpr int decodedBeforeTheStop = 10;
    std::vector<std::string> codes;
    for (int i = 0; i < airports; ++i) {
        codes.push_back(fmt::format("Z{:03}", i));
        airportTable.records.push_back(Airport{codes.back(), "", 47.0, 8.0, 1000.0, 0});
        airportTable.codes.insert(codes.back());
        bgl("Community/pkg-" + codes.back() + "/scenery/x.bgl", airportFile(codes.back(), 2));
    }
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "stopped");
        fs::remove_all(dir / "airports");
        runControl.reset();
        gf_scanHooks().decodeFile = nullptr;
        SCAN_AIRPORTS.value = true;
        gf_scanForAddonAirports();
        ASSERT_EQ(filesIn("airports/my_thirdparty").size(), std::size_t{airports});
        ASSERT_FALSE(SCAN_AIRPORTS.value);

        gf_setScanTaskLimit(1);
        auto decoded = std::make_shared<std::atomic<int>>(0);
        gf_scanHooks().decodeFile = [decoded, close](const fs::path& path) {
            if (decoded->fetch_add(1) + 1 == decodedBeforeTheStop) {
                if (close)
                    gf_requestStop(StopReason::UserClosedSim, 0);
                else
                    runControl.stop = true;
            }
            return gf_decodeBglFile(path);
        };
        SCAN_AIRPORTS.value = true;
        gf_scanForAddonAirports();
        EXPECT_LT(decoded->load(), airports);
        EXPECT_TRUE(SCAN_AIRPORTS.value);
        EXPECT_EQ(filesIn("airports/my_thirdparty").size(), std::size_t{airports})
            << "a rescan stopped after " << decoded->load() << " files";
        expectListMatchesDisk({});

        // A whole scan after a package went removes its file.
        ASSERT_TRUE(testing_support::eventually([] { return gf_runningScanTasks.load() == 0; }));
        runControl.reset();
        gf_resetScanTasks();
        gf_scanHooks().decodeFile = nullptr;
        fs::remove_all(dir / "sim/Community/pkg-Z042");
        gf_scanForAddonAirports();
        EXPECT_FALSE(SCAN_AIRPORTS.value);
        EXPECT_EQ(filesIn("airports/my_thirdparty").size(), std::size_t{airports - 1});
        EXPECT_FALSE(fs::exists(dir / "airports/my_thirdparty/Z042.xml"));
        expectListMatchesDisk({});
        bgl("Community/pkg-Z042/scenery/x.bgl", airportFile("Z042", 2));
    }
}

// The folders' manifests are looked up once per scan: one that came after a scan is found by the next.
TEST_F(Rescan, AManifestAddedBetweenScansIsFound) {
    bgl("Community/loww-pkg/scenery/a/x.bgl", airportFile("LOWW", 3));
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LOWW.xml"));
    text(dir / "sim/Community/loww-pkg/manifest.json", R"({"manufacturer": "Big Old Airports"})");
    gf_scanForAddonAirports();
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ElementsAre("LOWW.txt"));
}

} // namespace
