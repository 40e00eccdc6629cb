#pragma once
// A child process that the caller starts, reads from, waits for and may kill (the tests' programs and
// stand-ins). The program itself starts others only through spawnDetached (shell.h).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace os {

// How a child ended: killed (by kill() or, on POSIX, by any signal), or with its exit code.
struct ChildExit {
    bool killed = false;
    int code = 0;
    friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

class ChildProcess {
public:
    struct Options {
        // The child's current folder; empty: the caller's.
        std::filesystem::path workingFolder;
        // The child's standard output and error go into this file (created or truncated); empty: the
        // caller's, unless readOutput.
        std::filesystem::path outputFile;
        // The child's standard output comes through a pipe, for readOutput().
        bool readOutput = false;
        // Variables added to the caller's environment ("NAME=value"; a name the caller has is replaced,
        // and of two additions of one name the later one counts).
        std::vector<std::string> environment;
    };

    ChildProcess();
    // A child still running is killed and waited for.
    ~ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path to the program, not looked up in PATH) with the arguments, no shell in
    // between. Fails when a child of this object runs already.
    std::error_code start(const std::vector<std::string>& argv, const Options& options);
    std::error_code start(const std::vector<std::string>& argv) { return start(argv, Options{}); }
    // Started and not yet waited for.
    bool running() const;
    // The system's id of the child.
    unsigned long id() const;

    // Reads what the child wrote to its standard output (Options::readOutput), waiting until there is
    // something; `got` 0 once the child has closed it (it ended).
    std::error_code readOutput(std::span<char> into, std::size_t& got);

    // Ends the child at once (SIGKILL, TerminateProcess); it cannot clean up. Nothing when none runs or
    // it has ended already.
    void kill();
    // Waits until the child has ended and frees what is left of it.
    ChildExit wait();
    // wait() for at most `timeout`; nothing when it still runs then.
    std::optional<ChildExit> waitFor(std::chrono::milliseconds timeout);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace os
