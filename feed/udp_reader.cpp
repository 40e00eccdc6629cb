/*
 * The generic UDP receive side of a feed. Winsock is started, a socket made and bound
 * (startWinsock, createSocket, bindPort), then receiveLoop reads datagrams until the stop flag is
 * set and hands each accepted one to the subclass through onDatagram, with data_ viewing into
 * buffer_. Between datagrams it does its bookkeeping: held-back log summaries, the system's drop
 * count for the socket and the subclass's onBookkeeping. On the way out it logs whatever is still
 * held back, closes the socket and calls onStopped. logLimited and logSummaries share one throttle
 * under throttleMutex_.
 */
#include "feed/udp_reader.h"

#include <stdexcept>

#include <fmt/format.h>

#include "core/log.h"
#include "core/run_control.h"
#include "feed/feed_state.h"
#include "feed/winsock_errors.h"

UdpReader::~UdpReader() {
    if (socket_ != net::invalidSocket) net::closeSocket(socket_);
}

// winsockStarted_ is set only after a successful startup, so closeSocket calls cleanup only for a
// startup that took place.
void UdpReader::startWinsock() {
    if (const int rc = net::startup(); rc != 0)
        throw std::runtime_error(fmt::format("WSA startup error: {}", rc));
    winsockStarted_ = true;
}

void UdpReader::createSocket() {
    socket_ = net::openUdpSocket();
    if (socket_ == net::invalidSocket)
        throw std::runtime_error(
            fmt::format("failed to create the socket, error: {}", gf_winsockErrorText(net::lastError())));
    const int granted = net::setReceiveBuffer(socket_, receiveBufferBytes);
    // granted may be below what was asked, or negative if the call failed; bufferSizeLogged_
    // limits this to one log line however many sockets are made.
    if (granted < receiveBufferBytes && !bufferSizeLogged_) {
        bufferSizeLogged_ = true;
        if (granted < 0) {
            gf_log(fmt::format("{}: the receive buffer could not be set: {}", name,
                               gf_winsockErrorText(net::lastError())));
        } else {
            gf_log(fmt::format("{}: receive buffer of {} KiB granted, {} KiB asked for", name, granted / 1024,
                               receiveBufferBytes / 1024));
        }
    }
    // This timeout bounds each blocking receive in receiveLoop, so the stop flag is looked at even
    // when no datagram comes.
    net::setReceiveTimeout(socket_, stopCheckPeriod);
    // The system counts the drops of each socket from 0.
    systemDrops.store(0);
    // The report state starts over with the new socket's count, so drops counted for an earlier
    // socket are not compared with the new one.
    dropsLogged_ = 0;
    dropsLoggedAt_.reset();
    received_ = 0;
}

void UdpReader::bindPort(std::uint16_t port) {
    if (net::bindIpv4(socket_, realTrafficLocal.load(), port) != 0)
        throw std::runtime_error(
            fmt::format("bind to stream socket failed, error: {}", gf_winsockErrorText(net::lastError())));
    // The port is read back from the socket, so a port argument of 0 publishes the port the system
    // chose.
    boundPort.store(net::localPort(socket_));
}

void UdpReader::closeSocket() {
    // Calling this again only stores 0 again, because socket_ and winsockStarted_ are reset here.
    if (socket_ != net::invalidSocket) net::closeSocket(socket_);
    socket_ = net::invalidSocket;
    boundPort.store(0);
    if (winsockStarted_) net::cleanup();
    winsockStarted_ = false;
}

