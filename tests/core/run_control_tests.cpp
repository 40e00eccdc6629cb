#include "core/run_control.h"

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

class RunControlTest : public WorkingFolderTest {};

TEST_F(RunControlTest, ReasonTexts) {
    const std::vector<std::string> texts{"NOT YET SET",  "SIM WAS CLOSED",  "NEW FLIGHT",
                                         "NEW SETTINGS", "USER CLOSED SIM", "SIMCONNECT ERROR",
                                         "READER ERROR", "SYSTEM ERROR",    "NEW VERSION"};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(gf_stopReasonText(static_cast<StopReason>(i)), texts[i]);
    EXPECT_EQ(gf_stopReasonText(static_cast<StopReason>(9)), "???");
    EXPECT_EQ(gf_stopReasonText(static_cast<StopReason>(-1)), "???");
}

TEST_F(RunControlTest, TheFirstReasonWins) {
    EXPECT_TRUE(gf_requestStop(StopReason::SimConnectError, 9));
    EXPECT_FALSE(gf_requestStop(StopReason::ReaderError, 15));
    EXPECT_TRUE(runControl.stop);
    EXPECT_FALSE(runControl.close);
    EXPECT_EQ(runControl.stopReason(), StopReason::SimConnectError);
    EXPECT_EQ(runControl.restartDelay, 9);

    // Closing the window still sets the close flag, but keeps the first reason and its delay.
    EXPECT_FALSE(gf_requestStop(StopReason::UserClosedSim, 0));
    EXPECT_TRUE(runControl.close);
    EXPECT_EQ(runControl.stopReason(), StopReason::SimConnectError);
    EXPECT_EQ(runControl.restartDelay, 9);

    runControl.reset();
    EXPECT_FALSE(runControl.stopping());
    EXPECT_EQ(runControl.stopReason(), StopReason::NotYetSet);
    EXPECT_EQ(runControl.restartDelay, 0);
}

TEST_F(RunControlTest, ClosingFirstBlocksLaterReasons) {
    EXPECT_TRUE(gf_requestStop(StopReason::UserClosedSim, 7));
    EXPECT_TRUE(runControl.stop && runControl.close);
    EXPECT_EQ(runControl.stopReason(), StopReason::UserClosedSim);
    EXPECT_EQ(runControl.restartDelay, 0); // the close request leaves the delay alone
    EXPECT_FALSE(gf_requestStop(StopReason::NewSettings, 3));
    EXPECT_EQ(runControl.stopReason(), StopReason::UserClosedSim);
    EXPECT_EQ(runControl.restartDelay, 0);

    // The worker's outermost handlers write their reason regardless.
    gf_forceStopReason(StopReason::SystemError);
    EXPECT_EQ(runControl.stopReason(), StopReason::SystemError);
}

TEST_F(RunControlTest, ConcurrentRequestsStoreExactlyOneReason) {
    for (int round = 0; round < 50; ++round) {
        runControl.reset();
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int r = 1; r <= 8; ++r) {
            threads.emplace_back([r, &winners] {
                if (gf_requestStop(static_cast<StopReason>(r), r * 10)) winners.fetch_add(1);
            });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(winners.load(), 1);
        const auto reason = static_cast<int>(runControl.stopReason());
        EXPECT_TRUE(reason >= 1 && reason <= 8);
        if (reason != 4) {
            EXPECT_EQ(runControl.restartDelay.load(), reason * 10);
        }
    }
}

// A reset that comes while a stop request of the old run is between its flags and its signal: the new
// run never gets a stopped token while its flags say it runs (a scan's wait on such a token would return
// at once, for ever).
TEST_F(RunControlTest, AResetDuringAStopRequestLeavesTheNewRunsTokenAsItsFlags) {
    std::atomic<bool> done{false};
    std::thread requester([&] {
        while (!done.load())
            gf_requestStop(StopReason::ReaderError, 0);
    });
    int stoppedWhileRunning = 0;
    for (int round = 0; round < 200000; ++round) {
        runControl.reset();
        // A stop that reached the token after this reset set the flags first.
        const bool tokenStopped = gf_runStopToken().stop_requested();
        if (tokenStopped && !runControl.stopping()) ++stoppedWhileRunning;
    }
    done = true;
    requester.join();
    runControl.reset();
    EXPECT_EQ(stoppedWhileRunning, 0);
}

