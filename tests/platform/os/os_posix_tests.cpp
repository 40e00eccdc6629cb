/*
 * Tests the POSIX side of the os layer: config and data folders taken from XDG variables with HOME
 * as the fallback, the instance lock refusing a second holder in the same process and in a forked
 * child, the lock path taken from the runtime folder, and opening a target through a chosen opener
 * program. The environment tests go through EnvGuard, which records the named variables when built
 * and restores them when destroyed, so each test leaves the environment as it found it. The shell
 * test waits for the script's output file, which the script writes under a temporary name and then
 * moves into place, so a half-written file is never read.
 */
#include "platform/os/folders.h"
#include "platform/os/instance_lock.h"
#include "platform/os/shell.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

// Sets or clears environment variables for one test and puts the old values back.
class EnvGuard {
public:
    explicit EnvGuard(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            // Records nullopt for an unset variable, so the destructor can tell a variable that
            // was absent from one that was empty.
            const char* v = std::getenv(n);
            saved_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvGuard() {
        for (const auto& [n, v] : saved_) {
            // A variable that was unset before the guard is unset again, not set to an empty
            // string.
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }
    static void set(const char* name, const char* value) {
        // A null value unsets the variable, which lets the case table below mean "absent" as
        // distinct from "".
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KnownFolders, XdgVariablesWithHomeAsFallback) {
    EnvGuard guard{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "HOME"};
    struct Case {
        const char* home;
        const char* config;
        const char* data;
        std::optional<fs::path> roaming, local;
    };
    // Each row is HOME, XDG_CONFIG_HOME and XDG_DATA_HOME, then the expected roaming and local
    // folders. Empty or relative XDG values expect the HOME-based default, so "relative/cfg" gives
    // "/home/pilot/.config". A HOME that is not absolute gives no folder at all.
    const std::vector<Case> cases{
        {"/home/pilot", "/cfg", "/data", "/cfg", "/data"},
        {"/home/pilot", nullptr, nullptr, "/home/pilot/.config", "/home/pilot/.local/share"},
        {"/home/pilot", "", "", "/home/pilot/.config", "/home/pilot/.local/share"},
        {"/home/pilot", "relative/cfg", "./data", "/home/pilot/.config", "/home/pilot/.local/share"},
        {nullptr, "/cfg", nullptr, "/cfg", std::nullopt},
        {"not/absolute", nullptr, nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EnvGuard::set("HOME", c.home);
        EnvGuard::set("XDG_CONFIG_HOME", c.config);
        EnvGuard::set("XDG_DATA_HOME", c.data);
        EXPECT_EQ(os::roamingAppDataFolder(), c.roaming) << (c.config ? c.config : "(unset)");
        EXPECT_EQ(os::localAppDataFolder(), c.local) << (c.data ? c.data : "(unset)");
    }
    // Without one the user is told which variables give it.
    EXPECT_EQ(os::roamingAppDataFolderRemedy(), "set XDG_CONFIG_HOME or HOME to an absolute folder");
}

TEST(InstanceLock, OnlyOneHolderAtATime) {
    TempFolder temp;
    const auto lockFile = temp.path() / "sub" / "Skyloom.lock";
    os::InstanceLock first;
    ASSERT_TRUE(first.tryAcquire(lockFile)); // creates the folder and the file
    EXPECT_TRUE(first.held());

    // Another open of the same file, as a second process would make, is refused.
    os::InstanceLock second;
    EXPECT_FALSE(second.tryAcquire(lockFile));
    EXPECT_FALSE(second.held());

    // A second process is refused as well.
    const pid_t child = ::fork();
    // The child tries the same lock from a process of its own and exits 0 when it is refused.
    // _exit skips the exit handlers and test teardown that the child inherited through fork.
    if (child == 0) {
        os::InstanceLock inChild;
        ::_exit(inChild.tryAcquire(lockFile) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The moved-from lock no longer holds. After release, the object that was refused earlier can
    // take the lock.
    os::InstanceLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(moved.held());
    moved.release();
    EXPECT_TRUE(second.tryAcquire(lockFile));

    // A lock file whose folder cannot be created is refused.
    EXPECT_FALSE(os::InstanceLock().tryAcquire("/proc/no-such-dir/x.lock"));
}

TEST(InstanceLock, LockPathFollowsTheRuntimeFolder) {
    EnvGuard guard{"XDG_RUNTIME_DIR", "XDG_DATA_HOME"};
    EnvGuard::set("XDG_RUNTIME_DIR", "/run/user/1000");
    EXPECT_EQ(os::instanceLockPath("Skyloom"), fs::path("/run/user/1000/Skyloom.lock"));
    // With XDG_RUNTIME_DIR unset, the lock path falls back to XDG_DATA_HOME.
    EnvGuard::set("XDG_RUNTIME_DIR", nullptr);
    EnvGuard::set("XDG_DATA_HOME", "/data");
    EXPECT_EQ(os::instanceLockPath("Skyloom"), fs::path("/data/Skyloom.lock"));
}

// The target reaches the opener as one argument, however it looks; nothing is run through a shell.
TEST(Shell, OpensWithAnArgumentVector) {
    TempFolder temp;
    const auto script = temp.path() / "opener.sh";
    const auto out = temp.path() / "args.txt";
    {
        std::ofstream s(script);
        // The script prints the argument count and then each argument, each followed by "|". So
        // "1|<target>|" shows that exactly one argument arrived.
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" << out.string() << ".part\"\nmv \"" << out.string()
          << ".part\" \"" << out.string() << "\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    os::setShellOpenProgram(script.string());

    // The name holds a blank, a semicolon and a command substitution. If a shell interpreted it,
    // "pwned" or "pwned2" would appear in the current folder.
    const fs::path target = temp.path() / "a b; touch pwned $(touch pwned2)";
    ASSERT_TRUE(os::shellOpen(target));
    // Polls for up to about ten seconds, because shellOpen returns before the opener has finished.
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(out), "1|" + target.string() + "|");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists("pwned2"));

    // A relative target is never taken for an option.
    fs::remove(out);
    ASSERT_TRUE(os::shellOpen("--help"));
    for (int i = 0; i < 1000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(out), "1|./--help|");

    os::setShellOpenProgram("");
    // spawnDetached reports failure both for a program that does not exist and for an empty
    // argument vector.
    EXPECT_FALSE(os::spawnDetached({temp.path().string() + "/no-such-program"}));
    EXPECT_FALSE(os::spawnDetached({}));
}

} // namespace
