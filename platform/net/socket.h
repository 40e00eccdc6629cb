#pragma once
// Sockets shaped like the Winsock calls the program was written against: Winsock itself on Windows,
// POSIX sockets elsewhere. Every call that fails returns -1 (or invalidSocket) and leaves a Winsock
// error code for lastError(): on Windows the code WSAGetLastError gave, on POSIX the errno value mapped
// to its Winsock counterpart (EADDRINUSE -> 10048, ...), so that log lines and error texts read the
// same on every platform. Sends never raise SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace net {

#ifdef _WIN32
using SocketHandle = std::uintptr_t; // Winsock's SOCKET
inline constexpr SocketHandle invalidSocket = ~SocketHandle{0};
#else
using SocketHandle = int;
inline constexpr SocketHandle invalidSocket = -1;
#endif

// Winsock's codes for the errors this layer reports beyond the errno mapping.
inline constexpr int wsaNotEnoughMemory = 8;
inline constexpr int wsaWouldBlock = 10035;
inline constexpr int wsaHostNotFound = 11001;
inline constexpr int wsaTryAgain = 11002;
inline constexpr int wsaNoRecovery = 11003;
inline constexpr int wsaNoData = 11004;
inline constexpr int wsaTypeNotFound = 10109;

#ifndef _WIN32
// The Winsock code of an errno value. 0 stays 0; a value without a Winsock counterpart becomes
// 20000 + errno, a number outside Winsock's ranges that still tells which errno it was.
int winsockCodeOf(int errnoValue);
// The Winsock code of a getaddrinfo result (EAI_NONAME -> 11001, EAI_SERVICE -> 10109, ...).
int winsockCodeOfAddrInfoError(int eaiValue);
#endif

// The Winsock code of the calling thread's last failed call in this layer (0 when none failed yet).
int lastError();

// Start and end of socket use on a thread, as WSAStartup (version 2.2) and WSACleanup: on POSIX
// nothing to set up, but the calls are counted on every platform so that a missing cleanup shows.
// startup returns 0 or WSAStartup's result.
int startup();
void cleanup();
// Startups not yet cleaned up, over all threads.
int startupCount();

// One resolved address with the socket parameters that go with it. The bytes are the system's socket
// address (a sockaddr_storage's room), kept opaque so that this header needs no system header.
struct Address {
    alignas(8) unsigned char storage[128]{};
    int length = 0;
    int family = 0;
    int type = 0;
    int protocol = 0;
};

// getaddrinfo for a passive IPv4 TCP address (any interface) on the port text. 0 or a Winsock code.
int resolvePassiveTcp(const std::string& port, Address& out);
// getaddrinfo for an IPv4 address of host (name or dotted quad) and port, stream (TCP) or datagram
// (UDP). 0 or a Winsock code.
int resolve(const std::string& host, const std::string& port, bool stream, Address& out);

SocketHandle openSocket(int family, int type, int protocol);
SocketHandle openTcpSocket();
SocketHandle openUdpSocket();
int closeSocket(SocketHandle s);
// Ends both directions of a connected socket: a receive that waits on it on another thread returns (0,
// the end of the connection), later sends fail. The socket stays open until closeSocket.
int shutdownSocket(SocketHandle s);

int setBlocking(SocketHandle s, bool blocking);
// The address may be bound again at once after its socket closed, but never by a second socket while
// one holds it (Windows: SO_EXCLUSIVEADDRUSE, since its SO_REUSEADDR lets another socket take a bound
// port; POSIX: SO_REUSEADDR).
int setReuseAddress(SocketHandle s, bool on);
int setNoDelay(SocketHandle s, bool on);
// The socket's close resets the connection at once (SO_LINGER on with no time) instead of ending it in
// order: the peer sees a reset.
int setResetOnClose(SocketHandle s);
// Asks for a receive buffer of the size (beyond the system's usual limit where the process may). The
// size the system granted in bytes, or -1.
int setReceiveBuffer(SocketHandle s, int bytes);
// A receive on the socket waits at most the timeout and then fails with wsaWouldBlock (0: for ever).
int setReceiveTimeout(SocketHandle s, std::chrono::milliseconds timeout);
// How many datagrams the system has dropped on the socket for want of room since it was made (Linux:
// SO_MEMINFO), or -1 where the system does not count them (Windows).
long droppedDatagrams(SocketHandle s);

int bindTo(SocketHandle s, const Address& address);
// IPv4: 127.0.0.1 when loopbackOnly, else any address. Port 0 lets the system choose (see localPort).
int bindIpv4(SocketHandle s, bool loopbackOnly, std::uint16_t port);
// Listen with the system's largest backlog.
int listenOn(SocketHandle s);
SocketHandle acceptClient(SocketHandle listening);
int connectTo(SocketHandle s, const Address& address);

// Waits until the socket can be read (or a listening socket has a connection waiting); a negative
// timeout waits for ever. 1 readable, 0 timed out, -1 failure.
int waitReadable(SocketHandle s, std::chrono::milliseconds timeout);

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

// One recv / recvfrom (the sender is not taken). Bytes received, 0 at the peer's orderly close, -1.
long receive(SocketHandle s, char* buffer, std::size_t length);
long receiveFrom(SocketHandle s, char* buffer, std::size_t length);
// One send of the bytes; bytes sent or -1. The peer's close gives -1 (10054), never a signal.
long sendBytes(SocketHandle s, std::string_view bytes);
// One send that does not wait for room in the socket's buffer: bytes sent (fewer than given when the
// buffer filled up), or -1 (10035 when there was no room at all).
long sendBytesNow(SocketHandle s, std::string_view bytes);
long sendTo(SocketHandle s, std::string_view bytes, const Address& to);

// The port the socket is bound to (0 when it cannot be found).
std::uint16_t localPort(SocketHandle s);

} // namespace net
