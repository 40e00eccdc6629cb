/*
 * Runs a background thread that keeps a TCP client connection to the configured host and port,
 * trying again after reconnectDelay whenever resolving, connecting or the link itself fails.
 * Received bytes are appended to received_ and split on newlines into lines_, both guarded by
 * mutex_, so other threads can copy them through lines() and received(). Each line is also
 * appended to the log file when one is set, and the line "Qs999=version" is answered with a JSON
 * reply. stop sets the flag and joins the thread, and the destructor calls it.
 */
#include <array>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/net/socket.h"
#include "platform/testing/socket.h"
#include "tools/rtfeed/rtfeed.h"

namespace rtfeed {

namespace {
using namespace std::chrono_literals;
constexpr auto pollStep = 100ms;
} // namespace

TcpPeer::TcpPeer(Options options) : options_(std::move(options)) {}

TcpPeer::~TcpPeer() {
    stop();
}

void TcpPeer::start() {
    // A second start while the thread runs is ignored; after stop has joined it, start clears
    // stop_ and launches a fresh thread.
    if (thread_.joinable()) return;
    stop_.store(false);
    thread_ = std::thread([this] { run(); });
}

void TcpPeer::stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> TcpPeer::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::string TcpPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool TcpPeer::waitFor(const std::function<bool(const std::vector<std::string>&)>& predicate,
                      std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The predicate gets a copy, so it runs without holding the mutex; it is checked before
        // the deadline, so even a zero timeout evaluates it once.
        if (predicate(lines())) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

bool TcpPeer::pause(std::chrono::milliseconds duration) const {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!stop_.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, pollStep));
    }
    return false;
}

void TcpPeer::run() {
    // startup and cleanup bracket the thread's whole life, not each connection.
    net::startup();
    while (!stop_.load()) {
        net::Address address;
        net::SocketHandle s = net::invalidSocket;
        // On a failed resolve s stays invalid, and the loop simply pauses and tries again.
        if (net::resolve(options_.host, std::to_string(options_.port), true, address) == 0)
            s = net::openSocket(address.family, address.type, address.protocol);
        if (s != net::invalidSocket && net::connectTo(s, address) == 0) {
            net::setNoDelay(s, true);
            connections_.fetch_add(1);
            connected_.store(true);
            serve(s);
            connected_.store(false);
        }
        if (s != net::invalidSocket) net::closeSocket(s);
        // pause returns false once stop is set, ending the thread without waiting out the full
        // delay.
        if (!pause(options_.reconnectDelay)) break;
    }
    net::cleanup();
}

void TcpPeer::serve(int s) {
    std::string pending;
    std::array<char, 4096> buffer{};
    while (!stop_.load()) {
        // exchange clears the request, so one drop ends exactly one connection; it is seen within
        // about pollStep because waitReadable waits at most that long.
        if (dropRequested_.exchange(false)) return;
        const int ready = net::waitReadable(s, pollStep);
        if (ready < 0) return;
        if (ready == 0) continue;
        const long n = net::receive(s, buffer.data(), buffer.size());
        if (n <= 0) return; // the program closed the link
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        {
            std::lock_guard lock(mutex_);
            received_ += chunk;
        }
        // pending carries a partial line across reads: chunks "Qs999=ver" and "sion\r\n" yield the
        // single line "Qs999=version". Text after the last newline is lost when the connection
        // ends, because pending is local.
        pending += chunk;
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine(s, line);
        }
    }
}

void TcpPeer::onLine(int s, const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        // The log is opened for appending and closed again for every line under the mutex, so
        // lines are written in the order they arrive.
        lines_.push_back(line);
        if (!options_.logFile.empty()) {
            std::ofstream log(options_.logFile, std::ios::binary | std::ios::app);
            log << line << '\n';
        }
    }
    if (line == "Qs999=version") {
        // One write, as RealTraffic answers.
        const std::string reply =
            nlohmann::json{{"level", options_.level}, {"version", options_.version}}.dump();
        // The match is exact after the CR is removed; the reply is the compact JSON dump, sent
        // without a line end.
        net::sendBytes(s, reply);
    }
}

} // namespace rtfeed
