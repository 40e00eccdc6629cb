#pragma once
// The program's one pool of threads for work that runs beside the worker: the scans' file tasks, their
// walks and their file writers, the park airport's file read off the cycle, and the loops over many
// files. Its threads sleep while there is no work. It starts with
// the first job, with one thread more than the scan-task limit (the tasks' slots and a scan's walk),
// and grows when the limit is raised. It stops at the program's close.

#include <chrono>
#include <cstddef>
#include <functional>

// Runs `job` on a thread of the pool (queued while every thread is busy). An exception leaving the job
// is dropped: a job reports its own failures. Throws std::system_error when no thread could be started
// for a pool that has none yet (the job is then not run).
void gf_runOnPool(std::function<void()> job);

// Ends the pool: the queued jobs are dropped and the threads end once their running job ends. Waits at
// most `wait` for that; a thread still in a job then (a read held by a stalled disk) is left to end by
// itself. True when every thread has ended. A later job starts the pool again.
bool gf_stopThreadPool(std::chrono::milliseconds wait);

// The threads of the pool that have started and not ended (those left behind by a stop among them).
std::size_t gf_poolThreads();
