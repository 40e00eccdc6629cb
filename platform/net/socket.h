#pragma once
// Sockets shaped like the Winsock calls the program was written against: Winsock itself on Windows,
// POSIX sockets elsewhere. The calls that only the tests and tools make are in platform/testing/socket.h.
// Every call that fails returns -1 (or invalidSocket) and leaves a Winsock error code for lastError(): on
// Windows the code WSAGetLastError gave, on POSIX the errno value mapped to its Winsock counterpart
// (EADDRINUSE -> 10048, ...), so that log lines and error texts read the same on every platform. Sends never
// raise SIGPIPE.

#include <atomic>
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

SocketHandle openSocket(int family, int type, int protocol);
SocketHandle openUdpSocket();
int closeSocket(SocketHandle s);

int setBlocking(SocketHandle s, bool blocking);
// The address may be bound again at once after its socket closed, but never by a second socket while
// one holds it (Windows: SO_EXCLUSIVEADDRUSE, since its SO_REUSEADDR lets another socket take a bound
// port; POSIX: SO_REUSEADDR).
int setReuseAddress(SocketHandle s, bool on);
int setNoDelay(SocketHandle s, bool on);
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

// Waits until the socket can be read (or a listening socket has a connection waiting); a negative
// timeout waits for ever. 1 readable, 0 timed out, -1 failure.
int waitReadable(SocketHandle s, std::chrono::milliseconds timeout);

// One recv / recvfrom (the sender is not taken). Bytes received, 0 at the peer's orderly close, -1.
long receive(SocketHandle s, char* buffer, std::size_t length);
long receiveFrom(SocketHandle s, char* buffer, std::size_t length);
// One send that does not wait for room in the socket's buffer: bytes sent (fewer than given when the
// buffer filled up), or -1 (10035 when there was no room at all).
long sendBytesNow(SocketHandle s, std::string_view bytes);

// The port the socket is bound to (0 when it cannot be found).
std::uint16_t localPort(SocketHandle s);

// What the socket calls of the tests and tools (platform/testing/socket.h) share with this layer.
namespace detail {
// Makes `winsockCode` the calling thread's lastError(); returns -1.
int fail(int winsockCode);
// The startups not yet cleaned up, over all threads.
std::atomic<int>& startups();
// getaddrinfo for an IPv4 address of host (null: any interface, with `passive`) and port, stream (TCP)
// or datagram (UDP). 0 or a Winsock code, which lastError() gives too.
int resolveIpv4(const char* host, const std::string& port, bool stream, bool passive, Address& out);
} // namespace detail

} // namespace net