// Threads asleep on the run's stop token (on one condition variable, as the scan's waits share theirs)
// all wake on every stop, round after round. A stop runs each waiter's wake-up on the requesting thread,
// and a waiter that wakes meanwhile waits at the end of its wait until its wake-up has run: a lost
// wake-up there leaves the waiter, and every thread behind its lock, asleep for good.
TEST_F(RunControlTest, EveryThreadAsleepOnTheStopTokenWakesOnEveryStop) {
    constexpr int waiters = 8;
    constexpr int rounds = 300;
    // Shared with the waiters, which a failed round leaves behind.
    struct Shared {
        std::mutex waitMutex;
        std::condition_variable_any wake; // the waits on the token
        std::mutex mutex;
        std::condition_variable changed; // the test's own hand-over of the rounds
        int round = -1;
        int asleep = 0;
        int woken = 0;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    std::vector<std::thread> threads;
    for (int w = 0; w < waiters; ++w) {
        threads.emplace_back([shared] {
            for (int seen = -1;;) {
                std::stop_token stop;
                {
                    std::unique_lock lock(shared->mutex);
                    shared->changed.wait(lock, [&] { return shared->done || shared->round != seen; });
                    if (shared->done) return;
                    seen = shared->round;
                    stop = gf_runStopToken();
                }
                std::unique_lock waitLock(shared->waitMutex);
                bool counted = false;
                // The condition is first asked once the wait is set to wake on the token.
                shared->wake.wait(waitLock, stop, [&] {
                    if (!counted) {
                        counted = true;
                        std::lock_guard lock(shared->mutex);
                        ++shared->asleep;
                        shared->changed.notify_all();
                    }
                    return false;
                });
                waitLock.unlock();
                std::lock_guard lock(shared->mutex);
                ++shared->woken;
                shared->changed.notify_all();
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        runControl.reset();
        std::unique_lock lock(shared->mutex);
        shared->round = round;
        shared->asleep = 0;
        shared->woken = 0;
        shared->changed.notify_all();
        shared->changed.wait(lock, [&] { return shared->asleep == waiters; });
        lock.unlock();
        gf_requestStop(StopReason::NewFlight, 0);
        lock.lock();
        if (!shared->changed.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return shared->woken == waiters; })) {
            // The sleepers cannot be joined: they stay behind, and the process's end takes them.
            for (auto& thread : threads)
                thread.detach();
            FAIL() << "round " << round << ": " << shared->woken << " of " << waiters
                   << " threads woke within 30 s of the stop";
        }
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->changed.notify_all();
    }
    for (auto& thread : threads)
        thread.join();
}

TEST_F(RunControlTest, DefaultStatusLineLogsOnlyWhenAskedAndNotStopping) {
    openLog();
    gf_showMessage("shown only", false);
    gf_showMessage("shown and logged", true);
    gf_showError("bad");
    runControl.stop = true;
    gf_showMessage("while stopping", true);
    gf_showError("while stopping");
    const auto log = logText();
    EXPECT_EQ(log.find("shown only"), std::string::npos);
    EXPECT_NE(log.find("\nshown and logged\n"), std::string::npos);
    EXPECT_NE(log.find("\nError bad\n"), std::string::npos);
    EXPECT_EQ(log.find("while stopping"), std::string::npos);

    std::string seen;
    gf_coreHooks().showMessage = [&](std::string_view text, bool) { seen = text; };
    gf_showMessage("to the window", false);
    EXPECT_EQ(seen, "to the window");
}

} // namespace
