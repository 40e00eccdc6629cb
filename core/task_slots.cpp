#include "core/task_slots.h"

#include "core/run_control.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

std::atomic<std::int32_t> gf_runningScanTasks{0};
std::atomic<std::uint64_t> gf_taskSlotWaits{0};

namespace {

std::atomic<std::int32_t> scanTaskLimit{1};
std::mutex slotMutex;
std::condition_variable slotFreed;
int slotWaiters = 0; // under slotMutex

// How often a wait looks at the run's stop, which wakes nobody.
constexpr auto stopLook = std::chrono::milliseconds(1);

// Takes a slot when one is free.
bool lf_tryClaimSlot() {
    std::int32_t running = gf_runningScanTasks.load();
    while (running < scanTaskLimit.load())
        if (gf_runningScanTasks.compare_exchange_weak(running, running + 1)) return true;
    return false;
}

} // namespace

void gf_setScanTaskLimit(std::int32_t limit) {
    scanTaskLimit.store(std::max<std::int32_t>(1, limit));
}

std::int32_t gf_scanTaskLimit() {
    return scanTaskLimit.load();
}

void gf_resetScanTasks() {
    // hardware_concurrency() may report 0 when it cannot tell.
    gf_setScanTaskLimit(static_cast<std::int32_t>(std::min(std::thread::hardware_concurrency(), 4096u)));
    gf_runningScanTasks.store(0);
    gf_taskSlotWaits.store(0);
}

void gf_waitForTaskSlot() {
    std::unique_lock lock(slotMutex);
    ++slotWaiters;
    while (gf_runningScanTasks.load() >= scanTaskLimit.load() && !runControl.stopping()) {
        gf_taskSlotWaits.fetch_add(1);
        slotFreed.wait_for(lock, stopLook);
    }
    --slotWaiters;
}

bool gf_claimTaskSlot() {
    if (!runControl.stopping() && lf_tryClaimSlot()) return true;
    std::unique_lock lock(slotMutex);
    ++slotWaiters;
    bool claimed = false;
    while (!runControl.stopping() && !(claimed = lf_tryClaimSlot())) {
        gf_taskSlotWaits.fetch_add(1);
        slotFreed.wait_for(lock, stopLook);
    }
    --slotWaiters;
    return claimed;
}

void gf_endScanTask() {
    gf_runningScanTasks.fetch_sub(1);
    // Under the mutex: a wait that has tested the count but not yet slept holds it, so the wake is not
    // lost. Nobody waiting: nobody to wake (most tasks end while the scan has slots to spare).
    std::lock_guard lock(slotMutex);
    if (slotWaiters > 0) slotFreed.notify_one();
}
