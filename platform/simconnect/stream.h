// The byte stream under the stand-in transport: one TCP connection, POSIX sockets or Winsock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace skyloom::simconnect {

using StreamHandle = std::intptr_t;
inline constexpr StreamHandle kNoStream = -1;

// Connects to host:port within a few seconds; kNoStream when nothing answers.
StreamHandle streamConnect(const std::string& host, std::uint16_t port);

// Results of the sends and receives below.
inline constexpr long kStreamWouldBlock = -2; // nothing could be moved without waiting
inline constexpr long kStreamFailed = -1;     // the connection is broken or stuck

// Sends bytes. With `wait` it waits for room in the socket, up to a few seconds after which the peer
// counts as lost (kStreamFailed); without it, it sends what fits at once (kStreamWouldBlock when nothing
// did). Bytes sent otherwise.
long streamSend(StreamHandle s, const char* data, std::size_t size, bool wait);
// Receives what has arrived without waiting: bytes received, 0 at the peer's close, kStreamWouldBlock
// when nothing is there, kStreamFailed.
long streamReceiveNow(StreamHandle s, char* buffer, std::size_t size);
// Waits until something can be received (bytes, the peer's close or an error) or `ms` milliseconds
// have passed: true when something can be received.
bool streamWaitReadable(StreamHandle s, long ms);
// Ends both directions (a sender or receiver blocked on the stream returns).
void streamShutdown(StreamHandle s);
void streamClose(StreamHandle s);

} // namespace skyloom::simconnect
