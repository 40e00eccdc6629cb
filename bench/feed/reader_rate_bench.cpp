// The traffic reader under the heaviest feed beside a plain reference reader, both fed at once: each
// datagram goes to both sockets back to back, 100,000 datagrams a second to each for 30 seconds
// (SKYLOOM_READER_SECONDS to change it) over loopback. Both sockets ask for the same 4 MiB receive
// buffer. The reference is as plain as a reader gets: a blocking recvfrom with the socket's receive
// timeout, a count and nothing else. The traffic reader runs its own receive loop (it hands each
// datagram on to the adding stack) while the engine collects every 10 ms as its pass does (the reading,
// filtering and queueing of what arrived, then the engine's own take and intake of the queued flights).
//
// Target: the traffic reader loses no datagram whenever the reference loses none ("lost" 0 where
// "reference_lost" is 0; lost = sent but never counted). "dropped_by_system" is the system's own count of
// the datagrams it dropped on the traffic reader's socket; "rate" the datagrams a second each was sent
// (below 100,000 when the senders could not keep up); "cpu_ns_per_datagram" and
// "reference_cpu_ns_per_datagram" the processor time each reader's thread took per datagram it counted;
// "load1" the system's load average over the last minute at the end of the round (the machine may be
// shared); "page_faults" and "reference_page_faults" the minor page faults each reader's thread took
// (the traffic reader's include those of its start, before the engine's first collection);
// "sender_late_ms" the most a sender fell behind its clock: it then sends what it owes in a burst, to
// both readers alike; "longest_collect_gap_ms" the longest time between two of the engine's
// collections (the datagrams of that time wait in the reader's part of the adding stack).
//
// Run: feed_bench --benchmark_filter=ReaderRate --benchmark_repetitions=5

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include "bench/feed/bench_datagrams.h"
#include "engine/base/engine_tables.h"
#include "engine/engine_pass.h"
#include "engine/engine_reset.h"
#include "feed/feed_state.h"
#include "feed/udp_readers.h"
#include "platform/net/socket.h"
#include "platform/testing/socket.h"

