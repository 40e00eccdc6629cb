#pragma once
// What the scan benchmarks compare with: a plain recursive walk that reads every regular file whole, on
// a given number of threads sharing one stack of folders (it uses nothing of the program), and the
// emptying of the page cache before a cold round.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plain_walk {

// Walks the tree under `root` on `threads` threads sharing one stack of folders and calls
// `onFile(path, worker)` for every regular file, on the thread that found it; `worker` is that thread's
// number (0 .. threads-1), for results kept per thread.
template <typename OnFile>
void forEachFile(const std::filesystem::path& root, unsigned threads, OnFile onFile) {
    namespace fs = std::filesystem;
    std::mutex mutex;
    std::condition_variable more;
    std::vector<fs::path> folders{root};
    std::size_t busy = 0;
    const auto work = [&](unsigned worker) {
        for (;;) {
            fs::path folder;
            {
                std::unique_lock lock(mutex);
                more.wait(lock, [&] { return !folders.empty() || busy == 0; });
                if (folders.empty()) break;
                folder = std::move(folders.back());
                folders.pop_back();
                ++busy;
            }
            std::vector<fs::path> found;
            std::error_code ec;
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code typeError;
                if (it->is_directory(typeError))
                    found.push_back(it->path());
                else if (it->is_regular_file(typeError))
                    onFile(it->path(), worker);
            }
            std::lock_guard lock(mutex);
            for (fs::path& path : found)
                folders.push_back(std::move(path));
            --busy;
            more.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t)
        helpers.emplace_back(work, t);
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
}

// Returns the number of bytes read.
inline std::uint64_t walkAndRead(const std::string& root, unsigned threads) {
    std::vector<std::uint64_t> bytes(threads == 0 ? 1 : threads);
    forEachFile(root, threads, [&](const std::filesystem::path& file, unsigned worker) {
        thread_local std::vector<char> buffer(1 << 16);
        std::ifstream in(file, std::ios::binary);
        std::uint64_t read = 0;
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
            read += static_cast<std::uint64_t>(in.gcount());
        bytes[worker] += read;
    });
    std::uint64_t total = 0;
    for (const std::uint64_t b : bytes)
        total += b;
    return total;
}

// Empties the page cache (as root), outside the timing: the next round reads from the disk as the
// first scan after a boot does. False, with the benchmark skipped and a message, where it cannot.
inline bool dropPageCache(benchmark::State& state) {
    state.PauseTiming();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    const bool dropped = static_cast<bool>(drop << "1" << std::flush);
    state.ResumeTiming();
    if (!dropped)
        state.SkipWithError("cold cache skipped: /proc/sys/vm/drop_caches cannot be written (root only)");
    return dropped;
}

} // namespace plain_walk
