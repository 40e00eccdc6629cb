// The application run's pieces on the window thread: switches, the window position from
// parameters.xml, and the window's close and quit handlers.

#include "app/app_run.h"
#include "run_fixture.h"

#include "core/parameters.h"
#include "core/thread_pool.h"
#include "platform/testing/held_file.h"
#include "tests/support/eventually.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(SwitchTest, ProductionSwitchLastOneWins) {
    struct Case {
        std::vector<std::string> args;
        bool value;
        bool given;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"/PRODUCTION"}, true, true},
        {{"--Production"}, true, true},
        {{"--production", "--no-production"}, false, true},
        {{"--no-production", "/production"}, true, true},
        {{"-production", "production", "--productions"}, false, false},
    };
    for (const auto& c : cases) {
        const auto s = gf_scanProductionSwitch(c.args);
        EXPECT_EQ(s.value, c.value);
        EXPECT_EQ(s.given, c.given);
    }
}

TEST(SwitchTest, QuitAfterFromSwitchOrEnvironment) {
    os::setEnvironmentVariable("SKYLOOM_QUIT_AFTER", std::nullopt);
    EXPECT_EQ(gf_quitAfterSeconds({}), 0);
    EXPECT_EQ(gf_quitAfterSeconds({"--quit-after=12"}), 12);
    EXPECT_EQ(gf_quitAfterSeconds({"--quit-after=x"}), 0);
    EXPECT_EQ(gf_quitAfterSeconds({"--quit-after=-3"}), 0);
    os::setEnvironmentVariable("SKYLOOM_QUIT_AFTER", "7");
    EXPECT_EQ(gf_quitAfterSeconds({}), 7);
    EXPECT_EQ(gf_quitAfterSeconds({"--quit-after=2"}), 2);
    os::setEnvironmentVariable("SKYLOOM_QUIT_AFTER", std::nullopt);
}

