#include "core/scan_tasks.h"

#include "core/outside_text.h"
#include "core/run_control.h"
#include "platform/os/folder_walk.h"
#include "test_support.h"
#include "tests/support/ends_within.h"
#include "tests/support/links.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

class ScanTasksTest : public WorkingFolderTest {
protected:
    void TearDown() override {
        os::setOpenHookForTests(nullptr);
        runControl.reset();
        WorkingFolderTest::TearDown();
    }

    void file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        writeFile(path, "x");
    }

    // A tree of the shapes the scans meet: a package with many model folders of one file each, folders
    // with many files, large folders inside large folders, links (twice to one folder, to a folder also
    // reached without a link, in a loop, dangling) and a folder the look skips.
    fs::path writeTree() {
        const fs::path root = folder / "Community";
        for (int m = 0; m < 150; ++m)
            file(root / "pkg/SimObjects/Airplanes" / ("Model" + std::to_string(m)) / "aircraft.cfg");
        for (int p = 0; p < 5; ++p)
            for (int f = 0; f < 40; ++f)
                file(root / ("scenery" + std::to_string(p)) / ("f" + std::to_string(f) + ".bgl"));
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 20; ++b)
                file(root / "deep" / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / "x.cfg");
        file(root / "skip-me/inner/f.cfg");
        for (int l = 0; l < 30; ++l)
            file(folder / "elsewhere/linked" / ("l" + std::to_string(l)) / "f.cfg");
        makeLink(folder / "elsewhere/linked", root / "pkg/link");
        makeLink(folder / "elsewhere/linked", root / "scenery3/again");
        makeLink(root / "deep/a7", root / "deep/a2/to-a7");
        makeLink(root, root / "deep/a4/b4/loop");
        makeLink(folder / "nowhere", root / "scenery1/dangling", true);
        return root;
    }

    static bool skipped(const fs::path& path) {
        return path.generic_u8string().find(u8"skip-me") != std::u8string::npos;
    }

    // The files the ordered walk shows, in its order.
    static std::vector<std::string> walkedFiles(const fs::path& root) {
        std::vector<std::string> walked;
        os::walkFolderTree(root, [&](const os::FolderEntry& entry) {
            if (skipped(entry.path)) return os::WalkStep::skipFolder;
            if (entry.type == os::FolderEntry::Type::file) walked.push_back(entry.path.string());
            return os::WalkStep::next;
        });
        return walked;
    }

    static ListStep lookAtFiles(const os::FolderEntry& entry) {
        ListStep step;
        step.descend = !skipped(entry.path);
        step.take = step.descend && entry.type == os::FolderEntry::Type::file;
        return step;
    }
};

// Links are followed and every folder is entered once (the folder linked twice, the folder also reached
// through a link, the loop back to the root): each file comes once; the skipped folder is not entered;
// and the listing hands the files over in the walk's order.
TEST_F(ScanTasksTest, TheListingHandsOverEveryFileOnceInTheOrderOfTheWalk) {
    const fs::path root = writeTree();
    const std::vector<std::string> walked = walkedFiles(root);
    ASSERT_EQ(walked.size(), 150u + 200u + 400u + 30u);
    for (const std::string& path : walked)
        EXPECT_EQ(path.find("skip-me"), std::string::npos) << path;
    std::vector<std::string> listed;
    gf_listFolderTree(root, lookAtFiles, [&](const fs::path& path) {
        listed.push_back(path.string());
        return true;
    });
    EXPECT_EQ(listed, walked);
}

// A walk ended by take or by a stop hands over nothing after that.
TEST_F(ScanTasksTest, AnEndedListingHandsOverNothingMore) {
    const fs::path root = writeTree();
    for (const bool byStop : {false, true}) {
        for (const std::size_t takenBeforeEnd : {0u, 1u, 200u}) {
            runControl.reset();
            std::size_t taken = 0;
            gf_listFolderTree(root, lookAtFiles, [&](const fs::path&) {
                ++taken;
                if (taken <= takenBeforeEnd) return true;
                if (!byStop) return false;
                runControl.stop.store(true);
                return true;
            });
            EXPECT_EQ(taken, takenBeforeEnd + 1) << byStop << " " << takenBeforeEnd;
        }
    }
}

