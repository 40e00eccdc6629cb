#include "engine/base/engine_thread.h"

#include "core/log.h"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// The default id stands for "no worker marked".
std::atomic<std::thread::id> markedWorker{};

} // namespace

EngineThreadMark::EngineThreadMark() {
    markedWorker = std::this_thread::get_id();
}

EngineThreadMark::~EngineThreadMark() {
    // A worker that ends after its successor has marked itself leaves the successor's mark.
    std::thread::id self = std::this_thread::get_id();
    markedWorker.compare_exchange_strong(self, std::thread::id{});
}

bool gf_onEngineThread() {
    const std::thread::id worker = markedWorker.load();
    return worker == std::thread::id{} || worker == std::this_thread::get_id();
}

void gf_checkEngineThread(const char* owner) {
    if (gf_onEngineThread()) return;
    gf_logError(fmt::format("{} written by a thread other than the engine's worker", owner));
    gf_logFlush();
    std::abort();
}
