// Reading a park airport's file against the XML library's own load of the same file.
// Target: the read (parse, stands, neighbours) within 3x of a pugixml load_file, for a file
// of 10,000 stands without flights and for the demo airport file (data/LSZH.xml: 99 stands, 8,585
// flights).
//
// After one round to warm up, one benchmark run takes 9 rounds; each round loads the file with pugixml,
// reads it with gf_readParkAirport, and loads it with a walk over every element and attribute of the
// document (their names and values looked at: what any read from the parsed document costs at least),
// each of the three first in turn, so that all see the same machine state. The counters give the
// minimum, median and maximum of each in milliseconds, and of the per-round ratios read / load and
// walk / load.

#include "bench_folder.h"
#include "refdata/airport_files.h"
#include "refdata/apf_writer.h"
#include "refdata/park_airport_file.h"
#include "refdata/parking_format.h"
#include "tests/support/build_paths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int standCount = 10000;
constexpr std::size_t demoStandCount = 99;
constexpr int rounds = 9;

// A square of 100 x 100 stands 60 m apart, radius 25 m.
std::string writeTenThousandStands() {
    enterBenchFolder("stand-file-bench");
    ApfData data;
    data.airport_name = "Big";
    data.publisher = "Maker";
    data.altitude = 1416;
    data.stands.reserve(standCount);
    for (int s = 0; s < standCount; ++s)
        data.stands.emplace_back(fmt::format("S{}", s), std::vector<ParkOpt>{}, 47.45 + (s / 100) * 0.00054,
                                 8.55 + (s % 100) * 0.0008, 0.0, 25.0, false, false, false);
    const std::string reference = "airports/my_thirdparty/ZZZZ.xml";
    gf_writeApf(data, reference, apfAirportMode, 1);
    return reference;
}

// The demo airport file as the user's own file of LSZH.
std::string copyDemoAirport() {
    enterBenchFolder("stand-file-bench");
    const std::string reference = "airports/my_thirdparty/LSZH.xml";
    fs::copy_file(fs::path(testing_support::sourceFolder()) / "data" / "LSZH.xml", reference,
                  fs::copy_options::overwrite_existing);
    return reference;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(benchmark::State& state, const char* name, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    state.counters[fmt::format("{}_min", name)] = values.front();
    state.counters[fmt::format("{}_median", name)] = median(values);
    state.counters[fmt::format("{}_max", name)] = values.back();
}

void readAgainstPugixml(benchmark::State& state, const std::string& reference, const std::string& code,
                        std::size_t stands) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto load = [&] {
        const auto t0 = Clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(reference.c_str()));
        }
        return ms(Clock::now() - t0);
    };
    // The read includes freeing its value, as the load includes freeing its document.
    std::size_t read_stands = 0;
    const auto read = [&] {
        const auto t0 = Clock::now();
        {
            const ParkAirportRead value = gf_readParkAirport(code, reference);
            read_stands = value.merged.stands.size();
        }
        return ms(Clock::now() - t0);
    };
    std::size_t looked = 0;
    const auto walk = [&] {
        const auto t0 = Clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(reference.c_str()));
            const auto visit = [&](const auto& self, const pugi::xml_node& node) -> void {
                for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
                    looked += static_cast<unsigned char>(child.name()[0]);
                    for (pugi::xml_attribute a = child.first_attribute(); a; a = a.next_attribute())
                        looked += static_cast<unsigned char>(a.name()[0]) +
                                  static_cast<unsigned char>(a.value()[0]);
                    self(self, child);
                }
            };
            visit(visit, doc);
        }
        benchmark::DoNotOptimize(looked);
        return ms(Clock::now() - t0);
    };
    // Warm: the file in the page cache, the allocator's pages taken. The C library would otherwise give
    // a large block (the loaded file, a document's pages) back to the system when it is freed, and the
    // next of the two to run would pay for mapping it again: kept, neither pays.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    load();
    read();
    walk();
    std::vector<double> loads, reads, walks, ratios, walkRatios;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            double loaded = 0.0, readIn = 0.0, walked = 0.0;
            for (int k = 0; k < 3; ++k) {
                switch ((r + k) % 3) {
                case 0:
                    loaded = load();
                    break;
                case 1:
                    readIn = read();
                    break;
                default:
                    walked = walk();
                    break;
                }
            }
            loads.push_back(loaded);
            reads.push_back(readIn);
            walks.push_back(walked);
            ratios.push_back(readIn / loaded);
            walkRatios.push_back(walked / loaded);
        }
    }
    if (read_stands != stands) state.SkipWithError("the file did not read whole");
    report(state, "pugixml_ms", loads);
    report(state, "read_ms", reads);
    report(state, "walk_ms", walks);
    report(state, "ratio", ratios);
    report(state, "walk_ratio", walkRatios);
}

void BM_readTenThousandStandsAgainstPugixml(benchmark::State& state) {
    readAgainstPugixml(state, writeTenThousandStands(), "ZZZZ", standCount);
}
BENCHMARK(BM_readTenThousandStandsAgainstPugixml)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_readDemoAirportAgainstPugixml(benchmark::State& state) {
    readAgainstPugixml(state, copyDemoAirport(), "LSZH", demoStandCount);
}
BENCHMARK(BM_readDemoAirportAgainstPugixml)->Iterations(1)->Unit(benchmark::kMillisecond);

// The read split into its steps, for finding where its time goes (no bound): the XML library's load
// alone, the load with the stands read from the document, and the whole read (with the neighbours).
enum class Step { load, standsFromDocument, wholeRead, standsOfLoadedDocument };

void lf_step(benchmark::State& state, const std::string& reference, const std::string& code, Step step) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    for (auto _ : state) {
        switch (step) {
        case Step::load: {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(reference.c_str()));
            break;
        }
        case Step::standsFromDocument:
            benchmark::DoNotOptimize(gf_loadParkAirportFile(reference));
            break;
        case Step::wholeRead:
            benchmark::DoNotOptimize(gf_readParkAirport(code, reference));
            break;
        case Step::standsOfLoadedDocument: {
            state.PauseTiming();
            pugi::xml_document doc;
            doc.load_file(reference.c_str());
            state.ResumeTiming();
            benchmark::DoNotOptimize(gf_readParkAirportFile(doc));
            break;
        }
        }
    }
}

void BM_stepsOfTenThousandStands(benchmark::State& state) {
    static const std::string reference = writeTenThousandStands();
    lf_step(state, reference, "ZZZZ", static_cast<Step>(state.range(0)));
}
BENCHMARK(BM_stepsOfTenThousandStands)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_stepsOfDemoAirport(benchmark::State& state) {
    static const std::string reference = copyDemoAirport();
    lf_step(state, reference, "LSZH", static_cast<Step>(state.range(0)));
}
BENCHMARK(BM_stepsOfDemoAirport)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The whole read a fixed number of times, for counting its cycles and instructions from outside (`perf stat
// -e cycles:u,instructions:u`), which a loaded machine disturbs less than the time.
BENCHMARK(BM_stepsOfTenThousandStands)
    ->Name("BM_fixedReadsOfTenThousandStands")
    ->Arg(static_cast<int>(Step::wholeRead))
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stepsOfDemoAirport)
    ->Name("BM_fixedReadsOfDemoAirport")
    ->Arg(static_cast<int>(Step::wholeRead))
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace
