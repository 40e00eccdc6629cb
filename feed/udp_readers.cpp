/*
 * Runs each UDP reader on a detached thread, keeps a running flag per reader where a waiter can
 * see it change, and turns datagram counts into the readers' statuses. A start call raises the
 * flag before the thread exists. The thread body sets up and binds the socket, shows the statuses,
 * runs the receive loop and lowers the flag as its last step, whether it ends normally or by an
 * exception. gf_stopReaders only sets the stop flags, and gf_waitForReadersToEnd waits on the
 * condition variable that every flag change notifies.
 */
#include "feed/udp_readers.h"

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "feed/feed_state.h"
#include "platform/os/threads.h"

// Raised at start because the bound callback has already shown the statuses as flowing, so the
// first watchdog call that sees new datagrams does not repaint.
std::atomic<bool> trafficFlowLatch{true};
std::atomic<bool> qnhFlowLatch{true};

namespace {

std::mutex g_runningMutex;
std::condition_variable g_runningChanged;

void lf_setRunning(UdpReader& reader, bool running) {
    // Notified under the lock: a waiter that sees the end may let the process exit at once.
    std::lock_guard lock(g_runningMutex);
    // Stored under the same mutex the wait's predicate is checked under, so a change cannot fall
    // between that check and the wait.
    reader.running.store(running);
    g_runningChanged.notify_all();
}

void lf_repaintCounts() {
    gf_feedHooks().repaintCounts();
}

void lf_logReaderConnected(std::string_view name) {
    gf_logContinuation(fmt::format("{} connected", name));
}
void lf_logReaderDisconnected(std::string_view name) {
    gf_logContinuation(fmt::format("{} disconnected", name));
}

// The common body of both reader threads; onBound shows the statuses once the socket is bound.
template <typename OnBound> void lf_readerThread(UdpReader& reader, std::uint16_t port, OnBound onBound) {
    // Named as in the table of threads, so that the system's tools tell the readers apart.
    os::setCurrentThreadName(reader.name);
    // Raised again so that a thread body called directly, not through a start call, is still
    // counted as running.
    lf_setRunning(reader, true);
    try {
        reader.startWinsock();
        reader.createSocket();
        reader.bindPort(port);
        onBound();
        lf_logReaderConnected(reader.name);
        reader.receiveLoop();
        // receiveLoop has already closed the socket; this call still ends the socket use that
        // startWinsock began.
        reader.closeSocket();
        gf_logContinuation(fmt::format("{}: {} datagrams received, {} dropped by the system", reader.name,
                                       reader.receivedOnSocket(), reader.systemDrops.load()));
    } catch (const std::exception& e) {
        reader.closeSocket();
        gf_feedHooks().reportThreadError(reader.name, e.what());
    } catch (...) {
        reader.closeSocket();
        gf_feedHooks().reportThreadError(reader.name, "Unknown exception");
    }
    lf_logReaderDisconnected(reader.name);
    // Lowered only after the disconnect line, so a waiter that lets the process exit finds this
    // reader's logging done.
    lf_setRunning(reader, false);
}

// One reader's part of the watchdog.
void lf_checkOne(UdpReader& reader, std::atomic<std::int32_t>& status, std::atomic<bool>& latch) {
    const std::int32_t count = reader.datagramCount.load();
    // Keeps this count for the next call. Example: 120 and then 120 again shows no data and lowers
    // the latch, and each further quiet call repaints again; a count of 150 next raises the latch
    // and shows flowing; 180 after that changes nothing.
    const std::int32_t seen = reader.counterSeen.exchange(count);
    if (count == seen) {
        status.store(readerNoData);
        lf_repaintCounts();
        latch.store(false);
    } else if (!latch.load()) {
        latch.store(true);
        status.store(readerFlowing);
        lf_repaintCounts();
    }
}

} // namespace

void gf_trafficReaderThread(std::uint16_t port) {
    trafficReader.resetStackDrops();
    lf_readerThread(trafficReader, port, [] {
        feedStatus.trafficStatus.store(readerFlowing);
        lf_repaintCounts();
        feedStatus.qnhStatus.store(readerFlowing);
        lf_repaintCounts();
    });
}

void gf_qnhReaderThread(std::uint16_t port) {
    lf_readerThread(qnhReader, port, [] {
        feedStatus.qnhStatus.store(readerFlowing);
        lf_repaintCounts();
    });
}

void gf_startTrafficReader(std::uint16_t port) {
    // Raised before the thread starts, so a wait called right after the start does not find the
    // reader already ended.
    lf_setRunning(trafficReader, true);
    std::thread(gf_trafficReaderThread, port).detach();
}

void gf_startQnhReader(std::uint16_t port) {
    lf_setRunning(qnhReader, true);
    std::thread(gf_qnhReaderThread, port).detach();
}

void gf_stopReaders() {
    qnhReader.stopFlag.store(true);
    trafficReader.stopFlag.store(true);
}

bool gf_waitForReadersToEnd(std::chrono::milliseconds timeout) {
    std::unique_lock lock(g_runningMutex);
    return g_runningChanged.wait_for(
        lock, timeout, [] { return !trafficReader.running.load() && !qnhReader.running.load(); });
}

void gf_checkReaderActivity() {
    // While not connected, neither the statuses nor counterSeen change.
    if (!feedStatus.realTrafficConnected.load()) return;
    lf_checkOne(qnhReader, feedStatus.qnhStatus, qnhFlowLatch);
    lf_checkOne(trafficReader, feedStatus.trafficStatus, trafficFlowLatch);
}

void gf_feedReset() {
    trafficReader.feedTimestamp.store(0.0);
    trafficReader.clearCallsigns();
    trafficReader.stopFlag.store(false);
    qnhReader.stopFlag.store(false);
    trafficFlowLatch.store(true);
    qnhFlowLatch.store(true);
    qnhReader.lastQnh.store(1013);
    // The count and the seen count are zeroed together, so the watchdog's next call shows no data
    // unless a datagram arrives first.
    qnhReader.datagramCount.store(0);
    qnhReader.counterSeen.store(0);
}
