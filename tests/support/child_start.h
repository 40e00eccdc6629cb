#pragma once
// Starting a child process from a test. Under a loaded Wine a process start now and then fails with
// "Internal error" though nothing is wrong with the program or its arguments; the same start a moment
// later succeeds. A test that needs the child retries a few times, and says so in its output, so that
// the test does not fail on the host's hiccup; a start that keeps failing is still a failure.

#include "platform/testing/child_process.h"

#include <chrono>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testing_support {

// Starts `child`; up to `tries` attempts, each failed one logged with its reason. Returns the last
// attempt's error (none when the child runs).
inline std::error_code startChild(os::ChildProcess& child, const std::vector<std::string>& argv,
                                  const os::ChildProcess::Options& options, int tries = 5) {
    std::error_code error;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        error = child.start(argv, options);
        if (!error) return error;
        std::cout << "[child start] attempt " << attempt << " of " << tries << " to start "
                  << (argv.empty() ? std::string("(nothing)") : argv.front())
                  << " failed: " << error.message() << std::endl;
        if (attempt < tries) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    }
    return error;
}

} // namespace testing_support