void UdpReader::receiveLoop() {
    if (!stopFlag.load()) {
        // Read once per loop: while it is false, takeDatagram passes on a datagram only if it
        // differs from the one before.
        const bool keepAll = realTrafficLocal.load();
        std::uint32_t sinceBookkeeping = 0;
        // One blocking receive per datagram, which itself waits at most a second (createSocket sets the
        // limit), so that the stop flag is still looked at while nothing comes.
        do {
            const long n = net::receiveFrom(socket_, buffer_.data(), maxDatagram);
            if (n >= 0) {
                takeDatagram(static_cast<std::size_t>(n), keepAll);
            } else if (net::lastError() != net::wsaWouldBlock) {
                throw std::runtime_error(
                    fmt::format("receive error: {}", gf_winsockErrorText(net::lastError())));
            }
            // The bookkeeping reads the clock and asks the system for its drop count: after a quiet
            // second and every so many datagrams, not for each one. A summary or drop count held back
            // within its minute is logged once the minute is over.
            if (n < 0 || ++sinceBookkeeping == bookkeepingDatagrams) {
                sinceBookkeeping = 0;
                logSummaries();
                readSystemDrops();
                if (systemDrops.load() != dropsLogged_) noteDrops(systemDrops.load());
                onBookkeeping(false);
            }
        } while (!stopFlag.load());
    }
    // all=true logs every summary still held back; resetting dropsLoggedAt_ lifts noteDrops'
    // period limit, so the final drop count is logged even if one was logged less than
    // dropLogPeriod ago.
    logSummaries(true);
    readSystemDrops();
    if (systemDrops.load() != dropsLogged_) {
        dropsLoggedAt_.reset();
        noteDrops(systemDrops.load());
    }
    onBookkeeping(true);
    if (socket_ != net::invalidSocket) net::closeSocket(socket_);
    socket_ = net::invalidSocket;
    boundPort.store(0);
    onStopped();
}

void UdpReader::readSystemDrops() {
    if (socket_ == net::invalidSocket) return;
    // A negative result means the query failed, and the last stored count stays.
    if (const long dropped = net::droppedDatagrams(socket_); dropped >= 0)
        systemDrops.store(static_cast<std::uint32_t>(dropped));
}

void UdpReader::takeDatagram(std::size_t length, bool keepAll) {
    // A datagram that fills the whole maxDatagram is taken as cut off and is dropped; its log line
    // is left out while the program is stopping.
    if (length >= maxDatagram) {
        if (!runControl.stopping())
            logLimited("buffer overrun", fmt::format("buffer overrun: {} bytes", length));
        return;
    }
    if (length == 0) return;
    // buffer_ holds a NUL-terminated copy, and data_ spans only the length bytes before the
    // terminator.
    buffer_[length] = '\0';
    data_ = std::string_view(buffer_.data(), length);
    datagramCount.fetch_add(1);
    ++received_;
    // For example, the same datagram received twice in a row is counted twice in datagramCount and
    // received_, but onDatagram runs only for the first.
    if (keepAll) {
        onDatagram();
    } else if (data_ != previous_) {
        previous_.assign(data_);
        onDatagram();
    }
}

void UdpReader::noteDrops(std::uint32_t dropped) {
    systemDrops.store(dropped);
    // The count is always stored, but logged only when it changed and dropLogPeriod has passed
    // since the last log; a count held back is logged at a later bookkeeping, because receiveLoop
    // calls here again while systemDrops differs from dropsLogged_.
    if (dropped == dropsLogged_) return;
    const auto now = logClock();
    if (dropsLoggedAt_ && now - *dropsLoggedAt_ < dropLogPeriod) return;
    dropsLoggedAt_ = now;
    dropsLogged_ = dropped;
    gf_log(fmt::format("{}: {} datagrams dropped by the system so far, its receive buffer was full", name,
                       dropped));
}

void UdpReader::logLimited(std::string_view kind, std::string_view line, bool asError) {
    std::lock_guard lock(throttleMutex_);
    const auto now = logClock();
    // Summaries that are due are logged first, so they come before the new line; a line that admit
    // refuses is not logged.
    for (const std::string& summary : throttle_.summaries(name, now))
        gf_log(summary);
    if (!throttle_.admit(kind, now)) return;
    if (asError) {
        gf_logError(line);
    } else {
        gf_log(line);
    }
}

void UdpReader::resetLogStateForTests() {
    std::lock_guard lock(throttleMutex_);
    throttle_.clear();
    // Puts back the real clock and the wanted buffer size, so that one test's settings do not
    // carry over into the next.
    logClock = [] { return LogThrottle::Clock::now(); };
    receiveBufferBytes = wantedReceiveBuffer;
    bufferSizeLogged_ = false;
    systemDrops.store(0);
    dropsLogged_ = 0;
    dropsLoggedAt_.reset();
}

void UdpReader::logSummaries(bool all) {
    std::lock_guard lock(throttleMutex_);
    for (const std::string& summary : throttle_.summaries(name, logClock(), all))
        gf_log(summary);
}
