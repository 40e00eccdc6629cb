#pragma once
// The socket calls that only the tests, the stand-ins and the tools make, beside the program's own
// (platform/net/socket.h): the same conventions (Winsock error codes through net::lastError(), sends
// that never raise SIGPIPE).

#include "platform/net/socket.h"

#include <chrono>
#include <span>
#include <string>
#include <string_view>

namespace net {

// Startups not yet cleaned up, over all threads.
int startupCount();

// getaddrinfo for an IPv4 address of host (name or dotted quad) and port, stream (TCP) or datagram
// (UDP). 0 or a Winsock code.
int resolve(const std::string& host, const std::string& port, bool stream, Address& out);

SocketHandle openTcpSocket();

int connectTo(SocketHandle s, const Address& address);

// Ends both directions of a connected socket: a receive that waits on it on another thread returns (0,
// the end of the connection), later sends fail. The socket stays open until closeSocket.
int shutdownSocket(SocketHandle s);

// The socket's close resets the connection at once (SO_LINGER on with no time) instead of ending it in
// order: the peer sees a reset.
int setResetOnClose(SocketHandle s);

// One socket of waitForAny: what to wait for and, once the call returns, what was found.
struct SocketWait {
    SocketHandle socket = invalidSocket;
    bool read = false;  // wait until it can be read (a listening socket: until a connection waits)
    bool write = false; // wait until a send would take bytes
    // Found: it can be read, or the peer closed or failed (the next receive says which).
    bool readable = false;
    bool writable = false; // found: a send would take bytes, or fail at once
};

// Waits until one of the sockets is ready as asked or the timeout passes (negative: no limit); the
// found flags are set on every entry. The number of sockets found ready, 0 when the time passed (or the
// wait was interrupted), -1 on failure.
int waitForAny(std::span<SocketWait> sockets, std::chrono::milliseconds timeout);

// One send of the bytes; bytes sent or -1. The peer's close gives -1 (10054), never a signal.
long sendBytes(SocketHandle s, std::string_view bytes);

long sendTo(SocketHandle s, std::string_view bytes, const Address& to);

} // namespace net
