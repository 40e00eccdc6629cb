// The scans' parallel folder listing (gf_listFolderTreeStarting) on its own, against the plain reference
// walk that reads every file on as many threads, both warm. Two trees of the shapes the scans meet: one
// package folder with thousands of model folders of one small file each, and a few dozen folders with
// many files each. For each tree: the plain walk and read, the listing that starts nothing (the cost of
// listing and handing over the entries in order), and the listing whose started work reads each file on
// the listing thread while the walk takes the results in order (the shape of the scans, without their
// decoding). Run them interleaved, e.g. --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true.

#include "core/scan_tasks.h"

#include "bench/scan/plain_walk_read.h"

#include "bench/process_cpu.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t threads = 8;

void writeFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    const std::string text(bytes, 'x');
    out << text;
}

struct Trees {
    fs::path root;
    fs::path models;   // one package, 5,000 model folders of one file each
    fs::path packages; // 40 folders of 50 files each
    Trees() {
        std::string pattern = (fs::temp_directory_path() / "skyloom-listing-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        root = pattern;
        models = root / "models";
        for (int m = 0; m < 5000; ++m)
            writeFile(models / "user-aitraffic/SimObjects/Airplanes" / ("Model" + std::to_string(m)) /
                          "aircraft.cfg",
                      3000);
        packages = root / "packages";
        for (int p = 0; p < 40; ++p)
            for (int f = 0; f < 50; ++f)
                writeFile(packages / ("pkg" + std::to_string(p)) / "scenery" /
                              ("f" + std::to_string(f) + ".bgl"),
                          4000);
    }
    ~Trees() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Trees& trees() {
    static Trees t;
    return t;
}

using bench_cpu::ProcessCpu;

const fs::path& treeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? trees().models : trees().packages;
}

void BM_plainWalkAndRead(benchmark::State& state) {
    const std::string root = treeOf(state).string();
    (void)plain_walk::walkAndRead(root, threads);
    const ProcessCpu cpu(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(plain_walk::walkAndRead(root, threads));
}
BENCHMARK(BM_plainWalkAndRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

ListStep takeFiles(const ListedName& entry) {
    ListStep step;
    step.take = entry.type == ListedName::Type::file;
    return step;
}

void BM_listingOnly(benchmark::State& state) {
    const fs::path& root = treeOf(state);
    const ProcessCpu cpu(state);
    for (auto _ : state) {
        std::size_t files = 0;
        gf_listFolderTreeStarting(
            root, threads, takeFiles, [](std::string_view) { return std::unique_ptr<StartedTask>(); },
            [&files](std::string_view, std::unique_ptr<StartedTask>) {
                ++files;
                return true;
            });
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_listingOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A file read on the listing thread; the walk waits for it when it takes it.
struct ReadResult {
    std::atomic<bool> done{false};
    std::size_t bytes = 0;
};

struct StartedRead : StartedTask {
    std::shared_ptr<ReadResult> result = std::make_shared<ReadResult>();
};

void BM_listingAndRead(benchmark::State& state) {
    const fs::path& root = treeOf(state);
    const ProcessCpu cpu(state);
    for (auto _ : state) {
        std::size_t bytes = 0;
        std::deque<std::unique_ptr<StartedTask>> pending;
        const auto collect = [&bytes](StartedTask& started) {
            ReadResult& result = *static_cast<StartedRead&>(started).result;
            result.done.wait(false);
            bytes += result.bytes;
        };
        gf_listFolderTreeStarting(
            root, threads, takeFiles,
            [](std::string_view path) -> std::unique_ptr<StartedTask> {
                auto started = std::make_unique<StartedRead>();
                started->afterListing = [path = std::string(path), result = started->result] {
                    thread_local std::string text;
                    (void)gf_readScanFile(path.c_str(), 1 << 20, text);
                    result->bytes = text.size();
                    result->done.store(true);
                    result->done.notify_one();
                };
                return started;
            },
            [&](std::string_view, std::unique_ptr<StartedTask> started) {
                if (!started) return true;
                pending.push_back(std::move(started));
                if (pending.size() > threads) {
                    collect(*pending.front());
                    pending.pop_front();
                }
                return true;
            });
        for (const std::unique_ptr<StartedTask>& started : pending)
            collect(*started);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_listingAndRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
