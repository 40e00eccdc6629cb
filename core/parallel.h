#pragma once
// A loop over indices on the threads of the pool, for work that waits on files (reading, syncing,
// removing) or that parts of a large list can do at once.

#include "core/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Calls fn(i) for every i in [0, count), on up to `threads` threads (the caller's among them), at most
// one thread per `perThread` indices. Returns once every call has ended; a pool thread that comes to
// the loop after that finds nothing left and touches nothing of the caller's. The caller works too, so
// the loop ends also while every pool thread is busy. The first exception stops the loop (the indices
// not started yet are passed over) and is rethrown.
inline void gf_forEachOnThreads(std::size_t count, std::size_t threads, std::size_t perThread,
                                const std::function<void(std::size_t)>& fn) {
    if (count == 0) return;
    struct Loop {
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::size_t count = 0;
        std::size_t done = 0; // under the mutex
        const std::function<void(std::size_t)>* fn = nullptr;
        std::exception_ptr failure;
        std::mutex mutex;
        std::condition_variable finished;

        void work() {
            for (std::size_t i = next++; i < count; i = next++) {
                std::exception_ptr error;
                if (!failed) {
                    try {
                        (*fn)(i);
                    } catch (...) {
                        error = std::current_exception();
                        failed = true;
                    }
                }
                std::lock_guard lock(mutex);
                if (error && !failure) failure = error;
                if (++done == count) finished.notify_all();
            }
        }
    };
    const auto loop = std::make_shared<Loop>();
    loop->count = count;
    loop->fn = &fn;
    const std::size_t wanted = std::clamp<std::size_t>((count + std::max<std::size_t>(1, perThread) - 1) /
                                                           std::max<std::size_t>(1, perThread),
                                                       1, std::max<std::size_t>(1, threads));
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            gf_runOnPool([loop] { loop->work(); });
        } catch (...) {
            break; // fewer threads: slower, not different
        }
    }
    loop->work();
    std::unique_lock lock(loop->mutex);
    loop->finished.wait(lock, [&] { return loop->done == count; });
    if (loop->failure) std::rethrow_exception(loop->failure);
}

// The processor's hardware thread count, at least 1.
inline std::size_t gf_hardwareThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}