namespace {

using namespace std::chrono_literals;

constexpr Lalo lszh = benchLszh;
constexpr int rate = 100'000;        // datagrams a second to each reader
constexpr int ticksPerSecond = 1000; // the sender sends rate / ticksPerSecond to each every millisecond
constexpr int bufferBytes = 4 * 1024 * 1024;

// The calling thread's processor time in nanoseconds.
std::int64_t lf_threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The calling thread's minor page faults so far.
std::int64_t lf_threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

int lf_seconds() {
    const char* text = std::getenv("SKYLOOM_READER_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 30;
    return seconds > 0 ? seconds : 30;
}

net::Address lf_loopback(std::uint16_t port) {
    net::Address to;
    net::resolve("127.0.0.1", std::to_string(port), false, to);
    return to;
}

// The same datagrams on the same clock to both ports: every datagram goes to one port and at once to
// the other (in turn which first), so that both readers see the same bursts when a sender falls behind
// its clock on a busy machine and catches up. Two sending threads take the milliseconds in turn (a single
// thread does not keep up with 200,000 sends a second on a busy machine).
struct Sent {
    std::int64_t first = 0;
    std::int64_t second = 0;
    double seconds = 0;
    // The most a sender fell behind its clock (it sends what it owes in a burst).
    double lateMs = 0;
};

Sent lf_sendToBoth(std::uint16_t first, std::uint16_t second, const std::vector<std::string>& payloads,
                   int seconds) {
    constexpr int senders = 2;
    constexpr int perTick = rate / ticksPerSecond;
    const std::int64_t ticks = static_cast<std::int64_t>(seconds) * ticksPerSecond;
    const net::Address to[2] = {lf_loopback(first), lf_loopback(second)};
    const auto start = std::chrono::steady_clock::now() + 10ms;
    Sent each[senders];
    std::vector<std::thread> threads;
    for (int sender = 0; sender < senders; ++sender) {
        threads.emplace_back([&, sender] {
            const net::SocketHandle socket = net::openUdpSocket();
            Sent& sent = each[sender];
            for (std::int64_t tick = sender; tick < ticks; tick += senders) {
                const auto due = start + tick * 1ms;
                std::this_thread::sleep_until(due);
                sent.lateMs =
                    std::max(sent.lateMs,
                             std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due)
                                 .count());
                for (int i = 0; i < perTick; ++i) {
                    const std::string& payload =
                        payloads[static_cast<std::size_t>(tick * perTick + i) % payloads.size()];
                    const int firstPort = (tick + i) % 2;
                    for (const int port : {firstPort, 1 - firstPort}) {
                        if (net::sendTo(socket, payload, to[port]) > 0)
                            ++(port == 0 ? sent.first : sent.second);
                    }
                }
            }
            net::closeSocket(socket);
        });
    }
    Sent sent;
    for (int sender = 0; sender < senders; ++sender) {
        threads[sender].join();
        sent.first += each[sender].first;
        sent.second += each[sender].second;
        sent.lateMs = std::max(sent.lateMs, each[sender].lateMs);
    }
    sent.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return sent;
}

// The reference: a blocking receive that waits at most a second, as plain as a reader gets.
class ReferenceReader {
public:
    ReferenceReader() {
        net::setReceiveBuffer(socket_, bufferBytes);
        net::setReceiveTimeout(socket_, 1s);
        net::bindIpv4(socket_, true, 0);
        port = net::localPort(socket_);
        thread_ = std::thread([this] {
            const std::int64_t cpuStart = lf_threadCpuNs();
            std::vector<char> buffer(UdpReader::maxDatagram + 1);
            const std::int64_t faultsStart = lf_threadPageFaults();
            while (!stop.load()) {
                if (net::receiveFrom(socket_, buffer.data(), UdpReader::maxDatagram) > 0)
                    received.fetch_add(1, std::memory_order_relaxed);
            }
            cpuNs = lf_threadCpuNs() - cpuStart;
            pageFaults = lf_threadPageFaults() - faultsStart;
        });
    }
    ~ReferenceReader() { end(); }
    // Ends the thread (it sees the stop within its receive timeout).
    void end() {
        if (!thread_.joinable()) return;
        stop.store(true);
        thread_.join();
        net::closeSocket(socket_);
    }
    ReferenceReader(const ReferenceReader&) = delete;
    ReferenceReader& operator=(const ReferenceReader&) = delete;

