#include "core/parallel.h"
#include "core/scan_tasks.h"
#include "core/thread_pool.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// A gate that jobs wait at until the test opens it.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool waitForWaiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waiting_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// Every index is called once, whatever the number of threads; the first exception comes back to the
// caller and the loop passes over the indices it has not started.
TEST(ParallelForTest, CallsEveryIndexOnceAndPassesTheFirstExceptionOn) {
    gf_setScanTaskLimit(4);
    for (const std::size_t threads : {1u, 3u, 16u}) {
        std::vector<std::atomic<int>> calls(1000);
        gf_forEachOnThreads(calls.size(), threads, 1, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < calls.size(); ++i)
            ASSERT_EQ(calls[i].load(), 1) << i << " with " << threads << " threads";
    }
    std::atomic<int> after{0};
    EXPECT_THROW(gf_forEachOnThreads(100000, 4, 1,
                                     [&](std::size_t i) {
                                         if (i == 10) throw std::runtime_error("bad file");
                                         if (i > 50000) ++after;
                                     }),
                 std::runtime_error);
    EXPECT_LT(after.load(), 50000);
}

// A loop started while every thread of the pool is held (tasks on a stalled disk) still ends: the caller
// does the work itself.
TEST(ParallelForTest, EndsWhileEveryPoolThreadIsHeld) {
    gf_setScanTaskLimit(2);
    // Shared with the held jobs, which leave after the test.
    auto gate = std::make_shared<Gate>();
    const int held = 3; // the limit and the walk's thread
    for (int i = 0; i < held; ++i)
        gf_runOnPool([gate] { gate->pass(); });
    ASSERT_TRUE(gate->waitForWaiting(held));
    std::atomic<int> sum{0};
    gf_forEachOnThreads(100, 8, 1, [&](std::size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum.load(), 4950);
    gate->open();
}

// A stop waits for the running jobs at most its wait: a job held by a stalled disk is left behind, the
// queued jobs are dropped, and a later job starts the pool again. The held thread ends once released.
TEST(ThreadPoolTest, AStopLeavesAHeldJobBehindAndThePoolStartsAgain) {
    gf_setScanTaskLimit(1);
    ASSERT_TRUE(gf_stopThreadPool(std::chrono::seconds(60)));
    Gate gate;
    gf_runOnPool([&gate] { gate.pass(); });
    gf_runOnPool([&gate] { gate.pass(); });
    ASSERT_TRUE(gate.waitForWaiting(2));
    std::atomic<bool> dropped{true};
    gf_runOnPool([&dropped] { dropped = false; }); // queued behind the two held jobs
    EXPECT_FALSE(gf_stopThreadPool(std::chrono::milliseconds(20)));
    std::promise<int> ran;
    gf_runOnPool([&ran] { ran.set_value(7); });
    auto result = ran.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(result.get(), 7);
    gate.open();
    EXPECT_TRUE(gf_stopThreadPool(std::chrono::seconds(60)));
    EXPECT_EQ(gf_poolThreads(), 0u);
    EXPECT_TRUE(dropped.load());
    gf_resetScanTasks();
}

} // namespace
