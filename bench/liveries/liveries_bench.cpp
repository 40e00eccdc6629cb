// Building the livery tables from a large catalogue, the live choice of one aircraft, and the decoding
// of one aircraft.cfg file as a scan task runs it.
// Targets: the whole build with 50,000 liveries and 50,000 registration entries well under a second;
// one live choice under 20 microseconds. The decode of one file (BM_DecodeAircraftCfg) is compared with
// a plain read of the same file (BM_PlainReadAircraftCfg): the difference is the decoder's own work.

#include "liveries/livery_catalogue.h"
#include "liveries/livery_choice.h"
#include "liveries/livery_data.h"
#include "liveries/livery_files.h"
#include "liveries/livery_tables.h"
#include "liveries/regcodes.h"

#include "core/hooks.h"
#include "core/settings.h"

#include "refdata/dbase.h"
#include "refdata/regcodes.h"
#include "refdata/type_lookups.h"

#include "tests/liveries/community_tree.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace {

constexpr int airlineCount = 500;
constexpr int typeCount = 40;
constexpr int liveryCount = 50000;

std::string airlineName(int i) {
    return fmt::format("A{:03}", i);
}
std::string typeName(int i) {
    return fmt::format("T{:03}", i);
}
std::string titleOf(int i) {
    return fmt::format("Livery number {} of a large AI traffic package", i);
}

// 50,000 liveries: 500 airlines, each with 20 of the 40 types, a few titles per type, every tenth a
// freighter, every livery with a registration of its own.
std::list<LiveryData> makeLiveries() {
    std::list<LiveryData> liveries;
    for (int i = 0; i < liveryCount; ++i) {
        const int airline = i % airlineCount;
        const int type = (airline + (i / airlineCount) % 20) % typeCount;
        liveries.push_back(LiveryData{airlineName(airline), typeName(type), titleOf(i),
                                      fmt::format("R-{:05}", i), 0, i % 10 == 0});
    }
    gf_sortLiveries(liveries);
    return liveries;
}

// 50,000 registration entries over the installed titles (a few special, a few not installed).
std::list<RegcodeLivery> makeRegcodes() {
    std::list<RegcodeLivery> entries;
    for (int i = 0; i < 50000; ++i) {
        const int title = (i * 7) % (liveryCount + 500);
        entries.push_back(RegcodeLivery{titleOf(title), {fmt::format("X-{:05}", i)}, i % 50 == 0});
    }
    return entries;
}

void setUp() {
    gf_coreHooks().randomEnabled = [] { return true; };
    // No category switch to save: this must not touch the user's parameters.xml.
    LIGHT_AIRCRAFT.value = false;
    HIGH_PERF_AIRCRAFT.value = false;
    HELICOPTERS.value = false;
    gf_installLiveryCatalogueHooks();
    for (int i = 0; i < typeCount; ++i) {
        if (i % 4 == 0)
            dbase.heavy.insert(typeName(i));
        else if (i % 4 == 1)
            dbase.large.insert(typeName(i));
    }
    dbase.similarLists.clear();
    for (int i = 0; i + 3 < typeCount; i += 4)
        dbase.similarLists.push_back({typeName(i), typeName(i + 1), typeName(i + 2), typeName(i + 3)});
}

void buildAll(const std::list<LiveryData>& liveries, const std::list<RegcodeLivery>& regcodes) {
    gf_clearLiveryTables();
    scannedLiveries = liveries;
    gf_buildLiveryTables([&] { lf_mergeRegcodeList(regcodes); });
    scannedLiveries.clear();
}

