#pragma once
// What an ordinary user sees where the tests run as root (who reads and writes every file): the body
// runs in a child process that has given up root for the "nobody" account, and its text comes back
// through a pipe. Not root: the body runs in the test itself. POSIX only.

#ifndef _WIN32

#include <functional>
#include <string>

#include <fmt/format.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

inline std::string runAsNobody(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const std::string text = body();
        const bool written =
            ::write(pipeEnds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fmt::format("child failed: {}", status);
    return text;
}

} // namespace testing_support

#endif
