#pragma once
// The throttle of the scan tasks: one counter of running tasks and its limit.
// Threads: the worker sets the limit and takes the slots; a task on the pool gives its slot back when
// it ends (atomics).

#include <atomic>
#include <cstdint>

// Running scan tasks: a scan driver adds 1 for each task it starts; every task takes 1 off when it ends
// (also by an exception).
extern std::atomic<std::int32_t> gf_runningScanTasks;

// How many times a wait for a task slot found no free slot and slept: how often the throttle held a scan.
extern std::atomic<std::uint64_t> gf_taskSlotWaits;

// Sets the limit to the processor's hardware thread count (at least 1) and the counters to 0.
void gf_resetScanTasks();
// Sets the limit (values below 1 become 1).
void gf_setScanTaskLimit(std::int32_t limit);
std::int32_t gf_scanTaskLimit();

// Sleeps while the running count is at or above the limit, until a task ends through gf_endScanTask
// or a stop or a close is requested (the run's stop token wakes the wait). A stop or a close ends the
// wait (tasks held by a slow file system may never give their slot back): the caller tests
// runControl.stopping() afterwards and starts no task then.
void gf_waitForTaskSlot();
// As gf_waitForTaskSlot, and takes the slot (adds 1 to the running count) in the same step, so that
// the count never passes the limit. False, with nothing taken, when a stop or a close ended the wait.
bool gf_claimTaskSlot();
// The end of a task: takes 1 off the running count and wakes a starter waiting for a slot.
void gf_endScanTask();
