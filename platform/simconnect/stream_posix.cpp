/*
 * POSIX side of the stream. streamConnect tries each resolved address with a non-blocking connect
 * bounded by poll, then makes the socket blocking with a send timeout, so a waiting send ends
 * after a few seconds. Receives stay non-blocking per call through MSG_DONTWAIT. Every send and
 * receive retries on EINTR.
 */
#include "platform/simconnect/stream.h"

#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace skyloom::simconnect {

namespace {

// The bound applies to each address tried, so several addresses can together take longer.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kSendTimeoutSeconds = 5;

} // namespace

StreamHandle streamConnect(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return kNoStream;
    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        // Non-blocking here so that connect returns EINPROGRESS and poll can bound the wait.
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) continue;
        int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
        // Any other failure leaves rc nonzero: the socket is closed and the next address is tried.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = -1;
            if (poll(&p, 1, kConnectTimeoutMs) == 1) {
                int error = 0;
                socklen_t len = sizeof error;
                // Writability only says the attempt ended; SO_ERROR tells success from refusal.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) rc = 0;
            }
        }
        if (rc == 0) break;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0) return kNoStream;
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // sends block; receives ask for MSG_DONTWAIT
    const int one = 1;
    // Small requests go out at once instead of being held back by Nagle's algorithm.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A peer that stops reading for this long counts as lost, so that no sender blocks for ever.
    timeval sendLimit{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    return fd;
}

long streamSend(StreamHandle s, const char* data, std::size_t size, bool wait) {
    for (;;) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE rather than raise SIGPIPE.
        const ssize_t n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT));
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // With `wait`, EAGAIN means SO_SNDTIMEO ran out, so it is reported as kStreamFailed.
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return kStreamWouldBlock;
        return kStreamFailed;
    }
}

long streamReceiveNow(StreamHandle s, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(static_cast<int>(s), buffer, size, MSG_DONTWAIT);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return kStreamWouldBlock;
        return kStreamFailed;
    }
}

bool streamWaitReadable(StreamHandle s, long ms) {
    pollfd p{static_cast<int>(s), POLLIN, 0};
    const int rc = poll(&p, 1, static_cast<int>(ms));
    // An interrupted wait counts as readable: the caller receives, finds nothing and waits again.
    return rc != 0;
}

// The descriptor stays open until streamClose; this only wakes and fails blocked operations.
void streamShutdown(StreamHandle s) {
    ::shutdown(static_cast<int>(s), SHUT_RDWR);
}

void streamClose(StreamHandle s) {
    ::close(static_cast<int>(s));
}

} // namespace skyloom::simconnect