    std::uint16_t port = 0;
    std::atomic<std::int64_t> received{0};
    std::atomic<bool> stop{false};
    // The thread's processor time, once it has ended.
    std::int64_t cpuNs = 0;
    std::int64_t pageFaults = 0;

private:
    net::SocketHandle socket_ = net::openUdpSocket();
    std::thread thread_;
};

struct Figures {
    std::int64_t sent = 0;
    double rate = 0;
    std::int64_t lost = 0;
    std::int64_t referenceLost = 0;
    std::int64_t droppedBySystem = 0;
    double cpuNsPerDatagram = 0;
    double referenceCpuNsPerDatagram = 0;
    double load1 = 0;
    std::int64_t pageFaults = 0;
    std::int64_t referencePageFaults = 0;
    double senderLateMs = 0;
    double longestPassGapMs = 0;
};

Figures lf_runBoth(const std::vector<std::string>& payloads, int seconds) {
    realTrafficLocal.store(true); // every datagram is handled, as with RealTraffic on this computer
    gf_setAddingStackOpen(true);
    gf_resetEngineForTests();
    gf_reserveTrafficContainers();
    // The program's traffic reader: the engine's collection reads what arrived with its filter.
    TrafficReader& reader = trafficReader;
    reader.stopFlag.store(false);
    reader.datagramCount.store(0);
    reader.setReferencePosition(lszh);
    reader.receiveBufferBytes = bufferBytes;
    reader.startWinsock();
    reader.createSocket();
    reader.bindPort(0);
    std::int64_t readerCpuNs = 0;
    std::int64_t readerPageFaults = 0;
    std::thread readerThread([&] {
        const std::int64_t cpuStart = lf_threadCpuNs();
        const std::int64_t faultsStart = lf_threadPageFaults();
        reader.receiveLoop();
        readerCpuNs = lf_threadCpuNs() - cpuStart;
        readerPageFaults = lf_threadPageFaults() - faultsStart;
    });

    // The engine's pass, as far as the adding stack goes: every 10 ms it takes its share of the queued
    // flights and feeds them into its live list.
    std::atomic<bool> stopEngine{false};
    double longestPassGapMs = 0;
    std::thread engine([&] {
        auto due = std::chrono::steady_clock::now();
        auto last = due;
        while (!stopEngine.load()) {
            due += 10ms;
            std::this_thread::sleep_until(due);
            const auto now = std::chrono::steady_clock::now();
            longestPassGapMs =
                std::max(longestPassGapMs, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            gf_takeQueuedFlights();
        }
    });

    Figures f;
    {
        ReferenceReader reference;
        const Sent sent = lf_sendToBoth(reader.boundPort.load(), reference.port, payloads, seconds);
        // What is still in the sockets' buffers is read before the counts are taken.
        const auto end = std::chrono::steady_clock::now() + 3s;
        while ((reader.datagramCount.load() < sent.first || reference.received.load() < sent.second) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        f.sent = sent.first;
        f.senderLateMs = sent.lateMs;
        f.rate = static_cast<double>(sent.first) / sent.seconds;
        f.lost = sent.first - reader.datagramCount.load();
        f.referenceLost = sent.second - reference.received.load();
        double load[1] = {0};
        if (getloadavg(load, 1) == 1) f.load1 = load[0];
        reader.stopFlag.store(true);
        readerThread.join();
        reference.end();
        f.droppedBySystem = reader.systemDrops.load(); // the loop asks the system once more as it ends
        f.pageFaults = readerPageFaults;
        f.referencePageFaults = reference.pageFaults;
        f.cpuNsPerDatagram =
            static_cast<double>(readerCpuNs) / static_cast<double>(reader.datagramCount.load());
        f.referenceCpuNsPerDatagram =
            static_cast<double>(reference.cpuNs) / static_cast<double>(reference.received.load());
    }
    stopEngine.store(true);
    engine.join();
    f.longestPassGapMs = longestPassGapMs;
    reader.closeSocket();
    gf_resetEngineForTests();
    return f;
}

void BM_ReaderRateBesideReference(benchmark::State& state) {
    // Every datagram a flight of its own (the addresses come round again after two seconds, long after the
    // engine's live list is full), so that the engine meets new flights all the time.
    const auto payloads = gf_benchDatagrams(200'000, 200'000);
    const int seconds = lf_seconds();
    Figures f;
    for (auto _ : state)
        f = lf_runBoth(payloads, seconds);
    state.counters["sent"] = static_cast<double>(f.sent);
    state.counters["rate"] = f.rate;
    state.counters["lost"] = static_cast<double>(f.lost);
    state.counters["reference_lost"] = static_cast<double>(f.referenceLost);
    state.counters["dropped_by_system"] = static_cast<double>(f.droppedBySystem);
    state.counters["cpu_ns_per_datagram"] = f.cpuNsPerDatagram;
    state.counters["reference_cpu_ns_per_datagram"] = f.referenceCpuNsPerDatagram;
    state.counters["load1"] = f.load1;
    state.counters["page_faults"] = static_cast<double>(f.pageFaults);
    state.counters["sender_late_ms"] = f.senderLateMs;
    state.counters["longest_collect_gap_ms"] = f.longestPassGapMs;
    state.counters["reference_page_faults"] = static_cast<double>(f.referencePageFaults);
}

BENCHMARK(BM_ReaderRateBesideReference)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