void BM_BuildLiveryTables(benchmark::State& state) {
    setUp();
    const std::list<LiveryData> liveries = makeLiveries();
    const std::list<RegcodeLivery> regcodes = makeRegcodes();
    for (auto _ : state) {
        buildAll(liveries, regcodes);
        benchmark::DoNotOptimize(regcodeTitles.size());
    }
    state.counters["regcodes"] = static_cast<double>(regcodeTitles.size());
    gf_clearLiveryTables();
}
BENCHMARK(BM_BuildLiveryTables)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MatchLiveAircraft(benchmark::State& state) {
    setUp();
    buildAll(makeLiveries(), makeRegcodes());
    gf_buildSimilarTypeMaps();
    MATCHING_DEPTH.value = 4;
    // A few liveries the simulator refused, as a run of some length collects them.
    refusedTitles.clear();
    for (int i = 0; i < state.range(0); ++i)
        refusedTitles.emplace(titleOf(i * 997));

    // A mix: registrations, own airline and type, similar types, other airlines' types, unknown airlines.
    std::vector<std::array<std::string, 3>> flights;
    for (int i = 0; i < 1000; ++i)
        flights.push_back({airlineName((i * 13) % (airlineCount + 50)), typeName((i * 7) % (typeCount + 5)),
                           i % 3 == 0 ? fmt::format("X-{:05}", i * 31) : std::string()});
    std::size_t next = 0;
    std::int64_t matched = 0;
    for (auto _ : state) {
        const auto& [airline, type, reg] = flights[next];
        next = (next + 1) % flights.size();
        LiveryAircraft ac{airline, type, reg, gf_sizeCategoryOf(type), next % 10 == 0, "BENCH"};
        gf_matchLiveAcLivery(ac);
        matched += ac.liveryTitle.empty() ? 0 : 1;
    }
    state.counters["matched"] =
        benchmark::Counter(static_cast<double>(matched), benchmark::Counter::kAvgIterations);
    refusedTitles.clear();
    gf_clearLiveryTables();
}
BENCHMARK(BM_MatchLiveAircraft)->Arg(0)->Arg(10)->ArgName("refused")->Unit(benchmark::kMicrosecond);

// ---- one aircraft.cfg file ----

namespace fs = std::filesystem;

