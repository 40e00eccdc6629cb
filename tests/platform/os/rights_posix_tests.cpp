/*
 * Checks the POSIX rights helpers. It covers which paths count as program folders and the write
 * probe, which must leave nothing behind. It also covers when an installer needs administrator
 * rights, which comes out true only for a program folder this process cannot write.
 */
#include "platform/os/rights.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Matching is by whole path components after the path is resolved. /usr/../opt/x counts because it
// lands under /opt, while /usrlocal and /optical only share a prefix.
TEST(InstallerRights, ProgramFoldersAreUsrAndOptByWholeComponents) {
    const struct {
        const char* folder;
        bool under;
    } cases[] = {
        {"/usr", true},
        {"/usr/lib/skyloom", true},
        {"/opt/Skyloom", true},
        {"/usr/../opt/x", true},
        {"/usrlocal/x", false},
        {"/optical", false},
        {"/home/pilot/Skyloom", false},
        {"/var/usr/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::isUnderProgramFolder(c.folder), c.under) << c.folder;
}

TEST(InstallerRights, WriteTestCreatesAndRemovesItsProbe) {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern needs its own writable buffer.
    std::string pattern = (fs::temp_directory_path() / "skyloom-rights-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const fs::path folder = pattern;
    EXPECT_TRUE(os::isFolderWritable(folder));
    EXPECT_FALSE(fs::exists(folder / ".write_test.tmp"));
    // A folder that does not exist cannot be probed and reads as not writable.
    EXPECT_FALSE(os::isFolderWritable(folder / "missing"));
    // Not under a program folder: never needs administrator rights, writable or not.
    EXPECT_FALSE(os::installerNeedsAdministrator(folder));
    EXPECT_FALSE(os::installerNeedsAdministrator(folder / "missing"));
    fs::remove_all(folder);
}

TEST(InstallerRights, AProgramFolderTheUserCannotWriteNeedsAdministrator) {
    EXPECT_EQ(os::isElevated(), ::geteuid() == 0);
    // /usr/share is writable only by the administrator; an elevated process may write it anyway.
    const bool elevated = ::geteuid() == 0;
    EXPECT_EQ(os::isFolderWritable("/usr/share"), elevated);
    EXPECT_EQ(os::installerNeedsAdministrator("/usr/share"), !elevated);
}

} // namespace