// A folder whose opening hangs (a stalled disk) holds the walk, not the caller: a close ends the wait for
// the walk at once, and the walk ends by itself once the disk answers.
TEST_F(ScanTasksTest, ACloseEndsTheWaitForAWalkHeldByAStalledFolder) {
    const fs::path root = writeTree();
    // Shared with the walk, which may still call the hook after the test.
    struct Stall {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
    };
    auto stall = std::make_shared<Stall>();
    os::setOpenHookForTests([stall](const fs::path& path) {
        if (path.filename() != "scenery2") return;
        std::unique_lock lock(stall->mutex);
        stall->entered = true;
        stall->changed.notify_all();
        stall->changed.wait(lock, [&] { return stall->released; });
    });
    std::atomic<std::size_t> taken{0};
    auto listing = std::async(std::launch::async, [&] {
        gf_listFolderTree(root, lookAtFiles, [&](const fs::path&) {
            ++taken;
            return true;
        });
    });
    {
        std::unique_lock lock(stall->mutex);
        ASSERT_TRUE(stall->changed.wait_for(lock, std::chrono::seconds(60), [&] { return stall->entered; }));
    }
    gf_requestStop(StopReason::UserClosedSim, 0);
    EXPECT_EQ(listing.wait_for(std::chrono::seconds(15)), std::future_status::ready);
    const std::size_t takenAtClose = taken.load();
    {
        std::lock_guard lock(stall->mutex);
        stall->released = true;
    }
    stall->changed.notify_all();
    waitForEndOrQuit(listing, std::chrono::seconds(60), "the walk, with the folder answering again,");
    os::setOpenHookForTests(nullptr);
    EXPECT_LT(takenAtClose, 150u + 200u + 400u + 30u);
}

} // namespace

namespace {

// A package removed during a scan fails every folder below it: the log gets the first lines of the
// walk's unlisted folders, as the feed's repeated lines, and one line with the number of the others.
// A folder's name with a line break or a control byte does not split its line.
TEST_F(ScanTasksTest, TheLinesOfFoldersThatCannotBeListedAreHeldBack) {
    openLog();
    const fs::path root = folder / "Community";
    constexpr int folders = 30;
    for (int f = 0; f < folders; ++f)
        file(root / "pkg" / fmt::format("f{:02}", f) / "x.bgl");
    std::error_code error;
    const fs::path odd = folder / "Other" / "odd\nname\x01";
    fs::create_directories(odd, error);
    const bool oddName = !error; // the file system takes the name
    os::setOpenHookForTests([&](const fs::path& path) {
        if (path.parent_path() == root / "pkg" || path == odd)
            throw std::system_error(std::make_error_code(std::errc::permission_denied), "open");
    });
    std::vector<UnlistedFolder> unlisted;
    for (int walk = 0; walk < 2; ++walk)
        unlisted = gf_listFolderTree(root, lookAtFiles, [](const fs::path&) { return true; });
    if (oddName) gf_listFolderTree(folder / "Other", lookAtFiles, [](const fs::path&) { return true; });
    os::setOpenHookForTests(nullptr);
    EXPECT_EQ(unlisted.size(), std::size_t{folders});

    const std::string log = logText();
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(log.substr(at, end - at));
    std::vector<std::string> cannot;
    std::vector<std::string> summaries;
    for (const std::string& line : lines) {
        if (line.find("Cannot list the folder ") != std::string::npos) cannot.push_back(line);
        if (line.find("more lines like \"Cannot list the folder\"") != std::string::npos)
            summaries.push_back(line);
    }
    // Each walk: ten lines and the number of the others.
    const std::size_t held = unlisted.size() - LogThrottle::linesPerMinute;
    EXPECT_EQ(cannot.size(), 2u * LogThrottle::linesPerMinute + (oddName ? 1 : 0)) << log;
    ASSERT_EQ(summaries.size(), 2u) << log;
    EXPECT_NE(summaries[0].find(fmt::format("The walk of {}: {} more lines", root.string(), held)),
              std::string::npos)
        << summaries[0];
    for (const std::string& line : cannot)
        EXPECT_NE(line.find("; the scan went on without it"), std::string::npos) << line;
    if (oddName) {
        const auto oddLine = std::find_if(cannot.begin(), cannot.end(), [](const std::string& line) {
            return line.find("odd\\nname\\x01: ") != std::string::npos;
        });
        EXPECT_NE(oddLine, cannot.end()) << log;
    }
}

} // namespace
