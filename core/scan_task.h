#pragma once
// One file task of a scan: started on the pool in the task slot the scan has taken, and waited for by
// the scan's thread. The wait sleeps until the task's result is there, its deadline passes or the run's
// stop (or close) token is signalled; nothing looks at the clock or the flags in between.

#include "core/task_slots.h"
#include "core/thread_pool.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

enum class ScanTaskWait { ready, timedOut, stopped };

template <typename T> class ScanTaskResult {
public:
    // Sleeps until the result is there (ready), `deadline` passes (timedOut) or `stop` is signalled
    // (stopped); a result that is there wins.
    ScanTaskWait wait(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, stop, deadline, [this] { return done_; })) return ScanTaskWait::ready;
        return stop.stop_requested() ? ScanTaskWait::stopped : ScanTaskWait::timedOut;
    }

    // The result of a task that is ready; rethrows what the task threw.
    T take() {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }

    template <typename Work> void run(Work& work) {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        publish(std::move(value), error);
    }

    // A task that never ran (dropped by the pool's stop) ends as a broken promise, as a future does.
    void abandon() {
        publish(std::nullopt, std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
    }

private:
    void publish(std::optional<T> value, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        value_ = std::move(value);
        error_ = error;
        done_ = true;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

namespace scan_task_detail {

// Gives a task's slot back once: when the task's work ends, or when a task that never ran is destroyed.
class Slot {
public:
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() { giveBack(); }
    void giveBack() {
        if (!given_.exchange(true)) gf_endScanTask();
    }

private:
    std::atomic<bool> given_{false};
};

// Held by the job on the pool: whether the job runs or is dropped, its result ends.
template <typename T> struct Ending {
    std::shared_ptr<ScanTaskResult<T>> result;
    ~Ending() {
        if (result) result->abandon();
    }
};

} // namespace scan_task_detail

// Starts `work` on the pool in the slot the caller has taken (gf_claimTaskSlot). The slot is given back
// as the work ends, before its result is there. Throws as gf_runOnPool does (the slot is given back).
template <typename Work> auto gf_startScanTask(Work work) {
    using T = std::invoke_result_t<Work&>;
    auto result = std::make_shared<ScanTaskResult<T>>();
    auto slot = std::make_shared<scan_task_detail::Slot>();
    const std::shared_ptr<scan_task_detail::Ending<T>> ending(new scan_task_detail::Ending<T>{result});
    gf_runOnPool([ending, slot, work = std::move(work)]() mutable {
        auto inSlot = [&] {
            struct SlotBack {
                scan_task_detail::Slot& slot;
                ~SlotBack() { slot.giveBack(); }
            } back{*slot};
            return work();
        };
        ending->result->run(inSlot);
    });
    return result;
}
