// The executable itself, started as a child process in temporary folders.

#include "core/strings.h"
#include "platform/os/instance_lock.h"
#include "platform/os/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/held_file.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_start.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* sub : {"work", "config", "local", "runtime"})
            fs::create_directories(root / sub);
    }
    // Runs the program in the work folder with the given environment ("NAME=value" separated by
    // blanks) on top of the folders' variables; returns its exit code (-1000 when it was killed).
    int runProgram(const std::string& environment) const {
        os::ChildProcess program;
        os::ChildProcess::Options options;
        options.workingFolder = root / "work";
        options.outputFile = root / "output.txt";
        options.environment = {"XDG_CONFIG_HOME=" + path_to_utf8(root / "config"),
                               "XDG_DATA_HOME=" + path_to_utf8(root / "local"),
                               "XDG_RUNTIME_DIR=" + path_to_utf8(root / "runtime")};
        std::istringstream assignments(environment);
        for (std::string assignment; assignments >> assignment;)
            options.environment.push_back(assignment);
#ifdef _WIN32
        const std::string exe = testing_support::buildFolder() + "/app/skyloom.exe";
#else
        const std::string exe = testing_support::buildFolder() + "/app/skyloom";
#endif
        if (testing_support::startChild(program, {exe}, options)) return -2000;
        const auto exit = program.wait();
        // The exit code as the program returned it (-1 too, which POSIX hands on as 255).
        return exit.killed ? -1000 : static_cast<signed char>(exit.code);
    }
    static bool haveDisplay() {
        return os::environmentVariable("DISPLAY").has_value();
    }

    testing_support::TempFolder tempFolder{"skyloom-process"};
    const fs::path root = tempFolder.path();
};

TEST_F(ProcessTest, SecondInstanceExitsAtOnceWithoutTouchingTheLog) {
    os::InstanceLock lock; // this process plays the running instance
    {
        const testing_support::ScopedEnvironmentVariable runtime("XDG_RUNTIME_DIR",
                                                                 path_to_utf8(root / "runtime"));
        ASSERT_TRUE(lock.tryAcquire(os::instanceLockPath("Skyloom")));
    }
    fs::create_directories(root / "work" / "docs");
    std::ofstream(root / "work" / "Log.txt", std::ios::binary) << "the running instance's log\n";

    EXPECT_EQ(runProgram("SKYLOOM_QUIT_AFTER=1"), -1);
    EXPECT_EQ(readFile(root / "work" / "Log.txt"), "the running instance's log\n");
    EXPECT_FALSE(fs::exists(root / "work" / "Log0.txt"));
}

TEST_F(ProcessTest, WrongWorkingFolderShowsTheErrorAndCloseEndsWithZero) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // A close under way silences error lines: leave the worker time to reach the folder check even on
    // a machine busy with other tests.
    EXPECT_EQ(runProgram("SKYLOOM_QUIT_AFTER=4"), 0);
    const std::string log = readFile(root / "work" / "Log.txt");
    EXPECT_NE(log.find("41: Skyloom must be run from the Skyloom folder!"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting: SYSTEM ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("User closed Skyloom"), std::string::npos) << log;
}

TEST_F(ProcessTest, WindowOpensAtItsStoredPositionAndQuitStoresIt) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fs::create_directories(root / "work" / "docs");
    fs::create_directories(root / "config" / "Skyloom");
    const fs::path parameters = root / "config" / "Skyloom" / "parameters.xml";
    std::ofstream(parameters, std::ios::binary)
        << "<?xml version=\"1.0\"?>\n<root><parameters>"
           "<parameter name=\"MAIN_WINDOW_X\" value=\"123\"/><parameter name=\"MAIN_WINDOW_Y\" value=\"77\"/>"
           "</parameters></root>\n";
    EXPECT_EQ(runProgram("SKYLOOM_QUIT_AFTER=2"), 0);
    const std::string stored = readFile(parameters);
    EXPECT_NE(stored.find("name=\"MAIN_WINDOW_X\" value=\"123\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("name=\"MAIN_WINDOW_Y\" value=\"77\""), std::string::npos) << stored;
    EXPECT_NE(readFile(root / "work" / "Log.txt").find("Exiting: "), std::string::npos);
}

// parameters.xml that the program may read but not replace through the whole run (on Linux an immutable
// file): the close tries its saves again for a few seconds, ends with exit code 0 and names each setting
// it could not save in one error line.
TEST_F(ProcessTest, ACloseWhileTheSettingsCannotBeWrittenEndsCleanlyAndNamesThem) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fs::create_directories(root / "work" / "docs");
    fs::create_directories(root / "config" / "Skyloom");
    const fs::path parameters = root / "config" / "Skyloom" / "parameters.xml";
    const std::string content = "<?xml version=\"1.0\"?>\n<root><parameters>"
                                "<parameter name=\"MAIN_WINDOW_X\" value=\"123\"/>"
                                "<parameter name=\"DESTINATION\" value=\"LSZH\"/>"
                                "</parameters></root>\n";
    std::ofstream(parameters, std::ios::binary) << content;
    os::HeldFile held(parameters);
    if (!held.held()) GTEST_SKIP() << "no file here that the program may not replace";
    EXPECT_EQ(runProgram("SKYLOOM_QUIT_AFTER=2"), 0);
    held.release();
    EXPECT_EQ(readFile(parameters), content);
    const std::string log = readFile(root / "work" / "Log.txt");
    const auto line = log.find("==> parameters.xml: settings not saved: ");
    ASSERT_NE(line, std::string::npos) << log;
    const std::string named = log.substr(line, log.find('\n', line) - line);
    for (const char* setting : {"Destination (DESTINATION)", "window position (MAIN_WINDOW_X)",
                                "window position (MAIN_WINDOW_Y)", "Block callsign (BLOCK_CALLSIGN)"})
        EXPECT_NE(named.find(setting), std::string::npos) << setting << " in " << named;
}

TEST_F(ProcessTest, WithoutAPerUserFolderTheWindowShowsWhyAndNothingRuns) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    fs::create_directories(root / "work" / "docs");
    // A relative XDG_CONFIG_HOME is ignored, and without HOME there is no roaming folder at all.
    EXPECT_EQ(runProgram("XDG_CONFIG_HOME=relative HOME= SKYLOOM_QUIT_AFTER=1"), 0);
    const std::string log = readFile(root / "work" / "Log.txt");
    EXPECT_NE(log.find("Failed to create directory: "), std::string::npos) << log;
    // shown on the error line, and logged as well
    EXPECT_NE(log.find("Error Could not find the AppData path"), std::string::npos) << log;
    EXPECT_EQ(log.find("Exiting: "), std::string::npos) << log; // no run was started
    EXPECT_FALSE(fs::exists(root / "work" / "relative"));
    EXPECT_FALSE(fs::exists(root / "work" / "Skyloom"));
}

} // namespace
