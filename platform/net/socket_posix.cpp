/*
 * Implements the Winsock-shaped socket layer on POSIX. Every failing call turns errno into a
 * Winsock code with winsockCodeOf and stores it in a thread-local slot that lastError reads, then
 * returns -1. Calls that a signal can interrupt with EINTR (accept, recv, recvfrom, send) are
 * retried in loops. Descriptors are opened close-on-exec and sends pass MSG_NOSIGNAL. startup and
 * cleanup only keep the shared counter, since POSIX sockets need no setup. Name resolution copies
 * the first getaddrinfo result into an opaque Address.
 */
#include "platform/net/socket.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#ifdef __linux__
#include <linux/sock_diag.h>
#endif
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace net {

namespace {

// Guarantees that the memcpy in resolveWith cannot overrun Address::storage, because ai_addrlen
// never exceeds sockaddr_storage.
static_assert(sizeof(Address::storage) >= sizeof(sockaddr_storage));

// Per thread, so one thread's failure cannot overwrite the code another thread is about to read.
thread_local int tl_lastError = 0;

// Must run straight after the failing call, before anything else can change errno.
int failWithErrno() {
    return detail::fail(winsockCodeOf(errno));
}

int setIntOption(SocketHandle s, int level, int option, int value) {
    if (::setsockopt(s, level, option, &value, sizeof value) != 0) return failWithErrno();
    return 0;
}

// Unlike the other calls, this returns the Winsock code itself rather than -1, and leaves `out`
// untouched on failure.
int resolveWith(const char* host, const std::string& port, const addrinfo& hints, Address& out) {
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host, port.c_str(), &hints, &list);
    if (rc != 0) {
        // EAI_SYSTEM means the reason is in errno; the other EAI values have their own mapping.
        const int code = rc == EAI_SYSTEM ? winsockCodeOf(errno) : winsockCodeOfAddrInfoError(rc);
        tl_lastError = code;
        return code;
    }
    // Reset first so the bytes past ai_addrlen are zero and no field keeps an older address's
    // value.
    out = Address{};
    // Only the first result is used; the rest of the list is freed unread.
    std::memcpy(&out.storage, list->ai_addr, list->ai_addrlen);
    out.length = list->ai_addrlen;
    out.family = list->ai_family;
    out.type = list->ai_socktype;
    out.protocol = list->ai_protocol;
    ::freeaddrinfo(list);
    return 0;
}

} // namespace

// Several errno values can share one code (EACCES and EPERM both give 10013). An unlisted value
// keeps its identity: errno 300 becomes 20300.
int winsockCodeOf(int e) {
    switch (e) {
    case 0:
        return 0;
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
    case ENFILE:
        return 10024;
    // On systems where EAGAIN equals EWOULDBLOCK, this case covers both, which is how a receive
    // timeout reaches 10035.
    case EWOULDBLOCK:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
    case EPIPE:
        return 10054;
    case ENOBUFS:
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    case ENOTEMPTY:
        return 10066;
    case EUSERS:
        return 10068;
    case EDQUOT:
        return 10069;
    case ESTALE:
        return 10070;
    case EREMOTE:
        return 10071;
    default:
        return 20000 + e;
    }
}

// Unknown getaddrinfo failures read as wsaNoRecovery rather than keeping their own number.
int winsockCodeOfAddrInfoError(int eai) {
    switch (eai) {
    case 0:
        return 0;
    case EAI_NONAME:
        return wsaHostNotFound;
    case EAI_AGAIN:
        return wsaTryAgain;
    case EAI_FAIL:
        return wsaNoRecovery;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return wsaNoData;
#endif
    case EAI_SERVICE:
        return wsaTypeNotFound;
    case EAI_FAMILY:
        return 10047;
    case EAI_SOCKTYPE:
        return 10044;
    case EAI_MEMORY:
        return wsaNotEnoughMemory;
    case EAI_BADFLAGS:
        return 10022;
    default:
        return wsaNoRecovery;
    }
}

int lastError() {
    return tl_lastError;
}

// Returns -1 so that callers can write `return detail::fail(code);`.
int detail::fail(int winsockCode) {
    tl_lastError = winsockCode;
    return -1;
}

// A function-local static, created on first use and shared by all threads and by the test calls.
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
    detail::startups().fetch_add(1);
    return 0;
}

void cleanup() {
    std::atomic<int>& startups = detail::startups();
    // The loop decrements only while the count is positive, so an extra cleanup leaves 0 instead
    // of going negative. compare_exchange_weak reloads n on any failure, spurious ones included.
    int n = startups.load();
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
}

int resolvePassiveTcp(const std::string& port, Address& out) {
    return detail::resolveIpv4(nullptr, port, true, true, out);
}

SocketHandle openSocket(int family, int type, int protocol) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into started programs. failWithErrno's -1
    // equals invalidSocket here.
    const int s = ::socket(family, type | SOCK_CLOEXEC, protocol);
    if (s < 0) return failWithErrno();
    return s;
}

SocketHandle openUdpSocket() {
    return openSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}

int closeSocket(SocketHandle s) {
    if (::close(s) != 0) return failWithErrno();
    return 0;
}

