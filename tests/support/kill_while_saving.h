#pragma once
// Crash safety of the program's saves: a child process saves in a loop, writing one byte to its
// standard output after each finished save; the test lets it finish a few saves and kills it somewhere
// within the next one, then checks what the child left on disk.

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "tests/support/child_start.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

namespace testing_support {

// A delay in microseconds before the kill.
using KillDelay = std::uint32_t;

// Runs `program argument`, waits for `saves` finished saves, kills the child `delayMicroseconds`
// later and reaps it.
inline ::testing::AssertionResult killSaveLoopAfter(const std::string& program, const std::string& argument,
                                                    std::size_t saves, KillDelay delayMicroseconds) {
    os::ChildProcess child;
    os::ChildProcess::Options options;
    options.readOutput = true;
    if (const auto error = startChild(child, {program, argument}, options))
        return ::testing::AssertionFailure() << "no child process: " << error.message();
    char progress[8];
    std::size_t seen = 0;
    while (seen < saves) {
        std::size_t got = 0;
        const auto error =
            child.readOutput(std::span(progress, std::min(saves - seen, sizeof progress)), got);
        if (error || got == 0) {
            child.kill();
            const auto exit = child.wait();
            return ::testing::AssertionFailure()
                   << "the save loop ended early (exit code " << exit.code << ")";
        }
        seen += got;
    }
    // The kill comes at a moment within the next save, not after an event: the moment is the point.
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
    child.kill();
    if (!child.wait().killed) return ::testing::AssertionFailure() << "the save loop was not killed";
    return ::testing::AssertionSuccess();
}

// Waits for 1 + round % 5 finished saves and kills the child at a moment that varies with the round.
inline ::testing::AssertionResult killSaveLoopMidway(const std::string& program, const std::string& argument,
                                                     int round) {
    return killSaveLoopAfter(program, argument, 1 + static_cast<std::size_t>(round % 5),
                             static_cast<KillDelay>((round * 211) % 2500));
}

// Waits for 1 to 6 finished saves and kills the child at a random moment within the next few
// milliseconds, drawn from `engine`.
inline ::testing::AssertionResult killSaveLoopAtRandom(const std::string& program,
                                                       const std::string& argument, std::mt19937& engine) {
    const auto saves = std::uniform_int_distribution<std::size_t>(1, 6)(engine);
    const auto delay = std::uniform_int_distribution<KillDelay>(0, 6000)(engine);
    return killSaveLoopAfter(program, argument, saves, delay);
}

} // namespace testing_support
