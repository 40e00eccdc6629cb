#include "platform/net/socket.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace net {

namespace {

static_assert(sizeof(Address::storage) >= sizeof(sockaddr_storage));
static_assert(sizeof(SocketHandle) == sizeof(SOCKET));

thread_local int tl_lastError = 0;

// The receive timeouts set on sockets. Winsock keeps them too (SO_RCVTIMEO), but Wine's blocking recv
// does not honour it: receive waits for readability with the timeout first, so that a silent peer ends
// the wait on either system.
std::mutex timeoutMutex;
std::unordered_map<SocketHandle, DWORD> receiveTimeouts;

DWORD receiveTimeoutOf(SocketHandle s) {
    std::lock_guard lock(timeoutMutex);
    const auto it = receiveTimeouts.find(s);
    return it == receiveTimeouts.end() ? 0 : it->second;
}

SOCKET native(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

int fail() {
    return detail::fail(::WSAGetLastError());
}

int setIntOption(SocketHandle s, int level, int option, int value) {
    if (::setsockopt(native(s), level, option, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        return fail();
    return 0;
}

void ensureWinsock();

int resolveWith(const char* host, const std::string& port, const addrinfo& hints, Address& out) {
    ensureWinsock();
    addrinfo* list = nullptr;
    // getaddrinfo returns the Winsock code itself (WSAHOST_NOT_FOUND, WSATYPE_NOT_FOUND, ...).
    const int rc = ::getaddrinfo(host, port.c_str(), &hints, &list);
    if (rc != 0) {
        tl_lastError = rc;
        return rc;
    }
    out = Address{};
    std::memcpy(out.storage, list->ai_addr, list->ai_addrlen);
    out.length = static_cast<int>(list->ai_addrlen);
    out.family = list->ai_family;
    out.type = list->ai_socktype;
    out.protocol = list->ai_protocol;
    ::freeaddrinfo(list);
    return 0;
}

// Winsock for the process: the program's threads call startup and cleanup around their socket use, as
// WSAStartup and WSACleanup are meant to be called; this one reference, taken before the first socket
// or name lookup and kept for the life of the process, lets code that has no such call (the stand-ins
// run in a test process, test helpers) use sockets too, and keeps one thread's cleanup from ending
// Winsock under another thread's open sockets.
void ensureWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

int clampedLength(std::size_t length) {
    return length > 0x7fffffff ? 0x7fffffff : static_cast<int>(length);
}

} // namespace

int lastError() {
    return tl_lastError;
}

int detail::fail(int winsockCode) {
    tl_lastError = winsockCode;
    return -1;
}

std::atomic<int>& detail::startups() {
    static std::atomic<int> startups{0};
    return startups;
}

int detail::resolveIpv4(const char* host, const std::string& port, bool stream, bool passive, Address& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = stream ? SOCK_STREAM : SOCK_DGRAM;
    hints.ai_protocol = stream ? IPPROTO_TCP : IPPROTO_UDP;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    return resolveWith(host, port, hints, out);
}

int startup() {
    WSADATA data{};
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        tl_lastError = rc;
        return rc;
    }
    detail::startups().fetch_add(1);
    return 0;
}

void cleanup() {
    std::atomic<int>& startups = detail::startups();
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n > 0) ::WSACleanup();
}

int resolvePassiveTcp(const std::string& port, Address& out) {
    return detail::resolveIpv4(nullptr, port, true, true, out);
}

SocketHandle openSocket(int family, int type, int protocol) {
    ensureWinsock();
    // Not inherited by the programs this process starts.
    const SOCKET s = ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        fail();
        return invalidSocket;
    }
    return static_cast<SocketHandle>(s);
}

SocketHandle openUdpSocket() {
    return openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}

int closeSocket(SocketHandle s) {
    {
        std::lock_guard lock(timeoutMutex);
        receiveTimeouts.erase(s);
    }
    if (::closesocket(native(s)) != 0) return fail();
    return 0;
}

int setBlocking(SocketHandle s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    if (::ioctlsocket(native(s), FIONBIO, &nonBlocking) != 0) return fail();
    return 0;
}

int setReuseAddress(SocketHandle s, bool on) {
    // Windows' SO_REUSEADDR would let a second socket bind a port that one already holds (and take its
    // traffic); an exclusive address keeps a held port an error (10048), as on POSIX. A closed
    // listener's port can be bound again at once either way.
    return setIntOption(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, on ? 1 : 0);
}

int setNoDelay(SocketHandle s, bool on) {
    return setIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int setReceiveBuffer(SocketHandle s, int bytes) {
    if (setIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes) != 0) return -1;
    int value = 0;
    int size = sizeof value;
    if (::getsockopt(native(s), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &size) != 0)
        return fail();
    return value;
}