int setBlocking(SocketHandle s, bool blocking) {
    // Read-modify-write, so status flags other than O_NONBLOCK survive.
    const int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return failWithErrno();
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(s, F_SETFL, wanted) != 0) return failWithErrno();
    return 0;
}

int setReuseAddress(SocketHandle s, bool on) {
    return setIntOption(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}
int setNoDelay(SocketHandle s, bool on) {
    return setIntOption(s, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int setReceiveBuffer(SocketHandle s, int bytes) {
    // Reads back what the system granted. Linux doubles the value set, so asking for 262144 reads
    // back 524288 and is halved to 262144.
    const auto granted = [s]() -> int {
        int value = 0;
        socklen_t size = sizeof value;
        if (::getsockopt(s, SOL_SOCKET, SO_RCVBUF, &value, &size) != 0) return failWithErrno();
#ifdef __linux__
        value /= 2; // Linux reports the room it keeps for its own bookkeeping as well
#endif
        return value;
    };
    // A plain SO_RCVBUF request above the system limit is silently capped, not refused; the
    // read-back shows the cap.
    if (setIntOption(s, SOL_SOCKET, SO_RCVBUF, bytes) != 0) return -1;
    int result = granted();
#ifdef SO_RCVBUFFORCE
    // Beyond the system's limit only with the right to; without it the first answer stands.
    if (result >= 0 && result < bytes &&
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        result = granted();
#endif
    return result;
}

int setReceiveTimeout(SocketHandle s, std::chrono::milliseconds timeout) {
    timeval limit{};
    // 1500 ms gives tv_sec 1 and tv_usec 500000. A zero timeout gives a zero timeval, which means
    // no limit.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return failWithErrno();
    return 0;
}

long droppedDatagrams(SocketHandle s) {
#ifdef SO_MEMINFO
    std::uint32_t counts[SK_MEMINFO_VARS]{};
    socklen_t size = sizeof counts;
    if (::getsockopt(s, SOL_SOCKET, SO_MEMINFO, counts, &size) != 0) return failWithErrno();
    // Guards against a kernel that fills fewer counters than the drop index needs; this -1 sets no
    // lastError.
    if (size < (SK_MEMINFO_DROPS + 1) * sizeof(std::uint32_t)) return -1;
    return static_cast<long>(counts[SK_MEMINFO_DROPS]);
#else
    (void)s;
    return -1;
#endif
}

int bindTo(SocketHandle s, const Address& address) {
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0)
        return failWithErrno();
    return 0;
}

int bindIpv4(SocketHandle s, bool loopbackOnly, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Port and address must be in network byte order; with port 0 the system picks one.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(loopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return failWithErrno();
    return 0;
}

int listenOn(SocketHandle s) {
    if (::listen(s, SOMAXCONN) != 0) return failWithErrno();
    return 0;
}

SocketHandle acceptClient(SocketHandle listening) {
    for (;;) {
        // Peer address not taken; the accepted socket gets close-on-exec like every other socket
        // here.
        const int c = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) return c;
        if (errno != EINTR) return failWithErrno();
    }
}

int waitReadable(SocketHandle s, std::chrono::milliseconds timeout) {
    pollfd p{};
    p.fd = s;
    p.events = POLLIN;
    // Any negative timeout becomes poll's -1, which waits without limit.
    const int rc = ::poll(&p, 1, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
    if (rc < 0) {
        // An interrupted wait returns 0 as if it had timed out, and is not retried, so the caller
        // may see 0 before the timeout.
        if (errno == EINTR) return 0;
        return failWithErrno();
    }
    if (rc == 0) return 0;
    // Only an invalid descriptor fails here, with EBADF's code 10009.
    if (p.revents & POLLNVAL) {
        tl_lastError = winsockCodeOf(EBADF);
        return -1;
    }
    return 1; // readable, or an error/hang-up that the next receive reports
}

long receive(SocketHandle s, char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t n = ::recv(s, buffer, length, 0);
        // 0 means an orderly close by the peer, or a zero-length request.
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return failWithErrno();
    }
}

long receiveFrom(SocketHandle s, char* buffer, std::size_t length) {
    for (;;) {
        // MSG_TRUNC reports a datagram's full length even when it did not fit the buffer.
        const ssize_t n = ::recvfrom(s, buffer, length, MSG_TRUNC, nullptr, nullptr);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return failWithErrno();
    }
}

namespace {

long sendWithFlags(SocketHandle s, std::string_view bytes, int flags) {
    for (;;) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, mapped to 10054, instead of
        // raising SIGPIPE.
        const ssize_t n = ::send(s, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return failWithErrno();
    }
}

} // namespace

long sendBytesNow(SocketHandle s, std::string_view bytes) {
    // MSG_DONTWAIT makes this single call non-blocking whatever the socket's mode. A full buffer
    // gives EWOULDBLOCK, that is 10035.
    return sendWithFlags(s, bytes, MSG_DONTWAIT);
}

std::uint16_t localPort(SocketHandle s) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    // A getsockname failure still records lastError, but the caller only sees port 0.
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        failWithErrno();
        return 0;
    }
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&a)->sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&a)->sin6_port);
    // Families other than IPv4 and IPv6 have no port to report.
    return 0;
}

} // namespace net
