// The walk of a folder tree when a folder cannot be listed: the walk reports it with the system's error
// and goes on with the rest of the tree.

#include "platform/os/folder_walk.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

class FolderWalk : public ::testing::Test {
protected:
    void TearDown() override { os::setOpenHookForTests(nullptr); }

    void file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // Three packages of a few files each, one of them deeper.
    fs::path writeTree() {
        const fs::path root = temp.path() / "Community";
        for (const char* package : {"alpha", "beta", "gamma"}) {
            file(root / package / "top.cfg");
            file(root / package / "inner" / "deep" / "low.cfg");
        }
        file(root / "loose.cfg");
        return root;
    }

    struct Walked {
        std::set<std::string> files; // relative to the root, "/" separators
        std::vector<std::pair<fs::path, std::error_code>> unlisted;
        bool whole = false;
    };

    static Walked walk(const fs::path& root) {
        Walked walked;
        walked.whole = os::walkFolderTree(
            root,
            [&](const os::FolderEntry& entry) {
                if (entry.type == os::FolderEntry::Type::file)
                    walked.files.insert(entry.path.lexically_relative(root).generic_string());
                return os::WalkStep::next;
            },
            [&](const fs::path& folder, const std::error_code& error) {
                walked.unlisted.emplace_back(folder, error);
            });
        return walked;
    }

    // Every file of the tree outside `missed` (a folder relative to the root; empty: none).
    static std::set<std::string> filesOutside(const fs::path& root, const std::string& missed) {
        std::set<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            if (missed.empty() || relative.rfind(missed + "/", 0) != 0) files.insert(relative);
        }
        return files;
    }

    TempFolder temp;
};

// The first folder the walk lists below the root (the first package in the system's order) cannot be
// listed: it is removed just before (an updater at work), its rights deny the listing, or (where the
// rights can be taken from the test) it has no rights at all. The walk reports that folder once with
// the system's error and shows every file of the other packages.
TEST_F(FolderWalk, AFolderThatCannotBeListedIsReportedAndTheRestOfTheTreeWalked) {
    struct Case {
        const char* name;
        std::errc expected;
        // Makes `folder` unlistable just before the walk lists it; false when this system cannot.
        std::function<bool(const fs::path& folder)> spoil;
    };
    const std::vector<Case> cases{
        {"removed during the walk", std::errc::no_such_file_or_directory,
         [](const fs::path& folder) {
             fs::remove_all(folder);
             return true;
         }},
        {"listing denied", std::errc::permission_denied,
         [](const fs::path&) -> bool {
             throw std::system_error(std::make_error_code(std::errc::permission_denied), "open");
         }},
#ifndef _WIN32
        {"no rights", std::errc::permission_denied,
         [](const fs::path& folder) {
             fs::permissions(folder, fs::perms::none);
             std::error_code ec;
             fs::directory_iterator probe(folder, ec);
             return static_cast<bool>(ec); // a superuser lists it anyway
         }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(temp.path() / "Community");
        const fs::path root = writeTree();
        std::optional<fs::path> spoiled;
        std::set<std::string> expected;
        bool possible = true;
        // The seam runs before each folder is opened; the first one below the root is spoiled.
        os::setOpenHookForTests([&](const fs::path& path) {
            if (spoiled || path == root) return;
            spoiled = path;
            // Taken before the spoiling: a removed folder's files are gone from the disk.
            expected = filesOutside(root, path.lexically_relative(root).generic_string());
            possible = c.spoil(path);
        });
        const Walked walked = walk(root);
        os::setOpenHookForTests(nullptr);
        if (spoiled && fs::exists(*spoiled)) fs::permissions(*spoiled, fs::perms::owner_all);
        if (!possible) continue;
        ASSERT_TRUE(spoiled);
        EXPECT_TRUE(walked.whole);
        EXPECT_EQ(walked.files, expected);
        ASSERT_EQ(walked.unlisted.size(), 1u);
        EXPECT_EQ(walked.unlisted[0].first, *spoiled);
        EXPECT_TRUE(walked.unlisted[0].second == c.expected) << walked.unlisted[0].second.message();
        EXPECT_FALSE(walked.unlisted[0].second.message().empty());
    }
}

// A root that is not there is reported as the one folder not listed; a tree listed whole reports none.
TEST_F(FolderWalk, OnlyFoldersThatCannotBeListedAreReported) {
    const fs::path root = writeTree();
    const Walked whole = walk(root);
    EXPECT_TRUE(whole.unlisted.empty());
    EXPECT_EQ(whole.files, filesOutside(root, ""));

    const Walked missing = walk(temp.path() / "nowhere");
    EXPECT_TRUE(missing.files.empty());
    ASSERT_EQ(missing.unlisted.size(), 1u);
    EXPECT_EQ(missing.unlisted[0].first, temp.path() / "nowhere");
}

} // namespace
