// Winsock: the socket stays non-blocking; a send that must wait waits for room with select.
#include "platform/simconnect/stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace skyloom::simconnect {

namespace {

constexpr long kConnectTimeoutMs = 3000;
constexpr long kSendTimeoutMs = 5000;

bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Waits until the socket can be written or the time is up.
bool waitWritable(SOCKET s, long ms) {
    fd_set write{};
    FD_ZERO(&write);
    FD_SET(s, &write);
    fd_set error{};
    FD_ZERO(&error);
    FD_SET(s, &error);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    return select(0, nullptr, &write, &error, &limit) == 1 && FD_ISSET(s, &write);
}

} // namespace

bool streamWaitReadable(StreamHandle s, long ms) {
    const auto sock = static_cast<SOCKET>(s);
    fd_set read{};
    FD_ZERO(&read);
    FD_SET(sock, &read);
    fd_set error{};
    FD_ZERO(&error);
    FD_SET(sock, &error);
    timeval limit{ms / 1000, (ms % 1000) * 1000};
    // A failed wait counts as readable: the caller's receive says what went wrong.
    return select(0, &read, nullptr, &error, &limit) != 0;
}

StreamHandle streamConnect(const std::string& host, std::uint16_t port) {
    if (!startWinsock()) return kNoStream;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0) return kNoStream;
    SOCKET found = INVALID_SOCKET;
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (s == INVALID_SOCKET) continue;
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int rc = connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen));
        if (rc != 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            rc = -1;
            if (waitWritable(s, kConnectTimeoutMs)) {
                int error = 0;
                int len = sizeof error;
                if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) == 0 &&
                    error == 0)
                    rc = 0;
            }
        }
        if (rc == 0) {
            found = s;
            break;
        }
        closesocket(s);
    }
    freeaddrinfo(list);
    if (found == INVALID_SOCKET) return kNoStream;
    const BOOL one = TRUE;
    setsockopt(found, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return static_cast<StreamHandle>(found);
}

long streamSend(StreamHandle s, const char* data, std::size_t size, bool wait) {
    const auto sock = static_cast<SOCKET>(s);
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    for (;;) {
        const int n = ::send(sock, data, chunk, 0);
        if (n != SOCKET_ERROR) return n;
        if (WSAGetLastError() != WSAEWOULDBLOCK) return kStreamFailed;
        if (!wait) return kStreamWouldBlock;
        // A peer that stops reading for this long counts as lost, so that no sender blocks for ever.
        if (!waitWritable(sock, kSendTimeoutMs)) return kStreamFailed;
    }
}

long streamReceiveNow(StreamHandle s, char* buffer, std::size_t size) {
    const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    const int n = ::recv(static_cast<SOCKET>(s), buffer, chunk, 0);
    if (n != SOCKET_ERROR) return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? kStreamWouldBlock : kStreamFailed;
}

void streamShutdown(StreamHandle s) {
    ::shutdown(static_cast<SOCKET>(s), SD_BOTH);
}

void streamClose(StreamHandle s) {
    ::closesocket(static_cast<SOCKET>(s));
}

} // namespace skyloom::simconnect
