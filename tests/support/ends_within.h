#pragma once
// Waiting in tests for work on a thread that the test cannot take back when the code under test hangs.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <source_location>
#include <string_view>

#include <gtest/gtest.h>

namespace testing_support {

// Returns once `ended` is ready. When it is not ready within `limit`, the failure (at the caller's line)
// says that `what` did not end and the test program ends at once (exit code 1): the thread still runs the
// code under test, and whatever waits for it next (the future's destructor, the thread pool's stop, the end
// of the process) would hang the suite until its time limit instead of failing this test.
template <typename T>
void waitForEndOrQuit(const std::future<T>& ended, std::chrono::seconds limit, std::string_view what,
                      std::source_location caller = std::source_location::current()) {
    if (ended.wait_for(limit) == std::future_status::ready) return;
    ADD_FAILURE_AT(caller.file_name(), static_cast<int>(caller.line()))
        << what << " did not end within " << limit.count()
        << " s; the test program ends here, since the thread that runs it cannot be taken back";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

} // namespace testing_support
