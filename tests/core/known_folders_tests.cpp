#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/known_folders.h"
#include "core/parameters.h"
#include "core/program_paths.h"
#include "core/strings.h"
#include "core/version.h"
#include "platform/os/shell.h"
#include "settings_fixture.h"
#include "tests/support/environment.h"

using namespace settings_test;

namespace {

using EnvVar = testing_support::ScopedEnvironmentVariable;

class KnownFolders : public SettingsTest {};

TEST_F(KnownFolders, UserFolderLiesInTheRoamingFolder) {
    EnvVar config("XDG_CONFIG_HOME", path_to_utf8(temp));
    EXPECT_EQ(gf_resolveUserFolder(), temp / "Skyloom");
    EXPECT_EQ(userFolder(), temp / "Skyloom");
    EXPECT_EQ(parametersPath(), temp / "Skyloom" / "parameters.xml");
}

// Every variable the folders are taken from is cleared, whatever the caller has set.
TEST_F(KnownFolders, UnknownRoamingFolderIsAnErrorAndNoRelativeFileIsWritten) {
    EnvVar config("XDG_CONFIG_HOME", std::nullopt);
    EnvVar data("XDG_DATA_HOME", std::nullopt);
    EnvVar home("HOME", std::nullopt);
    gf_setUserFolder({});

    EXPECT_FALSE(gf_knownFolderPath(KnownFolder::RoamingAppData));
    try {
        gf_resolveUserFolder();
        ADD_FAILURE() << "no error without a roaming folder";
    } catch (const orv::UserErrorException& e) {
        // The error line tells the user what to set.
        EXPECT_STREQ(e.what(),
                     "Could not find the AppData path: set XDG_CONFIG_HOME or HOME to an absolute folder");
    }
    EXPECT_TRUE(parametersPath().empty());
    EXPECT_TRUE(gf_getLocalAppDataPath().empty());

    // Without a per-user folder nothing lands in the working folder.
    gf_readParameters();
    RANGE.save();
    EXPECT_FALSE(fs::exists(work / "parameters.xml"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "parameters.xml"));

    const auto log = logText();
    EXPECT_NE(log.find("\n==> Could not find the AppData path\n"), std::string::npos);
    EXPECT_NE(log.find("\n==> Could not find the Local AppData path\n"), std::string::npos);
}

TEST_F(KnownFolders, ShellOpenNeedsAnExistingPathWithAParent) {
    // A program that starts and ends at once stands in for the file manager.
#ifdef _WIN32
    os::setShellOpenProgram("hostname.exe");
#else
    os::setShellOpenProgram("true");
#endif
    writeFile(work / "Log-copy.txt", "x");
    EXPECT_FALSE(gf_shellOpen(work / "missing.txt"));
    EXPECT_TRUE(gf_shellOpen(work / "Log-copy.txt"));
    EXPECT_TRUE(gf_shellOpen(work));

    const auto previous = fs::current_path();
    fs::current_path(work);
    EXPECT_FALSE(gf_shellOpen("Log-copy.txt")); // no folder part: no parent to show
    fs::create_directory(work / "sub");
    EXPECT_FALSE(gf_shellOpen("sub"));
    EXPECT_TRUE(gf_shellOpen("sub/")); // a trailing separator: the folder itself is shown
    fs::current_path(previous);
    os::setShellOpenProgram("");
}

} // namespace
