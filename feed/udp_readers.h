#pragma once
// The two UDP readers: "Traffic Reader" (traffic datagrams, port 49005) and "QNH Reader" (QNH
// datagrams, port 49004). Each runs its own detached thread, receives into a buffer of its own and hands
// every datagram to its handler. The worker stops them through their stop flags, which the receive loop
// tests at least once a second. Here are their threads, the watchdog over both and the feed reset; the
// readers themselves are in feed/traffic_reader.h and feed/qnh_reader.h.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "feed/qnh_reader.h"
#include "feed/traffic_reader.h"

inline constexpr std::uint16_t trafficPort = 49005;
inline constexpr std::uint16_t qnhPort = 49004;

// The raised/lowered flags that keep the watchdog from repainting on every call.
extern std::atomic<bool> trafficFlowLatch;
extern std::atomic<bool> qnhFlowLatch;

// Thread bodies. Port 0 binds an ephemeral port (tests read it from the reader's boundPort).
void gf_trafficReaderThread(std::uint16_t port);
void gf_qnhReaderThread(std::uint16_t port);
// Start a reader's thread detached.
void gf_startTrafficReader(std::uint16_t port = trafficPort);
void gf_startQnhReader(std::uint16_t port = qnhPort);
// Sets both readers' stop flags.
void gf_stopReaders();
// Waits until both reader threads have ended, at most the timeout. True when they have.
bool gf_waitForReadersToEnd(std::chrono::milliseconds timeout);

// The no-data watchdog (worker thread): turns the readers' datagram counters into their statuses.
void gf_checkReaderActivity();

// The feed reset when RealTraffic connects or is lost: the traffic reader's feed time 0 and its
// callsign set emptied, both readers' stop flags cleared, both flow latches raised, the QNH reader's
// last QNH 1013 and its counters 0.
void gf_feedReset();
