#include "core/task_slots.h"

#include "core/run_control.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

std::atomic<std::int32_t> gf_runningScanTasks{0};
std::atomic<std::uint64_t> gf_taskSlotWaits{0};

namespace {

std::atomic<std::int32_t> scanTaskLimit{1};
std::mutex slotMutex;
std::condition_variable slotFreed; // a task ended, or the run's stop or close was requested
int slotWaiters = 0;               // under slotMutex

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

namespace {

// Sleeps until `ready` (called under the mutex) holds or the run stops. A task's end wakes the wait
// (gf_endScanTask), and so does a stop or a close request through the run's stop token. True when
// `ready` held.
template <typename Ready> bool lf_waitForSlot(Ready ready) {
    // Registered before the mutex is taken and removed after it is let go: the callback takes the
    // mutex, and it runs at once when the stop was requested already.
    const std::stop_callback wakeOnStop(gf_runStopToken(), [] {
        std::lock_guard lock(slotMutex);
        slotFreed.notify_all();
    });
    std::unique_lock lock(slotMutex);
    ++slotWaiters;
    bool got = false;
    // The flags are looked at too: a stop that sets them without a request (tests) is seen at the next
    // task's end.
    while (!runControl.stopping() && !(got = ready())) {
        gf_taskSlotWaits.fetch_add(1);
        slotFreed.wait(lock);
    }
    --slotWaiters;
    return got;
}

} // namespace

void gf_waitForTaskSlot() {
    (void)lf_waitForSlot([] { return gf_runningScanTasks.load() < scanTaskLimit.load(); });
}

bool gf_claimTaskSlot() {
    if (!runControl.stopping() && lf_tryClaimSlot()) return true;
    return lf_waitForSlot(lf_tryClaimSlot);
}

void gf_endScanTask() {
    gf_runningScanTasks.fetch_sub(1);
    // Under the mutex: a wait that has tested the count but not yet slept holds it, so the wake is not
    // lost. Nobody waiting: nobody to wake (most tasks end while the scan has slots to spare).
    std::lock_guard lock(slotMutex);
    if (slotWaiters > 0) slotFreed.notify_all();
}
