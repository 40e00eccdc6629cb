/*
 * Tests the platform-neutral parts of the os layer: the working-folder override against really
 * entering a folder, the executable's folder, the process-wide instance lock, and pinning the C
 * locale. The override only changes what workingFolder and inWorkingFolder report.
 * enterWorkingFolder moves the process itself, so the test puts the current path back on its own
 * and then resets the override.
 */
#include "platform/os/folders.h"
#include "platform/os/instance_lock.h"
#include "platform/testing/process.h"
#include "tests/support/temp_folder.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

TEST(WorkingFolder, OverrideAndEntering) {
    TempFolder temp;
    const auto original = fs::current_path();
    EXPECT_EQ(os::workingFolder(), original);

    os::setWorkingFolder(temp.path());
    EXPECT_EQ(os::workingFolder(), temp.path());
    // A relative name is joined to the override, and an absolute path comes back unchanged.
    EXPECT_EQ(os::inWorkingFolder("Log.txt"), temp.path() / "Log.txt");
    EXPECT_EQ(os::inWorkingFolder(temp.path() / "abs" / "file"), temp.path() / "abs" / "file");
    EXPECT_EQ(fs::current_path(), original); // the override does not move the process

    os::resetWorkingFolder();
    EXPECT_EQ(os::workingFolder(), original);

    fs::create_directory(temp.path() / "data");
    ASSERT_TRUE(os::enterWorkingFolder(temp.path() / "data"));
    // Compared through canonical because the system may report the current path in a resolved form
    // that differs from the path given.
    EXPECT_EQ(fs::current_path(), fs::canonical(temp.path() / "data"));
    EXPECT_EQ(os::workingFolder(), fs::current_path());
    EXPECT_FALSE(os::enterWorkingFolder(temp.path() / "missing"));
    // Moves the process back so later tests start from the original folder.
    fs::current_path(original);
    os::resetWorkingFolder();

#ifdef _WIN32
    EXPECT_TRUE(fs::exists(os::executableFolder() / "platform_os_tests.exe"));
#else
    EXPECT_TRUE(fs::exists(os::executableFolder() / "platform_os_tests"));
#endif
}

TEST(InstanceLock, ProcessLockIsHeldUntilExit) {
    TempFolder temp;
    const auto lockFile = temp.path() / "Skyloom.lock";
    // The process lock stays held for the rest of the run, so a separate InstanceLock on the same
    // file is refused.
    ASSERT_TRUE(os::acquireProcessInstanceLock(lockFile));
    EXPECT_TRUE(os::acquireProcessInstanceLock(lockFile)); // asking again is harmless
    os::InstanceLock other;
    EXPECT_FALSE(other.tryAcquire(lockFile));
}

} // namespace

#include "platform/os/locale.h"

#include <clocale>
#include <cstdio>

namespace {

TEST(Locale, NumbersAndCharactersStayInTheCLocale) {
    // A user locale with a decimal comma, when the machine has one.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    os::pinCLocale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
    // Puts every category back to C so later tests do not inherit the German locale.
    std::setlocale(LC_ALL, "C");
}

} // namespace
