/*
 * Runs the worker's TCP link with a local RealTraffic and keeps the feed status in step with it.
 * startServer opens the listening socket. gf_awaitRTConnection then waits for a client, sends the
 * version request and passes the reply from receive to lf_processRTVersion, which sets
 * rtProfessional and the "RT" text. After that, gf_sendUserState and gf_sendSimTime send one line
 * per call. A failed send closes the client, and lf_realTrafficLost takes the live traffic out and
 * resets the feed; a later gf_sendUserState takes a waiting reconnection without a new handshake.
 * The global realTrafficLink and feedStatus are the state these share; the reset functions at the
 * end put both back.
 */
#include "feed/rt_link.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/hooks.h"
#include "core/log.h"
#include "core/outside_text.h"
#include "core/run_control.h"
#include "core/settings.h"
#include "core/timeutil.h"
#include "core/units.h"
#include "core/version.h"
#include "feed/udp_readers.h"
#include "feed/winsock_errors.h"

RealTrafficLink realTrafficLink;

namespace {

using namespace std::chrono_literals;

// receive gives up on a reply that reaches this size, so a usable reply is at most 16383 bytes.
constexpr std::size_t replyBufferSize = 16384;
// How long the version reply may take.
constexpr int replyWaitSeconds = 10;

void lf_repaintCounts() {
    gf_feedHooks().repaintCounts();
}

// The shortest text that reads back as the same double, as "{}" writes it in the standard library's
// formatting (450000 for 450000, 1e+05 for 100000).
std::string lf_shortest(double value) {
    // to_chars without a format writes the shortest round-trip form; 64 bytes hold any double
    // written that way.
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

void lf_processRTVersion(std::string_view reply) {
    auto& link = realTrafficLink;
    // An empty reply comes from a timeout with nothing read, a receive failure or a stop; the
    // status text keeps whatever it held.
    if (reply.empty()) {
        gf_showMessage("No RealTraffic version received?", true);
        link.rtProfessional.store(false);
        return;
    }
    try {
        const auto doc = nlohmann::json::parse(reply.begin(), reply.end());
        if (doc.is_object()) {
            // Compared as a number of any kind: a huge or fractional level must not be forced into an int.
            bool professional = false;
            // A missing "level" means the standard edition; only a number equal to 2 (2 or 2.0)
            // gives "prof", so 3 or 2.5 gives "stnd".
            if (const auto level = doc.find("level"); level != doc.end()) {
                if (!level->is_number())
                    throw nlohmann::json::type_error::create(
                        302, fmt::format("type must be number, but is {}", level->type_name()), &*level);
                professional = level->get<double>() == 2.0;
            }
            // value() throws type_error when "version" is present but not a string, which ends in
            // the catch below like a bad "level".
            const std::string version = doc.value("version", std::string());
            link.rtProfessional.store(professional);
            feedStatus.setRealTrafficText(
                fmt::format("RT {} edition: {}", professional ? "prof" : "stnd", gf_outsideText(version)));
        } else {
            // A reply that parses but is not an object (a number, say) clears the edition without
            // a log line.
            link.rtProfessional.store(false);
            feedStatus.setRealTrafficText({});
        }
        lf_repaintCounts();
    } catch (const std::exception& e) {
        link.rtProfessional.store(false);
        feedStatus.setRealTrafficText({});
        lf_repaintCounts();
        gf_log(fmt::format("{}: JSON parse failed: {}", "lf_processRTVersion", gf_outsideText(e.what())));
    }
}

// A send failed and closed the client socket: RealTraffic has gone. Whichever line found it out, the
// live traffic leaves the simulator and the feed starts afresh; the next user line waits for
// RealTraffic to connect again.
void lf_realTrafficLost() {
    feedStatus.realTrafficConnected.store(false);
    lf_repaintCounts();
    // While the program is closing, the live traffic is not removed through the hook; the feed is
    // still reset.
    if (!runControl.close.load()) gf_feedHooks().removeLiveTraffic();
    gf_feedReset();
    gf_showMessage(
        fmt::format("{} RealTraffic gone? Wait for RealTraffic to re-connect ...", gf_utcClockNow()), true);
}

} // namespace

void gf_readVersionReply(std::string_view reply) {
    lf_processRTVersion(reply);
}

void RealTrafficLink::startServer(const std::string& port) {
    // Closes any earlier sockets and pairs the earlier startup with its cleanup, so calling
    // startServer again starts from nothing.
    close();
    if (const int rc = net::startup(); rc != 0)
        throw std::runtime_error(fmt::format("WSAStartup failed with error {}", rc));
    winsockStarted_ = true;
    // Every failure after startup closes the listening socket and undoes the startup before it
    // throws, so winsockStarted_ stays false and close() does nothing more.
    const auto fail = [this](std::string text) {
        if (rtListenSocket != net::invalidSocket) net::closeSocket(rtListenSocket);
        rtListenSocket = net::invalidSocket;
        net::cleanup();
        winsockStarted_ = false;
        throw std::runtime_error(text);
    };

    net::Address address;
    if (const int rc = net::resolvePassiveTcp(port, address); rc != 0)
        fail(fmt::format("getaddrinfo failed with error {}", rc));
    rtListenSocket = net::openSocket(address.family, address.type, address.protocol);
    if (rtListenSocket == net::invalidSocket)
        fail("socket failed with error " + gf_winsockErrorText(net::lastError()));
    if (net::setBlocking(rtListenSocket, true) != 0)
        fail("ioctlsocket failed with error " + gf_winsockErrorText(net::lastError()));
    // SO_REUSEADDR lets the port be bound again while a previous socket on it is still in the
    // system's wait state.
    if (net::setReuseAddress(rtListenSocket, true) != 0) fail("setsockopt(SO_REUSEADDR) failed");
    if (net::bindTo(rtListenSocket, address) != 0)
        fail("Bind failed at port " + port + " with error " + gf_winsockErrorText(net::lastError()));
    if (net::listenOn(rtListenSocket) != 0)
        fail("listen failed with error " + gf_winsockErrorText(net::lastError()));
}

bool RealTrafficLink::waitForClient() {
    if (rtClientConnected.load()) return false;
    if (rtListenSocket == net::invalidSocket) return false;
    // Wait in steps of a second so that a stop or a close is noticed while RealTraffic stays away.
    for (;;) {
        if (runControl.stopping()) return false;
        const int ready = net::waitReadable(rtListenSocket, 1000ms);
        // A failed wait ends the wait with false, so gf_awaitRTConnection stops waiting.
        if (ready < 0) return false;
        if (ready > 0) break;
    }
    // Checked again after the socket became readable, so that no client is accepted once a stop
    // has arrived during the last wait.
    if (runControl.stopping()) return false;
    return acceptClient();
}

bool RealTrafficLink::takeWaitingClient() {
    if (rtClientConnected.load()) return false;
    if (rtListenSocket == net::invalidSocket) return false;
    // A zero wait only polls: false when nothing is waiting or the poll fails.
    if (net::waitReadable(rtListenSocket, 0ms) <= 0) return false;
    return acceptClient();
}

bool RealTrafficLink::acceptClient() {
    const net::SocketHandle client = net::acceptClient(rtListenSocket);
    if (client == net::invalidSocket) return false;
    // Turning off the send delay makes each short line leave at once. If that fails, the client is
    // closed and counts as not connected.
    if (net::setNoDelay(client, true) != 0) {
        const std::string reason = fmt::format("{} setsockopt failed with error {}", gf_utcClockNow(),
                                               gf_winsockErrorText(net::lastError()));
        gf_logUnlessStopping(fmt::format("waitForClient interrupted: {}", reason));
        net::closeSocket(client);
        return false;
    }
    // The flag is set only after the socket is stored, and closeClient clears it before closing.
    rtClientSocket = client;
    rtClientConnected.store(true);
    return true;
}

std::string RealTrafficLink::receive() {
    if (rtClientSocket == net::invalidSocket) return {};
    // The reply may come in pieces: read until its line ends, it is a whole JSON document or the peer
    // closes, within the wait and the size limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(replyWaitSeconds);
    std::string reply;
    std::array<char, 4096> buffer{};
    for (;;) {
        if (runControl.stopping()) return {};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        // Waits at most a second at a time, so a stop is noticed within a second.
        const int rc = net::waitReadable(rtClientSocket, std::min<std::chrono::milliseconds>(left, 1000ms));
        if (rc == 0) continue; // a failure is reported by the receive below
        const long n = net::receive(rtClientSocket, buffer.data(),
                                    std::min(buffer.size(), replyBufferSize - reply.size()));
        if (n < 0) {
            gf_logUnlessStopping(fmt::format("receive: {}", gf_winsockErrorText(net::lastError())));
            return {};
        }
        if (n == 0) break; // the peer has closed the link
        reply.append(buffer.data(), static_cast<std::size_t>(n));
        if (reply.size() >= replyBufferSize) {
            gf_logUnlessStopping(fmt::format("receive: buffer overrun: {}", reply.size()));
            return {};
        }
        // A reply without a line end ends the read as soon as the whole text parses as JSON; a
        // partial "{" keeps reading.
        if (reply.find('\n') != std::string::npos || nlohmann::json::accept(reply)) break;
    }
    return reply;
}

bool RealTrafficLink::sendDataPacket(std::string_view text) {
    // The worker never waits for RealTraffic: a peer that has stopped reading until the link's buffers
    // are full is as gone as one that has closed the link.
    const long sent = net::sendBytesNow(rtClientSocket, text);
    // A partial send counts as a failure too: with 12 of 40 bytes sent, the would-block code is
    // logged and the client closed.
    if (sent == static_cast<long>(text.size())) return true;
    const int code = sent < 0 ? net::lastError() : net::wsaWouldBlock;
    gf_logUnlessStopping(fmt::format("sendDataPacket to RealTraffic failed: {}", gf_winsockErrorText(code)));
    closeClient();
    gf_logUnlessStopping("RealTraffic client socket closed");
    return false;
}

void RealTrafficLink::closeClient() {
    rtClientConnected.store(false);
    if (rtClientSocket != net::invalidSocket) net::closeSocket(rtClientSocket);
    rtClientSocket = net::invalidSocket;
}

void RealTrafficLink::close() {
    // sendDataPacket closes the client itself on failure; closeClient then finds the socket
    // already invalid.
    if (rtClientConnected.load() && rtClientSocket != net::invalidSocket) sendDataPacket("exit\r\n");
    closeClient();
    if (rtListenSocket != net::invalidSocket) net::closeSocket(rtListenSocket);
    rtListenSocket = net::invalidSocket;
    // cleanup runs only after a successful startup, so startups and cleanups stay paired.
    if (winsockStarted_) net::cleanup();
    winsockStarted_ = false;
}

std::uint16_t RealTrafficLink::serverPort() const {
    return rtListenSocket == net::invalidSocket ? 0 : net::localPort(rtListenSocket);
}

void gf_awaitRTConnection() {
    if (!realTrafficLocal.load()) return;
    gf_showMessage(fmt::format("Waiting for RealTraffic to connect to {} ...", gf_productName), true);
    if (gf_logIsOpen()) gf_logFlush();
    gf_feedReset();
    auto& link = realTrafficLink;
    // The loop also ends when a stop arrives, when the listening socket is missing or when the
    // accept fails. The link is then not marked connected, and only the message is cleared.
    while (link.waitForClient()) {
        // A peer that is gone before it could be asked for its version is not connected: wait anew.
        if (!link.sendDataPacket("Qs999=version\r\n")) continue;
        // The link counts as connected whatever the reply held, even when it is empty.
        gf_readVersionReply(link.receive());
        feedStatus.realTrafficConnected.store(true);
        lf_repaintCounts();
        // The only place in this file that clears the waiting flag; gf_resetFeedRunState sets it
        // again.
        feedStatus.waitingForRealTraffic.store(false);
        gf_log("RealTraffic connected");
        break;
    }
    gf_showMessage("", false);
}

void gf_sendSimTime(std::int64_t unixSeconds) {
    if (!realTrafficLink.rtClientConnected.load() || unixSeconds < 1) return;
    // Anything above max/1000 would overflow when multiplied by 1000. For example, 1234 s is sent
    // as "Qs123=1234000".
    if (unixSeconds > std::numeric_limits<std::int64_t>::max() / 1000) return;
    if (!realTrafficLink.sendDataPacket(fmt::format("Qs123={}\r\n", unixSeconds * 1000)))
        lf_realTrafficLost();
}

std::string gf_userStateLine(const RtUserState& s) {
    // Pitch and bank are sent as radians times 100000, rounded (0.01 rad gives 1000), heading in
    // radians to six places, and altitude times 1000 (3500 ft gives 3500000). Ground speed times
    // 1000 is written in its shortest form, and latitude and longitude are multiplied by
    // radiansPerDegree.
    return fmt::format("Qs121={:.0f};{:.0f};{:.6f};{:.0f};{};{:.6f};{:.6f}", s.pitch * 100000.0,
                       s.bank * 100000.0, s.heading, s.altitudeFt * 1000.0,
                       lf_shortest(s.groundVelocityKn * 1000.0), s.lat * radiansPerDegree,
                       s.lon * radiansPerDegree);
}

void gf_sendUserState() {
    if (!realTrafficLocal.load()) return;
    const RtUserState state = gf_feedHooks().userState();
    // The default userState hook returns all zeros, so with no hook installed nothing is sent.
    if (std::fabs(state.lat) <= 0.0001 && std::fabs(state.lon) <= 0.0001) return; // no position yet
    auto& link = realTrafficLink;
    if (link.rtClientConnected.load()) {
        if (!link.sendDataPacket(gf_userStateLine(state) + "\r\n")) lf_realTrafficLost();
        return;
    }
    // The engine's pass goes on while RealTraffic is away: a waiting connection is taken when it comes.
    if (runControl.stopReason() != StopReason::NotYetSet || runControl.stopping()) return;
    // No version request is sent here, so rtProfessional and the status text keep what the last
    // handshake or reset left.
    if (link.takeWaitingClient()) {
        feedStatus.realTrafficConnected.store(true);
        lf_repaintCounts();
        gf_showMessage(fmt::format("{} RealTraffic re-connected", gf_utcClockNow()), true);
        gf_showMessage("", false);
    }
}

void gf_closeRealTrafficLink() {
    realTrafficLink.close();
}

void gf_installFeedCoreHooks() {
    // Both hooks read the atomics each time they are called, not once at install.
    gf_coreHooks().feedTime = [] { return trafficReader.feedTimestamp.load(); };
    gf_coreHooks().professionalPeer = [] { return realTrafficLink.rtProfessional.load(); };
}

void gf_resetFeedRunState() {
    gf_feedReset();
    currentQnh.store(1013);
    feedStatus.qnh.store(0);
    feedStatus.trafficStatus.store(readerStopped);
    feedStatus.qnhStatus.store(readerStopped);
    feedStatus.realTrafficConnected.store(false);
    feedStatus.waitingForRealTraffic.store(true);
    feedStatus.setRealTrafficText({});
    realTrafficLink.rtProfessional.store(false);
}

void gf_resetFeedForTests() {
    // Closing first sends "exit" to any connected client and releases the sockets before the
    // globals are reset.
    realTrafficLink.close();
    gf_clearAddingStack();
    // A closed stack discards what a reader might still offer.
    gf_setAddingStackOpen(false);
    trafficRadiusNm.store(static_cast<double>(RANGE.defaultValue));
    realTrafficLocal.store(false);
    gf_resetFeedRunState();
    qnhReader.lastQnh.store(0);
    trafficReader.datagramCount.store(0);
    trafficReader.counterSeen.store(0);
    trafficReader.setReferencePosition({});
    trafficReader.setParkAirport({});
    trafficReader.resetLogStateForTests();
    trafficReader.resetStackDrops();
    qnhReader.resetLogStateForTests();
    gf_resetFeedHooks();
}
