#include "platform/os/threads.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

struct Seen {
    std::string name;
    std::size_t stackBytes = 0;
};

Seen lf_seenByTheThread() {
    Seen seen;
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &seen.stackBytes);
        pthread_attr_destroy(&attr);
    }
    return seen;
}

// The thread runs under its name (cut to what the system keeps) with the stack it asked for; join waits
// for the body's end. A sanitizer's runtime may add room for its own data to a small stack, so the stack
// asked for is a floor, and it stays below the system's default that a thread without one gets.
TEST(OsThreadsTest, AThreadRunsWithItsNameAndStack) {
    const auto run = [](const char* name, std::size_t stackBytes) {
        Seen seen;
        os::NamedThread thread;
        EXPECT_TRUE(thread.start(name, stackBytes, [&] { seen = lf_seenByTheThread(); }));
        EXPECT_TRUE(thread.running());
        thread.join();
        EXPECT_FALSE(thread.running());
        return seen;
    };
    const Seen byDefault = run("a-name-longer-than-fifteen", 0);
    EXPECT_EQ(byDefault.name, "a-name-longer-t");
    const Seen small = run("flight-plans", 128 * 1024);
    EXPECT_EQ(small.name, "flight-plans");
    EXPECT_GE(small.stackBytes, 128u * 1024);
    EXPECT_LT(small.stackBytes, byDefault.stackBytes);
}

// The calling thread's own name.
TEST(OsThreadsTest, TheCallingThreadNamesItself) {
    std::string seen;
    os::NamedThread thread;
    ASSERT_TRUE(thread.start("first", 0, [&] {
        os::setCurrentThreadName("renamed-by-itself");
        seen = lf_seenByTheThread().name;
    }));
    thread.join();
    EXPECT_EQ(seen, "renamed-by-itse");
}

} // namespace
