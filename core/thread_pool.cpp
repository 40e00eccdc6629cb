#include "core/thread_pool.h"

#include "core/task_slots.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

class ThreadPool {
public:
    void run(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        const auto wanted = static_cast<std::size_t>(std::max(1, gf_scanTaskLimit())) + 1;
        while (current_ < wanted) {
            try {
                std::thread([this, generation = generation_] { work(generation); }).detach();
            } catch (...) {
                if (current_ == 0) throw;
                break; // fewer threads: slower, not different
            }
            ++current_;
            ++alive_;
        }
        jobs_.push_back(std::move(job));
        // A busy thread takes the job when it is done with its own: a sleeping one is woken only when
        // there is one.
        const bool wake = idle_ > 0;
        lock.unlock();
        if (wake) more_.notify_one();
    }

    bool stop(std::chrono::milliseconds wait) {
        std::deque<std::function<void()>> dropped;
        std::unique_lock lock(mutex_);
        dropped.swap(jobs_);
        ++generation_;
        current_ = 0;
        more_.notify_all();
        const bool ended = left_.wait_for(lock, wait, [this] { return alive_ == 0; });
        lock.unlock();
        dropped.clear(); // outside the lock: a job's captures may take a while to free
        return ended;
    }

    std::size_t threads() {
        std::lock_guard lock(mutex_);
        return alive_;
    }

private:
    void work(std::uint64_t generation) {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            more_.wait(lock, [&] { return !jobs_.empty() || generation != generation_; });
            --idle_;
            if (generation != generation_) break;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            try {
                job();
            } catch (...) {
                // the job reports its own failures
            }
            job = nullptr; // its captures go before the lock is taken again
            lock.lock();
        }
        --alive_;
        left_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable more_; // a job queued, or a stop
    std::condition_variable left_; // a thread ended
    std::deque<std::function<void()>> jobs_;
    std::uint64_t generation_ = 0; // raised by each stop: the threads of an earlier one end
    std::size_t current_ = 0;      // the threads of this generation
    std::size_t alive_ = 0;        // every thread not ended, of any generation
    std::size_t idle_ = 0;         // threads waiting for a job
};

// Never destroyed: a thread left behind by a stop may still end after the process's statics are gone.
ThreadPool& lf_pool() {
    static ThreadPool* const pool = new ThreadPool;
    return *pool;
}

} // namespace

void gf_runOnPool(std::function<void()> job) {
    lf_pool().run(std::move(job));
}

bool gf_stopThreadPool(std::chrono::milliseconds wait) {
    return lf_pool().stop(wait);
}

std::size_t gf_poolThreads() {
    return lf_pool().threads();
}
