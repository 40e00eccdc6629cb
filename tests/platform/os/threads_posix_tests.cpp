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
// for the body's end.
TEST(OsThreadsTest, AThreadRunsWithItsNameAndStack) {
    struct Case {
        const char* name;
        std::size_t stackBytes;
        const char* shown;
    };
    for (const Case& c : {Case{"flight-plans", 128 * 1024, "flight-plans"},
                          Case{"a-name-longer-than-fifteen", 0, "a-name-longer-t"}}) {
        SCOPED_TRACE(c.name);
        Seen seen;
        os::NamedThread thread;
        ASSERT_TRUE(thread.start(c.name, c.stackBytes, [&] { seen = lf_seenByTheThread(); }));
        EXPECT_TRUE(thread.running());
        thread.join();
        EXPECT_FALSE(thread.running());
        EXPECT_EQ(seen.name, c.shown);
        if (c.stackBytes != 0)
            EXPECT_EQ(seen.stackBytes, c.stackBytes);
        else
            EXPECT_GT(seen.stackBytes, 128u * 1024);
    }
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
