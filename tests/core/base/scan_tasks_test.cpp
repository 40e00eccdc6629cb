#include "core/scan_tasks.h"

#include "core/run_control.h"
#include "test_support.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

class ScanTasksTest : public WorkingFolderTest {
protected:
    void file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        writeFile(path, "x");
    }

    // A tree of the shapes the scans meet: a package with many model folders of one file each (more
    // than a listing hands on at once), folders with many files, large folders inside large folders,
    // links (twice to one folder, to a folder also reached without a link, in a loop, dangling) and a
    // folder the look skips.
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
        fs::create_directory_symlink(folder / "elsewhere/linked", root / "pkg/link");
        fs::create_directory_symlink(folder / "elsewhere/linked", root / "scenery3/again");
        fs::create_directory_symlink(root / "deep/a7", root / "deep/a2/to-a7");
        fs::create_directory_symlink(root, root / "deep/a4/b4/loop");
        fs::create_directory_symlink(folder / "nowhere", root / "scenery1/dangling");
        return root;
    }

    static bool skipped(std::string_view path) { return path.find("skip-me") != std::string_view::npos; }

    // The files the ordered walk shows, in its order.
    static std::vector<std::string> walkedFiles(const fs::path& root) {
        std::vector<std::string> walked;
        gf_walkFolderTree(root, [&](const fs::directory_entry& entry) {
            if (skipped(entry.path().native())) return WalkStep::skipFolder;
            if (entry.is_regular_file()) walked.push_back(entry.path().string());
            return WalkStep::next;
        });
        return walked;
    }

    static ListStep lookAtFiles(const ListedName& entry) {
        ListStep step;
        step.descend = !skipped(entry.path);
        step.take = step.descend && entry.type == ListedName::Type::file;
        return step;
    }
};

// What start gives: counts the objects alive and the work run after the listing.
struct Counted : StartedTask {
    explicit Counted(std::atomic<int>& alive) : alive(alive) { ++alive; }
    ~Counted() override { --alive; }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    std::atomic<int>& alive;
    std::string path;
};

// However many threads list, the entries come in the order of the ordered walk (large folders handed on
// while they are listed, links followed and each folder entered once), each with what start gave for it;
// the listing without start keeps that order too.
TEST_F(ScanTasksTest, TheStartingListingKeepsTheOrderOfTheWalk) {
    const fs::path root = writeTree();
    const std::vector<std::string> walked = walkedFiles(root);
    ASSERT_EQ(walked.size(), 150u + 200u + 400u + 30u);
    for (const std::size_t threads : {1u, 2u, 8u, 16u}) {
        std::atomic<int> alive{0};
        std::atomic<int> afterWork{0};
        std::vector<std::string> listed;
        std::size_t matched = 0;
        gf_listFolderTreeStarting(
            root, threads, lookAtFiles,
            [&](std::string_view path) {
                auto started = std::make_unique<Counted>(alive);
                started->path = std::string(path);
                started->afterListing = [&afterWork] { ++afterWork; };
                return started;
            },
            [&](std::string_view path, std::unique_ptr<StartedTask> started) {
                listed.emplace_back(path);
                if (started && static_cast<Counted&>(*started).path == path) ++matched;
                return true;
            });
        EXPECT_EQ(listed, walked) << threads << " threads";
        EXPECT_EQ(matched, walked.size()) << threads << " threads";
        // Started entries that the walk passed over (a folder reached again through a link) are gone
        // with the listing too.
        EXPECT_EQ(alive.load(), 0) << threads << " threads";

        std::vector<std::string> listedPaths;
        gf_listFolderTree(
            root, threads,
            [](const fs::directory_entry& entry) {
                ListStep step;
                step.descend = !skipped(entry.path().native());
                step.take = step.descend && entry.is_regular_file();
                return step;
            },
            [&](const fs::path& path) {
                listedPaths.push_back(path.string());
                return true;
            });
        EXPECT_EQ(listedPaths, walked) << threads << " threads, without start";
    }
}

// A walk ended by take or by a stop returns with nothing of the caller's left alive: what start gave
// for the entries not taken is destroyed before the listing returns.
TEST_F(ScanTasksTest, AnEndedListingLeavesNothingStartedBehind) {
    const fs::path root = writeTree();
    for (const bool byStop : {false, true}) {
        for (const std::size_t takenBeforeEnd : {0u, 1u, 200u}) {
            runControl.reset();
            std::atomic<int> alive{0};
            std::size_t taken = 0;
            gf_listFolderTreeStarting(
                root, 8, lookAtFiles,
                [&](std::string_view) -> std::unique_ptr<StartedTask> {
                    return std::make_unique<Counted>(alive);
                },
                [&](std::string_view, std::unique_ptr<StartedTask>) {
                    if (taken == takenBeforeEnd) {
                        if (!byStop) return false;
                        runControl.stop.store(true);
                    }
                    ++taken;
                    return true;
                });
            EXPECT_EQ(alive.load(), 0) << byStop << " " << takenBeforeEnd;
            if (!byStop) {
                EXPECT_EQ(taken, takenBeforeEnd);
            }
        }
    }
}

} // namespace
