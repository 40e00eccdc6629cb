#include "platform/os/files.h"
#include "platform/testing/files.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string readBack(const fs::path& p) {
    std::string content;
    EXPECT_FALSE(os::readWholeFile(p, content)) << p.string();
    return content;
}

// A save over an existing file replaces it in one step (the C runtime's rename refuses to), also in a
// folder and under a name with non-ASCII characters.
TEST(OsFilesWindowsTest, ASaveReplacesAnExistingFileUnderAnyName) {
    const TempFolder dir("skyloom-os-files");
    for (const char* folder : {"plain", "Zürich ✈ Kloten"}) {
        SCOPED_TRACE(folder);
        const fs::path inside = dir / fromUtf8(folder);
        fs::create_directory(inside);
        const fs::path target = inside / fromUtf8("parameters ü.xml");
        const fs::path temp = inside / fromUtf8("parameters ü.xml.tmp");
        ASSERT_FALSE(os::writeNewFile(target, "old", os::Durability::synced));
        const auto before = os::fileIdentity(target);
        ASSERT_FALSE(os::writeNewFile(temp, "new", os::Durability::synced));
        const auto replacement = os::fileIdentity(temp);
        EXPECT_FALSE(os::replaceFile(temp, target));
        EXPECT_EQ(readBack(target), "new");
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(os::fileIdentity(target), replacement);
        EXPECT_NE(os::fileIdentity(target), before);
    }
}

// A program that holds the target open without letting others delete it (an editor, a virus scanner)
// makes the save fail after a bounded wait, with the file left as it was; once it lets go, the save
// goes through.
TEST(OsFilesWindowsTest, ASaveOverAHeldFileFailsAfterABoundedWaitAndLeavesItWhole) {
    const TempFolder dir("skyloom-os-files");
    const fs::path target = dir / "Log.txt";
    const fs::path temp = dir / "Log.txt.tmp";
    ASSERT_FALSE(os::writeNewFile(target, "old", os::Durability::synced));
    ASSERT_FALSE(os::writeNewFile(temp, "new", os::Durability::synced));
    HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::error_code refused = os::replaceFile(temp, target);
    ::CloseHandle(held);
    EXPECT_TRUE(refused);
    EXPECT_EQ(readBack(target), "old");
    EXPECT_EQ(readBack(temp), "new");
    EXPECT_FALSE(os::replaceFile(temp, target));
    EXPECT_EQ(readBack(target), "new");
}

} // namespace
