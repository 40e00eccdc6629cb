// The learned file's merge into a busy stand, and the neighbour search of a layout of large stands: both
// grow as n log n at most. The figures at 1,000, 10,000 and 100,000 flights (or stands) show it.

#include "refdata/park_airport_file.h"
#include "refdata/parking_format.h"
#include "refdata/stand_neighbours.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>
#include <string>
#include <vector>

namespace {

ParkOpt flight(std::int64_t k, std::uint32_t origin) {
    ParkOpt o;
    o.reg = fmt::format("HB-{}", k);
    o.airl = "SWR";
    o.type = "A320";
    o.cs = fmt::format("SWR{}", k);
    o.day = static_cast<std::uint32_t>(1 + k % 7);
    o.hh.set(static_cast<std::size_t>(k % 48));
    o.seq = static_cast<std::uint32_t>(k + 1);
    o.origin = origin;
    return o;
}

// One stand with n flights of the airport file and a learned file with n flights for it, half of them
// new.
void BM_mergeLearnedFlightsIntoOneStand(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::vector<ParkOpt> airportFlights;
    for (std::int64_t k = 0; k < n; ++k)
        airportFlights.push_back(flight(k, 1));
    LearnedStand learnedStand;
    learnedStand.id = "A1";
    for (std::int64_t k = n / 2; k < n + n / 2; ++k)
        learnedStand.opts.push_back({flight(k, 0), "", {}});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<ParkPos> stands;
        stands.emplace_back("A1", airportFlights, 47.45, 8.55, 0.0, 30.0, false, false, false);
        LearnedFile learned;
        learned.stands.push_back(learnedStand);
        state.ResumeTiming();
        const MergedStands merged = gf_mergeLearnedFile(std::move(stands), std::move(learned), "learned.xml");
        benchmark::DoNotOptimize(merged.stands.front().opts.size());
    }
    state.counters["flights"] = static_cast<double>(n);
}
BENCHMARK(BM_mergeLearnedFlightsIntoOneStand)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// n stands of radius 200 m (all above the size that was once compared with every stand), scattered over
// an airport grown with their number (about 150 m apart).
void BM_neighboursOfLargeStands(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double spread = 0.00135 * std::sqrt(static_cast<double>(n));
    std::vector<ParkPos> layout;
    for (std::int64_t k = 0; k < n; ++k) {
        layout.emplace_back(fmt::format("S{}", k), std::vector<ParkOpt>{}, 47.45 + spread * unit(engine),
                            8.55 + spread * unit(engine), 0.0, 200.0, false, false, false);
        layout.back().sid = static_cast<std::uint32_t>(k + 1);
    }
    for (auto _ : state) {
        gf_setNeighbours(layout);
        benchmark::DoNotOptimize(layout.front().adjacent.size());
    }
    state.counters["stands"] = static_cast<double>(n);
}
BENCHMARK(BM_neighboursOfLargeStands)->Arg(1000)->Arg(10000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace
