// How far behind the simulator the link's thread falls when the library hands one message per call.
//
// The real SimClient thread reads the simulator stand-in through the stand-in transport in its
// one-message mode. Another connection places the aircraft in range; a driver sends 60 frames a second
// and, like the engine, asks for the objects in range five times a second (each aircraft and the user
// answer every time); a drain takes the results every 10 ms, as the engine's pass does. The lag is the
// age of the oldest frame the link has not yet handled (0 when it has handled every frame sent), sampled
// every second; messages are handled in the order they arrive, so it is the age of the link's backlog.
//
// Counters: lag_at_4s, lag_at_8s, lag_at_12s (seconds), lag_max, and the messages handled per second.
#include "platform/os/process.h"
#include "platform/testing/process.h"
#include "simlink/sim_internal.h"
#include "simlink/sim_link.h"
#include "tests/tools/simstub/client_harness.h"
#include "tools/simstub/simstub.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace skyloom::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFramesPerSecond = 60.0;
constexpr auto kRangeRequestPeriod = 200ms;
constexpr auto kRun = 12s;

void BM_DispatchLagOneMessagePerCall(benchmark::State& state) {
    const auto aircraft = static_cast<int>(state.range(0));
    os::setEnvironmentVariable(kSimConnectStandInModesEnv, "one-message");
    skyloom::simstub::Options options;
    options.fps = 0; // the driver below sends the frames
    options.maxObjects = 5000;
    options.user.latitude = 47.45;
    options.user.longitude = 8.56;
    skyloom::simstub::SimStub stub(options);
    stub.start();

    // The aircraft in range, placed by a connection of their own.
    TestClient placer;
    if (placer.open(stub.address()) != SIMCONNECT_OK) throw std::runtime_error("open");
    registerEverything(placer.h, stub);
    for (int i = 0; i < aircraft; ++i) {
        SIMCONNECT_DATA_INITPOSITION pos{
            47.45 + (i % 40) * 1e-3, 8.56 + (i / 40) * 1e-3, 3000, 0, 0, 90, 0, 250};
        SimConnect_AICreateNonATCAircraft(placer.h, "Airbus A320", ("P" + std::to_string(i)).c_str(), pos,
                                          kReqAiCreate);
    }
    if (!stub.waitUntil([&] { return stub.objects().size() == static_cast<std::size_t>(aircraft); }, 60s))
        throw std::runtime_error("placing the aircraft");

    gf_resetSimLinkForTests();
    gf_setSimAddress(stub.address());
    gf_startSimClient();
    if (!stub.waitUntil([&] { return stub.callCount("SetNotificationGroupPriority") >= 2; }, 30s) ||
        !gf_waitSimDispatch([] { return simRunning.load(); }, 30s))
        throw std::runtime_error("the link did not connect");

    for (auto _ : state) {
        std::vector<Clock::time_point> frameSent; // by frame number, from 0
        frameSent.reserve(static_cast<std::size_t>(kFramesPerSecond * 20));
        std::mutex frameMutex;
        std::atomic<bool> done{false};
        const std::uint64_t framesBefore = gf_simFramesHandled();

        std::thread drain([&] {
            while (!done) {
                {
                    std::lock_guard lock(simResultMutex);
                    simResults.clear();
                }
                std::this_thread::sleep_for(10ms);
            }
        });
        const Clock::time_point start = Clock::now();
        std::thread driver([&] {
            Clock::time_point nextRange = start;
            for (std::uint64_t n = 0; !done; ++n) {
                const auto at = start + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(n / kFramesPerSecond));
                std::this_thread::sleep_until(at);
                if (done) break;
                {
                    std::lock_guard lock(frameMutex);
                    frameSent.push_back(Clock::now());
                }
                stub.sendFrame();
                if (Clock::now() >= nextRange) {
                    gf_requestObjectsInRadius(200000);
                    nextRange += kRangeRequestPeriod;
                }
            }
        });

        double lagMax = 0;
        std::vector<double> lagAt;
        for (int second = 1; Clock::now() - start < kRun; ++second) {
            std::this_thread::sleep_until(start + std::chrono::seconds(second));
            const std::uint64_t handled = gf_simFramesHandled() - framesBefore;
            double lag = 0;
            {
                std::lock_guard lock(frameMutex);
                if (handled < frameSent.size())
                    lag = std::chrono::duration<double>(Clock::now() - frameSent[handled]).count();
            }
            lagMax = std::max(lagMax, lag);
            lagAt.push_back(lag);
        }
        done = true;
        driver.join();
        drain.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["lag_at_4s"] = lagAt.size() > 3 ? lagAt[3] : 0;
        state.counters["lag_at_8s"] = lagAt.size() > 7 ? lagAt[7] : 0;
        state.counters["lag_at_12s"] = lagAt.empty() ? 0 : lagAt.back();
        state.counters["lag_max"] = lagMax;
        state.counters["replies_offered_per_s"] = (aircraft + 1) * 5.0 + kFramesPerSecond;
        state.counters["frames_handled_per_s"] =
            static_cast<double>(gf_simFramesHandled() - framesBefore) / seconds;
    }
    gf_resetSimLinkForTests();
    os::setEnvironmentVariable(kSimConnectStandInModesEnv, std::nullopt);
}

BENCHMARK(BM_DispatchLagOneMessagePerCall)
    ->Arg(150)
    ->Arg(300)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
