/*
 * Checks that a NamedThread refuses a second start while its body still runs, and that its
 * destructor joins that thread before the scope ends.
 */
#include "platform/os/threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

namespace {

// A thread that runs is not started twice; the destructor joins it.
TEST(OsThreadsTest, ARunningThreadIsNotStartedAgainAndIsJoinedAtTheEnd) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    std::atomic<int> ended{0};
    {
        os::NamedThread thread;
        ASSERT_TRUE(thread.start("waiter", 0, [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return release; });
            ++ended;
        }));
        bool secondRan = false;
        // The first body is still blocked on the condition variable here, so this start must fail
        // without running its body.
        EXPECT_FALSE(thread.start("second", 0, [&] { secondRan = true; }));
        EXPECT_FALSE(secondRan);
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
    }
    EXPECT_EQ(ended.load(), 1);
}

} // namespace