// A file as the scan benchmark's generated package has them (10 sections), and a fuller one in the
// shape of a real AI traffic model: long [GENERAL] and other sections, 30 sections of 20 keys each with
// descriptions, remarks and blank lines.
struct CfgFiles {
    static constexpr int packageFiles = 400;
    fs::path root;
    std::vector<fs::path> files;
    std::vector<fs::path> package; // the generated package's files
    CfgFiles() {
        std::string pattern = (fs::temp_directory_path() / "skyloom-cfg-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        community_tree::writeGeneratedCommunity(root, packageFiles, 10);
        for (int f = 0; f < packageFiles; ++f)
            package.push_back(root / "user-aitraffic/SimObjects/Airplanes" / ("Model" + std::to_string(f)) /
                              "aircraft.cfg");
        files.push_back(package.front());

        std::vector<std::string> lines{"[VERSION]",
                                       "major = 1",
                                       "minor = 0",
                                       "",
                                       "[GENERAL]",
                                       "atc_type = \"TT:ATCCOM.ATC_NAME AIRBUS.0.text\"",
                                       "atc_model = \"TT:ATCCOM.AC_MODEL A320.0.text\"",
                                       "icao_type_designator = \"A320\" ; the model",
                                       "icao_manufacturer = AIRBUS",
                                       "icao_model = A-320",
                                       "icao_engine_type = Jet",
                                       "icao_engine_count = 2",
                                       "icao_WTC = M",
                                       "Category = airplane",
                                       "performance = \"\"",
                                       ""};
        for (int s = 0; s < 30; ++s) {
            const char* airline = std::array{"SWR", "EDW", "DLH", "BAW", "AFR"}[s % 5];
            for (const std::string& line :
                 {fmt::format("[FLTSIM.{}]", s),
                  fmt::format("title = \"Airbus A320 {} {}\" ; shown", airline, s),
                  std::string("model = \"\""),
                  std::string("panel = \"\""),
                  std::string("sound = \"\""),
                  fmt::format("texture = {}{}", airline, s),
                  std::string("kb_checklists = \"\""),
                  std::string("kb_reference = \"\""),
                  fmt::format("ui_manufacturer = \"Airbus\""),
                  fmt::format("ui_type = \"A320-200\""),
                  fmt::format("ui_variation = \"{} livery {}\"", airline, s),
                  std::string("ui_typerole = \"Commercial Airliner\""),
                  std::string("ui_createdby = \"AI traffic package\""),
                  std::string(
                      "description = \"The A320 is a short to medium range airliner with two engines, "
                      "built since 1988 [model v2].\""),
                  fmt::format("atc_airline = {}", airline),
                  fmt::format("icao_airline = {}", airline),
                  fmt::format("atc_id = HB-J{:02}", s),
                  std::string("atc_flight_number = 1234"),
                  std::string("atc_parking_types = GATE,RAMP"),
                  std::string("atc_parking_codes = \"\""),
                  std::string("isUserSelectable = 0"),
                  std::string("// end of section"),
                  std::string()})
                lines.push_back(line);
        }
        for (const char* line :
             {"[CAMERADEFINITION.0]", "title = \"Pilot\"", "Guid = {0}", "Origin = Virtual Cockpit",
              "[LIGHTS]", "light.0 = 3, -16.50, -57.00, 7.80, fx_navred"})
            lines.push_back(line);
        files.push_back(root / "rich/aircraft.cfg");
        community_tree::writePlain(files.back(), community_tree::joinLines(lines));

        for (const char* type : {"A320", "A321", "A319", "B738", "E195", "BCS3", "A333", "B77W"})
            dbase.aircrafts.insert(type);
        for (const char* airline : {"SWR", "EDW", "EZS", "OAW", "AUA", "DLH", "BAW", "AFR", "KLM"})
            dbase.ICAO_airlines.insert(airline);
    }
    ~CfgFiles() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

CfgFiles& cfgFiles() {
    static CfgFiles files;
    return files;
}

// What a scan task does with one file: read and decode it into liveries and report lines.
void BM_DecodeAircraftCfg(benchmark::State& state) {
    const fs::path& file = cfgFiles().files.at(static_cast<std::size_t>(state.range(0)));
    const ScanContext context;
    std::size_t liveries = 0;
    for (auto _ : state) {
        const FileScan scan = lf_searchLiveriesinFile(context, 1, file);
        liveries = scan.liveries.size();
        benchmark::DoNotOptimize(scan.liveries.data());
    }
    state.counters["liveries"] = static_cast<double>(liveries);
    state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(BM_DecodeAircraftCfg)->Arg(0)->Arg(1)->ArgName("file")->Unit(benchmark::kMicrosecond);

// The plain reference: one open, the bytes read whole.
void BM_PlainReadAircraftCfg(benchmark::State& state) {
    const std::string file = cfgFiles().files.at(static_cast<std::size_t>(state.range(0))).string();
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::size_t bytes = 0;
        std::ifstream in(file, std::ios::binary);
        if (!in) state.SkipWithError("cannot open");
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            bytes += static_cast<std::size_t>(in.gcount());
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PlainReadAircraftCfg)->Arg(0)->Arg(1)->ArgName("file")->Unit(benchmark::kMicrosecond);

// As a scan runs its tasks: 8 threads each decode the files of a generated package and keep what the
// files give until the last one is done (the scan keeps the results until it merges them), next to
// 8 threads that read the same files plainly. Times are per file.
void BM_DecodePackageOnThreads(benchmark::State& state) {
    const std::vector<fs::path>& files = cfgFiles().package;
    const ScanContext context;
    std::vector<FileScan> kept;
    kept.reserve(files.size());
    for (auto _ : state) {
        for (const fs::path& file : files)
            kept.push_back(lf_searchLiveriesinFile(context, 1, file));
        kept.clear();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_DecodePackageOnThreads)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlainReadPackageOnThreads(benchmark::State& state) {
    std::vector<std::string> files;
    for (const fs::path& file : cfgFiles().package)
        files.push_back(file.string());
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
                bytes += static_cast<std::size_t>(in.gcount());
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_PlainReadPackageOnThreads)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