TEST(SwitchTest, TimeScaleIsANumberFromOneToTen) {
    struct Case {
        const char* text;
        std::optional<double> scale;
    };
    const Case cases[] = {
        {"1", 1.0},
        {"3", 3.0},
        {"2.5", 2.5},
        {"10", 10.0},
        {"0", std::nullopt},
        {"0.5", std::nullopt},
        {"-3", std::nullopt},
        {"10.5", std::nullopt},
        {"", std::nullopt},
        {"3x", std::nullopt},
        {" 3", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"fast", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gf_parseTimeScale(c.text), c.scale) << "'" << c.text << "'";
}

class TimeScaleTest : public RunTest {
protected:
    void TearDown() override {
        os::setEnvironmentVariable("SKYLOOM_TIME_SCALE", std::nullopt);
        RunTest::TearDown();
    }
};

// Without the variable the run keeps real time and says nothing; a scale is logged, and a value that is
// none is refused with a line that names it.
TEST_F(TimeScaleTest, TheEnvironmentSetsTheScaleAndNonsenseIsRefused) {
    os::setEnvironmentVariable("SKYLOOM_TIME_SCALE", std::nullopt);
    EXPECT_EQ(gf_timeScale(), 1.0);
    EXPECT_FALSE(logHas("Time scale"));
    os::setEnvironmentVariable("SKYLOOM_TIME_SCALE", "3");
    EXPECT_EQ(gf_timeScale(), 3.0);
    EXPECT_TRUE(logHas("Time scale 3: the run's clock goes 3 times as fast"));
    os::setEnvironmentVariable("SKYLOOM_TIME_SCALE", "0");
    EXPECT_EQ(gf_timeScale(), 1.0);
    EXPECT_TRUE(logHas("==> SKYLOOM_TIME_SCALE=0 is not a time scale (a number from 1 to 10): the run keeps "
                       "real time"));
}

class WindowPositionTest : public RunTest {
protected:
    fs::path file() const { return root / "user" / "parameters.xml"; }
    void writeParameters(const std::string& body) { std::ofstream(file(), std::ios::binary) << body; }
    static std::string withPosition(int x, int y) {
        return "<?xml version=\"1.0\"?>\n<root><parameters>"
               "<parameter name=\"MAIN_WINDOW_X\" value=\"" +
               std::to_string(x) + "\"/><parameter name=\"MAIN_WINDOW_Y\" value=\"" + std::to_string(y) +
               "\"/></parameters></root>\n";
    }
};

TEST_F(WindowPositionTest, StoredPositionIsClampedAndChecked) {
    writeParameters(withPosition(250, 99999));
    gf_loadWindowPosition();
    EXPECT_EQ(MAIN_WINDOW_X.value, 250);
    // 99999 is clamped to the maximum, which the position check turns into the default (saved).
    EXPECT_EQ(MAIN_WINDOW_Y.value, 20);
    EXPECT_TRUE(saved("MAIN_WINDOW_Y", "20"));
}

TEST_F(WindowPositionTest, MissingFileKeepsTheDefaults) {
    gf_loadWindowPosition();
    EXPECT_EQ(MAIN_WINDOW_X.value, 400);
    EXPECT_EQ(MAIN_WINDOW_Y.value, 20);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(WindowPositionTest, BrokenFileIsKeptAsGenerationAndRemoved) {
    writeParameters("<root><parameters><parameter name=\"MAIN_WINDOW_X\" value=\"9\"");
    EXPECT_TRUE(gf_loadWindowPosition());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fs::exists(root / "user" / "parameters0.xml"));
    EXPECT_EQ(MAIN_WINDOW_X.value, 400);
    EXPECT_EQ(MAIN_WINDOW_Y.value, 20);
    EXPECT_TRUE(logHas("failed to load, syntax error?\n --> saved as 0.xml,  file removed\n"))
        << "the second line of the message is a line of its own";
    EXPECT_FALSE(logHas("\\n")) << "no line break written escaped";
}

// A file that cannot be read is not a broken file; and a broken file whose copy could not be made is
// not removed either.
TEST_F(WindowPositionTest, FileIsRemovedOnlyForAParseErrorWithItsCopyMade) {
    fs::create_directories(file()); // exists, but cannot be read as a file
    gf_loadWindowPosition();
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_FALSE(fs::exists(root / "user" / "parameters0.xml"));
    fs::remove(file());

    writeParameters("<root><parameters");
    fs::create_directories(root / "user" / "parameters0.xml" / "blocked"); // the copy cannot be made
    gf_loadWindowPosition();
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_TRUE(logHas("could not be saved as 0.xml, file kept"));
}

// A broken file that stays in place (here: an immutable one, on Windows one held open) must not be run on:
// the start is refused, and the log does not claim the file was removed.
TEST_F(WindowPositionTest, BrokenFileThatCannotBeRemovedRefusesTheStart) {
    writeParameters("<root><parameters");
    os::HeldFile held(file());
    if (!held.held()) GTEST_SKIP() << "no immutable files here";
    const bool startable = gf_loadWindowPosition();
    held.release();
    EXPECT_FALSE(startable);
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_TRUE(fs::exists(root / "user" / "parameters0.xml"));
    EXPECT_TRUE(logHas("saved as 0.xml, file not removed"));
    EXPECT_FALSE(logHas("file removed"));
}

TEST_F(WindowPositionTest, QuitStoresThePosition) {
    EXPECT_EQ(gf_onStoreAndQuit({123, 456}), 0);
    EXPECT_TRUE(saved("MAIN_WINDOW_X", "123"));
    EXPECT_TRUE(saved("MAIN_WINDOW_Y", "456"));
    // A position at the edge of the range (a minimised window) gets the previous value back.
    EXPECT_EQ(gf_onStoreAndQuit({-40000, 80}), 0);
    EXPECT_TRUE(saved("MAIN_WINDOW_X", "123"));
    EXPECT_TRUE(saved("MAIN_WINDOW_Y", "80"));
}

// The quit runs on the window thread, which never waits: neither for the thread pool (a job held by a
// stalled disk) nor for parameters.xml (a save under way, which another program's hold may stretch). It
// stores the position and hands its saves over; the job writes them once the file is free, and the
// waits of the close come once the window is gone (gf_finishAfterWindow).
TEST_F(WindowPositionTest, TheQuitNeitherWaitsForThePoolNorForTheFile) {
    std::mutex mutex;
    std::condition_variable released;
    bool stalled = true;
    gf_runOnPool([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !stalled; });
    });
    std::unique_lock busy(gf_parametersFileMutex());
    std::atomic<bool> returned{false};
    std::thread window([&returned] {
        gf_handOverParameterSaves();
        EXPECT_EQ(gf_onStoreAndQuit({123, 456}), 0);
        returned = true;
    });
    EXPECT_TRUE(testing_support::eventually([&] { return returned.load(); })) << "the quit waited";
    EXPECT_FALSE(saved("MAIN_WINDOW_X", "123")) << "written on the window thread";
    busy.unlock();
    {
        std::lock_guard lock(mutex);
        stalled = false;
    }
    released.notify_all();
    window.join();
    EXPECT_TRUE(testing_support::eventually(
        [&] { return saved("MAIN_WINDOW_X", "123") && saved("MAIN_WINDOW_Y", "456"); }));
    EXPECT_TRUE(gf_finishParametersSaves(std::chrono::seconds(10)).empty());
}