int setReceiveTimeout(SocketHandle s, std::chrono::milliseconds timeout) {
    // Winsock takes the timeout as a DWORD of milliseconds (not a timeval).
    const DWORD limit = timeout.count() <= 0 ? 0 : static_cast<DWORD>(timeout.count());
    if (::setsockopt(native(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                     sizeof limit) != 0)
        return fail();
    std::lock_guard lock(timeoutMutex);
    if (limit == 0)
        receiveTimeouts.erase(s);
    else
        receiveTimeouts[s] = limit;
    return 0;
}

long droppedDatagrams(SocketHandle /*s*/) {
    return -1;
}

int bindTo(SocketHandle s, const Address& address) {
    if (::bind(native(s), reinterpret_cast<const sockaddr*>(address.storage), address.length) != 0)
        return fail();
    return 0;
}

int bindIpv4(SocketHandle s, bool loopbackOnly, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(native(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return fail();
    return 0;
}

int listenOn(SocketHandle s) {
    if (::listen(native(s), SOMAXCONN) != 0) return fail();
    return 0;
}

SocketHandle acceptClient(SocketHandle listening) {
    const SOCKET c = ::accept(native(listening), nullptr, nullptr);
    if (c == INVALID_SOCKET) {
        fail();
        return invalidSocket;
    }
    // An accepted socket takes the listener's blocking mode; the link's client sockets block.
    u_long nonBlocking = 0;
    ::ioctlsocket(c, FIONBIO, &nonBlocking);
    return static_cast<SocketHandle>(c);
}

int waitReadable(SocketHandle s, std::chrono::milliseconds timeout) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(s), &readable);
    timeval limit{};
    limit.tv_sec = static_cast<long>(timeout.count() / 1000);
    limit.tv_usec = static_cast<long>(timeout.count() % 1000 * 1000);
    const int rc = ::select(0, &readable, nullptr, nullptr, timeout.count() < 0 ? nullptr : &limit);
    if (rc == SOCKET_ERROR) return fail();
    return rc == 0 ? 0 : 1; // readable, or an error/close that the next receive reports
}

namespace {

// False (the error set) when the socket's receive timeout passes with nothing to read.
bool waitForReceive(SocketHandle s) {
    if (const DWORD limit = receiveTimeoutOf(s); limit != 0) {
        const int ready = waitReadable(s, std::chrono::milliseconds(limit));
        if (ready < 0) return false;
        if (ready == 0) {
            tl_lastError = wsaWouldBlock;
            return false;
        }
    }
    return true;
}

} // namespace

long receive(SocketHandle s, char* buffer, std::size_t length) {
    if (!waitForReceive(s)) return -1;
    const int n = ::recv(native(s), buffer, clampedLength(length), 0);
    if (n == SOCKET_ERROR) {
        fail();
        // The receive timeout gives WSAETIMEDOUT here; callers wait for wsaWouldBlock as on POSIX.
        if (tl_lastError == WSAETIMEDOUT) tl_lastError = wsaWouldBlock;
        return -1;
    }
    return n;
}

long receiveFrom(SocketHandle s, char* buffer, std::size_t length) {
    if (!waitForReceive(s)) return -1;
    const int n = ::recvfrom(native(s), buffer, clampedLength(length), 0, nullptr, nullptr);
    if (n != SOCKET_ERROR) return n;
    fail();
    // A datagram larger than the buffer: Winsock fills the buffer and reports WSAEMSGSIZE. The caller
    // must see the overrun as a length beyond its buffer, as POSIX's MSG_TRUNC reports it.
    if (tl_lastError == WSAEMSGSIZE) return static_cast<long>(length) + 1;
    return -1;
}

long sendBytesNow(SocketHandle s, std::string_view bytes) {
    // Winsock has no per-call "do not wait": the socket is non-blocking for this one send.
    u_long nonBlocking = 1;
    if (::ioctlsocket(native(s), FIONBIO, &nonBlocking) != 0) return fail();
    const int n = ::send(native(s), bytes.data(), clampedLength(bytes.size()), 0);
    const int code = n == SOCKET_ERROR ? ::WSAGetLastError() : 0;
    nonBlocking = 0;
    ::ioctlsocket(native(s), FIONBIO, &nonBlocking);
    if (n == SOCKET_ERROR) {
        tl_lastError = code;
        return -1;
    }
    return n;
}

std::uint16_t localPort(SocketHandle s) {
    sockaddr_storage a{};
    int len = sizeof a;
    if (::getsockname(native(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        fail();
        return 0;
    }
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
    return 0;
}

} // namespace net
