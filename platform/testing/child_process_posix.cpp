/*
 * Starts, reads from and reaps a child process on POSIX. start builds null-ended argv and
 * environment arrays, spawns with posix_spawn, and uses file actions to send standard output to a
 * pipe or a file. A positive pid marks a running child; a pidfd lets waitFor poll for the end with
 * a timeout, and wait reaps with waitpid and clears the pid. The pipe's read end outlives the
 * child, so output can still be read after it ended; the next start or the destructor closes it.
 */
#include "platform/testing/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
// glibc 2.36's header declares its functions without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace os {

namespace {

std::error_code lastError() {
    return {errno, std::system_category()};
}

// With no '=' find returns npos, so the whole text counts as the name.
std::string_view nameOf(std::string_view assignment) {
    return assignment.substr(0, assignment.find('='));
}

// The caller's environment with the additions (an added name replaces the caller's).
std::vector<std::string> environmentWith(const std::vector<std::string>& additions) {
    std::vector<std::string> result;
    // A caller entry is dropped when any addition has its name, and the additions follow it;
    // PATH=a, HOME=h with additions PATH=b, PATH=c gives HOME=h, PATH=c.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool replaced = false;
        for (const auto& a : additions)
            replaced = replaced || nameOf(a) == nameOf(entry);
        if (!replaced) result.emplace_back(entry);
    }
    for (std::size_t i = 0; i < additions.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < additions.size(); ++j)
            later = later || nameOf(additions[j]) == nameOf(additions[i]);
        // Only the last addition of each name is kept.
        if (!later) result.push_back(additions[i]);
    }
    return result;
}

std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const auto& t : texts)
        pointers.push_back(const_cast<char*>(t.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    // Resetting to -1 makes repeat calls harmless.
    fd = -1;
}

} // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    int exitFd = -1;   // pidfd: readable once the child has ended
    int outputFd = -1; // the read end of the child's standard output
};

ChildProcess::ChildProcess() : state_(std::make_unique<State>()) {}

ChildProcess::~ChildProcess() {
    // A moved-from object has no state and nothing to clean up.
    if (!state_) return;
    if (running()) {
        kill();
        wait();
    }
    closeIfOpen(state_->outputFd);
}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

std::error_code ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty() || argv.front().empty()) return std::make_error_code(std::errc::invalid_argument);
    if (running()) return std::make_error_code(std::errc::device_or_resource_busy);
    // Drops the pipe of the previous child before a new one starts.
    closeIfOpen(state_->outputFd);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (options.readOutput) {
        // Both ends are close-on-exec so neither leaks into any exec; the dup2 in the child gives
        // its standard output a copy without that flag. Standard error is left as the caller's.
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
            const auto error = lastError();
            ::posix_spawn_file_actions_destroy(&actions);
            return error;
        }
        ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    } else if (!options.outputFile.empty()) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.outputFile.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!options.workingFolder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    const auto arguments = pointersTo(argv);
    const auto environment = environmentWith(options.environment);
    const auto environmentPointers = pointersTo(environment);
    pid_t pid = -1;
    const int result =
        ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environmentPointers.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so the child holds the write side, and readOutput gets 0 once
    // the child's copy is closed.
    if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
    if (result != 0) {
        if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
        // posix_spawn returns the error number instead of setting errno.
        return {result, std::system_category()};
    }
    state_->pid = pid;
    state_->outputFd = pipeEnds[0];
    // If pidfd_open fails, exitFd is -1 and waitFor falls back to a blocking wait.
    state_->exitFd = ::pidfd_open(pid, 0);
    return {};
}

bool ChildProcess::running() const {
    // pid is positive only between a successful start and wait; kill leaves it as it is.
    return state_ && state_->pid > 0;
}

unsigned long ChildProcess::id() const {
    return running() ? static_cast<unsigned long>(state_->pid) : 0;
}

std::error_code ChildProcess::readOutput(std::span<char> into, std::size_t& got) {
    got = 0;
    if (state_->outputFd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    for (;;) {
        // read blocks until data or end of file, and is retried when a signal interrupts it.
        const auto n = ::read(state_->outputFd, into.data(), into.size());
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) return lastError();
    }
}

void ChildProcess::kill() {
    // Only sends the signal; the child stays unreaped, and running, until wait.
    if (running()) ::kill(state_->pid, SIGKILL);
}

ChildExit ChildProcess::wait() {
    if (!running()) return {};
    int status = 0;
    while (::waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state_->pid = -1;
    closeIfOpen(state_->exitFd);
    // Any terminating signal counts as killed, with code 0.
    if (WIFSIGNALED(status)) return {true, 0};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::optional<ChildExit> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    if (!running()) return ChildExit{};
    if (state_->exitFd >= 0) {
        pollfd ended{state_->exitFd, POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The time left is recomputed on each pass, so an interrupted poll does not extend the
            // deadline; a negative value is clamped to 0, since poll treats -1 as waiting for
            // ever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int n = ::poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (n > 0) break;
            if (n == 0) return std::nullopt;
            // On any other poll error the loop stops and wait blocks until the child ends.
            if (errno != EINTR) break;
        }
    }
    // Once the pidfd is readable the child has ended, so wait returns without blocking.
    return wait();
}

} // namespace os
