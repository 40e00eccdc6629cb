// One new flight taken in by a pass (its batch of one record), with 10 and with 2,000 live aircraft
// already known: the twin check (a live aircraft with the same callsign and type) and the new live record.
// Only the intake is timed; the new record is erased again before the next one. The second set: the new
// flight is a twin and is dropped.
//
// Target: the two list sizes within 3x of each other (the check is a look-up, not a walk of the list).

#include "engine/base/engine_tables.h"
#include "engine/engine_reset.h"
#include "engine/live/traffic_intake.h"
#include "refdata/dbase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t firstHexid = 0x400000;
constexpr std::uint32_t newHexid = 0x800000;

TrafficRecord lf_flight(std::uint32_t hexid, std::string cs) {
    TrafficRecord r;
    r.hexid = hexid;
    r.cs = std::move(cs);
    r.type = "A320";
    r.feedTime = 1000.0;
    r.pos.lat = 47.0 + (hexid % 100) * 0.01;
    r.pos.lon = 8.0;
    r.pos.alt = 20000;
    r.pos.gs = 250;
    r.pos.airborne = true;
    return r;
}

void lf_fillLive(std::uint32_t count) {
    gf_resetEngineForTests();
    gf_reserveTrafficContainers();
    dbase.aircrafts = {"A320"};
    dbase.large = {"A320"};
    // Created one by one without the intake's batch, so that the timed batches are its only calls.
    for (std::uint32_t i = 0; i < count; ++i)
        gf_createFromRecord(lf_flight(firstHexid + i, "SWR" + std::to_string(i)));
}

void BM_NewFlightIntoLiveList(benchmark::State& state) {
    const auto live = static_cast<std::uint32_t>(state.range(0));
    const bool twin = state.range(1) != 0;
    lf_fillLive(live);
    if (engineLists.liveAcs.size() != live) state.SkipWithError("the live list was not filled");
    std::uint32_t next = 0;
    std::vector<TrafficRecord> batch(1);
    for (auto _ : state) {
        // A new address each time; its callsign a live one's (a twin) or a new one.
        batch.front() = lf_flight(newHexid + next,
                                  twin ? "SWR" + std::to_string(next % live) : "NEW" + std::to_string(next));
        ++next;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<IntakeResult> results = gf_addOrUpdateAll(batch);
        const auto spent = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        if (results.front() != (twin ? IntakeResult::dropped : IntakeResult::created))
            state.SkipWithError("unexpected intake result");
        if (!twin) gf_eraseLiveAc(engineLists.liveAcs.size() - 1);
    }
    gf_resetEngineForTests();
}
BENCHMARK(BM_NewFlightIntoLiveList)
    ->ArgsProduct({{10, 2000}, {0, 1}})
    ->ArgNames({"live", "twin"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
