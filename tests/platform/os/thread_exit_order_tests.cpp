// A thread's thread_local objects are destroyed before the thread's thread_local storage is freed. Under
// MinGW's threads the storage was freed first unless platform/os puts the C++ library's thread-exit key
// first (thread_exit_order_win32.cpp): a destructor then ran on freed memory, and a thread_local it read
// came back fresh, with its first value. The test is the same on every system.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Set by the thread before it ends; read back by the destructor below as the thread ends.
thread_local int lastWords = 0;
thread_local std::vector<std::string> filled;

std::atomic<int> wordsSeenAtExit{-1};
std::atomic<std::size_t> filledSeenAtExit{0};

struct ReadsAtExit {
    ~ReadsAtExit() {
        wordsSeenAtExit = lastWords;
        filledSeenAtExit = filled.size();
    }
};
thread_local ReadsAtExit readsAtExit;

TEST(ThreadExitOrder, AThreadsObjectsAreDestroyedBeforeItsStorageIsFreed) {
    // More than one thread: each one's end runs the keys' destructors again.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        wordsSeenAtExit = -1;
        filledSeenAtExit = 0;
        std::thread thread([round] {
            lastWords = 40 + round;
            for (int i = 0; i < 100; ++i)
                filled.push_back(std::string(64, static_cast<char>('a' + i % 26)));
            (void)&readsAtExit; // constructed here, destroyed as the thread ends
        });
        thread.join();
        EXPECT_EQ(wordsSeenAtExit.load(), 40 + round)
            << "the thread's storage was gone before its destructors ran";
        EXPECT_EQ(filledSeenAtExit.load(), 100u);
    }
}

} // namespace
