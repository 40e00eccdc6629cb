/*
 * The test socket calls over POSIX sockets. Each failure turns errno into its Winsock code and
 * passes it to detail::fail, whose result is returned, so tests check the same codes on every
 * system.
 */
#include "platform/testing/socket.h"

#include <cerrno>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

int failWithErrno() {
    return detail::fail(winsockCodeOf(errno));
}

} // namespace

int startupCount() {
    return detail::startups().load();
}

int resolve(const std::string& host, const std::string& port, bool stream, Address& out) {
    return detail::resolveIpv4(host.c_str(), port, stream, false, out);
}

SocketHandle openTcpSocket() {
    return openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

int connectTo(SocketHandle s, const Address& address) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return failWithErrno();
    return 0;
}

int shutdownSocket(SocketHandle s) {
    if (::shutdown(s, SHUT_RDWR) != 0) return failWithErrno();
    return 0;
}

int setResetOnClose(SocketHandle s) {
    // Linger on with a time of 0 makes close drop unsent data and send a reset.
    const linger resetOnClose{1, 0};
    if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof resetOnClose) != 0)
        return failWithErrno();
    return 0;
}

int waitForAny(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        polled[i].fd = sockets[i].socket;
        polled[i].events =
            static_cast<short>((sockets[i].read ? POLLIN : 0) | (sockets[i].write ? POLLOUT : 0));
    }
    const int rc =
        ::poll(polled.data(), polled.size(), timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (rc < 0) {
        // An interrupting signal reads as a timeout: 0 sockets found.
        if (errno == EINTR) return 0;
        return failWithErrno();
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short found = polled[i].revents;
        // Hang-up, error and a closed descriptor count as readable, and error and a closed
        // descriptor as writable, so a waiter wakes and its next call reports what happened.
        sockets[i].readable = (found & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        sockets[i].writable = (found & (POLLOUT | POLLERR | POLLNVAL)) != 0;
    }
    // rc counts the entries with any event, including those found without being asked for.
    return rc;
}

long sendBytes(SocketHandle s, std::string_view bytes) {
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE; a send cut
        // short by a signal is tried again.
        const ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return failWithErrno();
    }
}

long sendTo(SocketHandle s, std::string_view bytes, const Address& to) {
    for (;;) {
        const ssize_t n = ::sendto(s, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return failWithErrno();
    }
}

} // namespace net
