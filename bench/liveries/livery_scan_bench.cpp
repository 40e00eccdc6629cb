// The livery scan over a library of the size users have: a generated Community package of 3,000
// aircraft.cfg files with 21,000 liveries. The figure a user waits for is the cold scan (the first
// start-up after a boot or an installation): with the page cache emptied before each round it should
// take at most 1.3 times as long as a plain walk of the same package that reads every file whole on as
// many threads as the scan runs tasks. Warm (the files in the page cache), the scan is compared with
// the figure recorded before the scan was made plain. Run them interleaved, e.g.
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true. The counter cpu_ms is the
// processor time of all the process's threads per iteration. The cold rounds need root.

#include "liveries/livery_data.h"
#include "liveries/livery_scan.h"

#include "core/scan_tasks.h"

#include "platform/os/folders.h"

#include "refdata/data_files.h"
#include "refdata/dbase.h"

#include "bench/scan/plain_walk_read.h"
#include "tests/liveries/community_tree.h"
#include "tests/support/build_paths.h"
#include "tools/datapack/datapack.h"

#include "bench/process_cpu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int fileCount = 3000;
constexpr int sectionsPerFile = 7;

struct Tree {
    fs::path root;
    fs::path package;
    Tree() {
        root = fs::temp_directory_path() / ("skyloom-livery-bench-" + std::to_string(std::random_device{}()));
        fs::remove_all(root);
        fs::create_directories(root / "work" / "output");
        fs::create_directories(root / "input");
        os::setWorkingFolder(root / "work");
        refdataInputFolder() = root / "input";
        datapack::encryptDataFile(fs::path(testing_support::sourceFolder()) / "data" / "dbase.xml",
                                  root / "input" / "dbase.enc");
        if (!gf_readDbase()) std::abort();
        community_tree::writeGeneratedCommunity(root / "Community", fileCount, sectionsPerFile);
        package = root / "Community" / "user-aitraffic";
        gf_resetScanTasks(); // the task limit as the program sets it: the hardware thread count
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

using bench_cpu::ProcessCpu;

void lf_scan(benchmark::State& state, bool cold) {
    Tree& t = tree();
    (void)lf_scanLiveryFolders({t.package}); // the output folder as a rescan finds it
    const ProcessCpu cpu(state);
    for (auto _ : state) {
        if (cold && !plain_walk::dropPageCache(state)) break;
        if (lf_scanLiveryFolders({t.package}) != LiveryScanOutcome::complete)
            state.SkipWithError("scan failed");
    }
    state.counters["liveries"] = static_cast<double>(fileCount * sectionsPerFile);
    state.counters["threads"] = gf_scanTaskLimit();
}

void lf_plain(benchmark::State& state, bool cold) {
    Tree& t = tree();
    const auto threads = static_cast<unsigned>(gf_scanTaskLimit());
    (void)plain_walk::walkAndRead(t.package.string(), threads);
    const ProcessCpu cpu(state);
    for (auto _ : state) {
        if (cold && !plain_walk::dropPageCache(state)) break;
        benchmark::DoNotOptimize(plain_walk::walkAndRead(t.package.string(), threads));
    }
    state.counters["threads"] = threads;
}

// What a user waits for at the first start after a boot.
void BM_LiveryScanCold(benchmark::State& state) {
    lf_scan(state, true);
}
BENCHMARK(BM_LiveryScanCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PlainWalkAndReadCold(benchmark::State& state) {
    lf_plain(state, true);
}
BENCHMARK(BM_PlainWalkAndReadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LiveryScanWarm(benchmark::State& state) {
    lf_scan(state, false);
}
BENCHMARK(BM_LiveryScanWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_PlainWalkAndReadWarm(benchmark::State& state) {
    lf_plain(state, false);
}
BENCHMARK(BM_PlainWalkAndReadWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// For comparison only (no bound): the scan with a file body that does nothing, which finds no livery
// and writes nothing: the walk and the handing of each file to a task and back.
void BM_EmptyTasks(benchmark::State& state) {
    Tree& t = tree();
    liveryTaskBody = [](const ScanContext&, std::int32_t, const fs::path&) { return FileScan{}; };
    const ProcessCpu cpu(state);
    for (auto _ : state)
        (void)lf_scanLiveryFolders({t.package});
    liveryTaskBody = nullptr;
}
BENCHMARK(BM_EmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// For comparison only (no bound): the walk alone, the folders listed on the pool and every
// aircraft.cfg handed over in the walk's order, without a task for it.
void BM_WalkAlone(benchmark::State& state) {
    Tree& t = tree();
    const ProcessCpu cpu(state);
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        gf_listFolderTree(
            t.package,
            [](const os::FolderEntry& entry) {
                ListStep step;
                step.take =
                    entry.type == os::FolderEntry::Type::file && entry.path.filename() == "aircraft.cfg";
                return step;
            },
            [&](const fs::path&) {
                ++files;
                return true;
            });
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// For comparison only (no bound): the same walk on one thread, each folder listed when the walk comes
// to it.
void BM_WalkOnOneThread(benchmark::State& state) {
    Tree& t = tree();
    const ProcessCpu cpu(state);
    std::size_t files = 0;
    for (auto _ : state) {
        files = 0;
        os::walkFolderTree(t.package, [&](const os::FolderEntry& entry) {
            if (entry.type == os::FolderEntry::Type::file && entry.path.filename() == "aircraft.cfg") ++files;
            return os::WalkStep::next;
        });
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkOnOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// For comparison only (no bound): the walk on one thread and the plain walk-and-read on one thread,
// each after the page cache was emptied. Beside BM_WalkOnOneThread and BM_PlainWalkAndReadCold they
// show what a cold round costs on this machine and how far one walking thread is from the plain
// reference's many.
void BM_WalkOnOneThreadCold(benchmark::State& state) {
    Tree& t = tree();
    std::size_t files = 0;
    for (auto _ : state) {
        if (!plain_walk::dropPageCache(state)) break;
        files = 0;
        os::walkFolderTree(t.package, [&](const os::FolderEntry& entry) {
            if (entry.type == os::FolderEntry::Type::file && entry.path.filename() == "aircraft.cfg") ++files;
            return os::WalkStep::next;
        });
    }
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WalkOnOneThreadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_PlainWalkAndReadOneThreadCold(benchmark::State& state) {
    Tree& t = tree();
    for (auto _ : state) {
        if (!plain_walk::dropPageCache(state)) break;
        benchmark::DoNotOptimize(plain_walk::walkAndRead(t.package.string(), 1));
    }
}
BENCHMARK(BM_PlainWalkAndReadOneThreadCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// For comparison only (no bound): the scan as one parallel walk whose threads parse every aircraft.cfg
// they find (the plain reference's walk on as many threads), the files' results merged in path order,
// then the same registration data, sort and write as the scan. What a scan without a task per file
// and with its walk on every thread could reach; its output may differ where two packages offer one
// title (path order instead of the walk's).
void lf_walkAndParse(benchmark::State& state, bool cold) {
    namespace fs = std::filesystem;
    Tree& t = tree();
    const auto threads = static_cast<unsigned>(gf_scanTaskLimit());
    const ScanContext context;
    const ProcessCpu cpu(state);
    for (auto _ : state) {
        if (cold && !plain_walk::dropPageCache(state)) break;
        std::vector<std::vector<std::pair<fs::path, FileScan>>> perThread(threads == 0 ? 1 : threads);
        plain_walk::forEachFile(t.package, threads, [&](const fs::path& file, unsigned worker) {
            if (file.filename() == "aircraft.cfg")
                perThread[worker].emplace_back(file, lf_searchLiveriesinFile(context, 1, file));
        });
        std::vector<std::pair<fs::path, FileScan>> scans;
        for (auto& mine : perThread)
            for (auto& scan : mine)
                scans.push_back(std::move(scan));
        std::sort(scans.begin(), scans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        scannedLiveries.clear();
        std::unordered_set<std::string> titles;
        for (auto& [path, scan] : scans)
            for (LiveryCandidate& candidate : scan.liveries)
                if (titles.insert(candidate.livery.title).second)
                    scannedLiveries.push_back(std::move(candidate.livery));
        (void)lf_applyRegistrationData(scannedLiveries);
        gf_sortLiveries(scannedLiveries);
        scannedLiveries.unique();
        if (!lf_writeScannedLiveries(gf_liveriesScannedPath())) state.SkipWithError("not written");
        scannedLiveries.clear();
    }
}

void BM_ParallelWalkAndParseCold(benchmark::State& state) {
    lf_walkAndParse(state, true);
}
BENCHMARK(BM_ParallelWalkAndParseCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_ParallelWalkAndParseWarm(benchmark::State& state) {
    lf_walkAndParse(state, false);
}
BENCHMARK(BM_ParallelWalkAndParseWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