// A close while another program holds parameters.xml (one that lets others read it, and on Windows one
// that shares it with nobody): the quit returns at once, and the close tries for its limit, then names
// the window position it could not save and leaves the file as it was.
TEST_F(WindowPositionTest, ACloseWhileAnotherProgramHoldsTheFileNamesWhatItCouldNotSave) {
    std::vector<os::HeldFile::Sharing> holds{os::HeldFile::Sharing::readers};
#ifdef _WIN32
    holds.push_back(os::HeldFile::Sharing::none);
#endif
    for (const os::HeldFile::Sharing sharing : holds) {
        SCOPED_TRACE(sharing == os::HeldFile::Sharing::readers ? "others may read it" : "shared with nobody");
        gf_forgetPendingParametersSaves();
        writeParameters(withPosition(250, 300));
        os::HeldFile held(file(), sharing);
        if (!held.held()) GTEST_SKIP() << "no file here that the program may not replace";
        std::thread window([] { // the handing over holds for the thread that asks for it
            gf_handOverParameterSaves();
            EXPECT_EQ(gf_onStoreAndQuit({123, 456}), 0);
        });
        window.join();
        const std::vector<std::string> lost = gf_finishParametersSaves(std::chrono::milliseconds(500));
        held.release();
        for (const char* key : {"MAIN_WINDOW_X", "MAIN_WINDOW_Y"})
            EXPECT_NE(std::find(lost.begin(), lost.end(), key), lost.end()) << key;
        const std::string log = logText();
        const auto line = log.rfind("==> parameters.xml: settings not saved: ");
        ASSERT_NE(line, std::string::npos) << log;
        const std::string named = log.substr(line, log.find('\n', line) - line);
        EXPECT_NE(named.find("MAIN_WINDOW_X"), std::string::npos) << named;
        EXPECT_NE(named.find("MAIN_WINDOW_Y"), std::string::npos) << named;
        EXPECT_EQ(parametersFile(), withPosition(250, 300));
    }
}

TEST_F(WindowPositionTest, CloseButtonOnlyRequestsAStop) {
    gf_onCloseButton();
    EXPECT_TRUE(runControl.close);
    EXPECT_TRUE(runControl.stop);
    EXPECT_EQ(runControl.stopReason(), StopReason::UserClosedSim);
    EXPECT_EQ(shownMessages.back(), "Close window button clicked, closing Skyloom ...");
    EXPECT_FALSE(logHas("Close window button clicked"));
    EXPECT_TRUE(ui.posted().empty());

    // A close after another reason keeps that reason.
    runControl.reset();
    gf_requestStop(StopReason::ReaderError, 15);
    gf_onCloseButton();
    EXPECT_EQ(runControl.stopReason(), StopReason::ReaderError);
    EXPECT_TRUE(runControl.close);
}

// A window program has no console: a Log.txt that cannot be opened (here a folder has its name) is told
// in a message box and on the message line once the window is shown, with the folder and what to do.
TEST_F(RunTest, ALogThatCannotBeOpenedIsToldInTheWindow) {
    const fs::path log = root / "work" / "Log.txt";
    gf_resetLogForTests(); // closed, so that its name can be taken
    fs::remove(log);
    fs::create_directory(log);
    const std::string problem = gf_openLogOrSayWhy();
    EXPECT_NE(problem.find("Failed to write file Log.txt"), std::string::npos) << problem;
    EXPECT_NE(problem.find(path_to_utf8(root / "work")), std::string::npos) << problem;
    gf_tellStartProblems();
    std::vector<std::string> boxes;
    for (const auto& c : ui.calls())
        if (c.kind == RecordingUi::Kind::messageBox) boxes.push_back(c.text);
    EXPECT_EQ(boxes, std::vector<std::string>{problem});
    ASSERT_FALSE(shownMessages.empty());
    EXPECT_EQ(shownMessages.back(), problem);

    // Once it can be opened, nothing is told.
    fs::remove(log);
    gf_resetLogForTests();
    ui.clear();
    EXPECT_EQ(gf_openLogOrSayWhy(), "");
    gf_tellStartProblems();
    EXPECT_EQ(ui.count(RecordingUi::Kind::messageBox), 0u);
}

} // namespace
