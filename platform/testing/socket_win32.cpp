/*
 * The same calls over Winsock, where the error codes are already Winsock's, so WSAGetLastError
 * goes straight to detail::fail. SocketHandle is cast to SOCKET at each call, and lengths are cut
 * down to what the int-sized Winsock parameters can hold.
 */
#include "platform/testing/socket.h"

#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace net {

namespace {

SOCKET native(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

int fail() {
    return detail::fail(::WSAGetLastError());
}

int clampedLength(std::size_t length) {
    // send and sendto take an int length, so anything above 0x7fffffff is cut down to it: a 3 GiB
    // view is sent only in part, and the count returned tells how much went.
    return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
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
    if (::connect(native(s), reinterpret_cast<const sockaddr*>(address.storage), address.length) != 0)
        return fail();
    return 0;
}

int shutdownSocket(SocketHandle s) {
    if (::shutdown(native(s), SD_BOTH) != 0) return fail();
    return 0;
}

int setResetOnClose(SocketHandle s) {
    const linger resetOnClose{1, 0};
    // Winsock's setsockopt takes its value as char bytes; linger on with 0 seconds makes
    // closesocket reset the connection.
    if (::setsockopt(native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&resetOnClose),
                     sizeof resetOnClose) != 0)
        return fail();
    return 0;
}

int waitForAny(std::span<SocketWait> sockets, std::chrono::milliseconds timeout) {
    std::vector<WSAPOLLFD> polled(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        polled[i].fd = native(sockets[i].socket);
        // WSAPoll refuses the priority-band bits: only the normal-data ones are asked for.
        polled[i].events =
            static_cast<SHORT>((sockets[i].read ? POLLRDNORM : 0) | (sockets[i].write ? POLLWRNORM : 0));
    }
    const int rc = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()),
                             timeout.count() < 0 ? -1 : static_cast<INT>(timeout.count()));
    // WSAPoll has no interrupted case to pass off as a timeout, so SOCKET_ERROR is always a
    // failure.
    if (rc == SOCKET_ERROR) return fail();
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const SHORT found = polled[i].revents;
        // Hang-up, error and an invalid socket count as readable, and error and an invalid socket
        // as writable, so a waiter wakes and its next call says what went wrong.
        sockets[i].readable = (found & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
        sockets[i].writable = (found & (POLLWRNORM | POLLERR | POLLNVAL)) != 0;
    }
    return rc;
}

long sendBytes(SocketHandle s, std::string_view bytes) {
    // No flag is needed against SIGPIPE, which Windows does not raise; this is a single send, not
    // retried.
    const int n = ::send(native(s), bytes.data(), clampedLength(bytes.size()), 0);
    if (n == SOCKET_ERROR) return fail();
    return n;
}

long sendTo(SocketHandle s, std::string_view bytes, const Address& to) {
    const int n = ::sendto(native(s), bytes.data(), clampedLength(bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(to.storage), to.length);
    if (n == SOCKET_ERROR) return fail();
    return n;
}

} // namespace net
