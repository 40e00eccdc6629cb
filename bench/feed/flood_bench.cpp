// The program's traffic path under a hostile sender: 100,000 datagrams a second for 10 seconds
// (SKYLOOM_FLOOD_SECONDS to change it) over loopback into the traffic reader, as the flood stand-in's
// `mixed` kind sends them (most of them valid flights each with a transponder address of its own, the
// rest repeats, garbage, absurd numbers and datagrams of 16 to 17 KB), while the engine runs its whole
// pass every 10 ms as the worker does, without a simulator. Afterwards the engine goes on until the
// adding stack is empty.
//
// Targets: no pass takes more than 10 ms of the worker's processor time ("pass_cpu_max_ms"); the adding
// stack stays at its capacity ("waiting_max") and the live list at its bound ("live_max"). Also shown:
// "pass_cpu_mean_us", the passes run, the datagrams sent and counted by the reader, the flights the full
// stack refused ("stack_full_drops") and the system's drops; "rss_before_mb", "rss_peak_mb" and
// "rss_after_mb" the process's resident memory before the flood, its highest during it and once the
// stack is empty.
//
// Run: feed_bench --benchmark_filter=Flood

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench/feed/bench_datagrams.h"
#include "engine/base/engine_tables.h"
#include "engine/engine_cycle.h"
#include "engine/engine_reset.h"
#include "feed/feed_state.h"
#include "feed/udp_readers.h"
#include "refdata/dbase.h"
#include "simlink/sim_link.h"
#include "tools/rtfeed/rtfeed.h"

namespace {

using namespace std::chrono_literals;

std::int64_t lf_threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double lf_residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int lf_seconds() {
    const char* text = std::getenv("SKYLOOM_FLOOD_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 10;
    return seconds > 0 ? seconds : 10;
}

void BM_FloodOfNewFlightsThroughReaderAndPass(benchmark::State& state) {
    const int seconds = lf_seconds();
    for (auto _ : state) {
        realTrafficLocal.store(true); // every datagram is handled, as with RealTraffic on this computer
        gf_resetEngineForTests();
        gf_reserveTrafficContainers();
        gf_clearAddingStack();
        gf_setAddingStackOpen(true);
        // The flood's flights are of a type the engine knows, so that each new one becomes a live record.
        dbase.aircrafts = {"A320"};
        dbase.large = {"A320"};
        TrafficReader& reader = trafficReader;
        reader.stopFlag.store(false);
        reader.datagramCount.store(0);
        reader.setReferencePosition(benchLszh);
        reader.receiveBufferBytes = UdpReader::wantedReceiveBuffer;
        reader.startWinsock();
        reader.createSocket();
        reader.bindPort(0);
        std::thread readerThread([&] { reader.receiveLoop(); });

        const double rssBefore = lf_residentMb();
        std::atomic<double> rssPeak{rssBefore};
        std::atomic<bool> flooding{true};
        std::atomic<bool> stopEngine{false};
        std::int64_t maxPassNs = 0;
        std::int64_t sumPassNs = 0;
        std::int64_t passes = 0;
        std::size_t liveMax = 0;
        std::size_t waitingMax = 0;
        std::thread engine([&] {
            auto due = std::chrono::steady_clock::now();
            while (!stopEngine.load()) {
                due += 10ms;
                std::this_thread::sleep_until(due);
                const std::int64_t start = lf_threadCpuNs();
                lf_handleAddingStack();
                const std::int64_t spent = lf_threadCpuNs() - start;
                maxPassNs = std::max(maxPassNs, spent);
                sumPassNs += spent;
                ++passes;
                liveMax = std::max(liveMax, engineLists.liveAcs.size());
                waitingMax = std::max(waitingMax, gf_addingStackSize());
                {
                    std::lock_guard lock(simCommandMutex);
                    positionSendBuffer.clear();
                }
                if (passes % 10 == 0) {
                    const double rss = lf_residentMb();
                    if (rss > rssPeak.load()) rssPeak.store(rss);
                }
                // After the flood the engine runs until the stack is empty.
                if (!flooding.load() && gf_addingStackSize() == 0) break;
            }
        });

        rtfeed::FloodOptions options;
        options.rate = 100'000;
        options.seconds = seconds;
        options.trafficPort = reader.boundPort.load();
        options.centreLat = benchLszh.lat;
        options.centreLon = benchLszh.lon;
        options.kind = rtfeed::FloodKind::mixed;
        rtfeed::Flooder flooder(options);
        const std::atomic<bool> stopFlood{false};
        flooder.run(stopFlood);
        // What is still in the socket's buffer is read before the reader stops.
        const auto end = std::chrono::steady_clock::now() + 3s;
        const auto expected = static_cast<std::int64_t>(flooder.sent() - flooder.oversized());
        while (reader.datagramCount.load() + static_cast<std::int64_t>(reader.systemDrops.load()) <
                   expected &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        reader.stopFlag.store(true);
        readerThread.join();
        flooding.store(false);
        engine.join();

        state.counters["pass_cpu_max_ms"] = static_cast<double>(maxPassNs) / 1e6;
        state.counters["pass_cpu_mean_us"] =
            passes > 0 ? static_cast<double>(sumPassNs) / static_cast<double>(passes) / 1e3 : 0.0;
        state.counters["passes"] = static_cast<double>(passes);
        state.counters["sent"] = static_cast<double>(flooder.sent());
        state.counters["counted"] = static_cast<double>(reader.datagramCount.load());
        state.counters["dropped_by_system"] = static_cast<double>(reader.systemDrops.load());
        state.counters["stack_full_drops"] = static_cast<double>(reader.stackFullDrops.load());
        state.counters["live_max"] = static_cast<double>(liveMax);
        state.counters["waiting_max"] = static_cast<double>(waitingMax);
        state.counters["rss_before_mb"] = rssBefore;
        state.counters["rss_peak_mb"] = rssPeak.load();
        state.counters["rss_after_mb"] = lf_residentMb();
        reader.closeSocket();
        gf_resetEngineForTests();
    }
}

BENCHMARK(BM_FloodOfNewFlightsThroughReaderAndPass)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
