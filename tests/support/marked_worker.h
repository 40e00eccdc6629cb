#pragma once
// A thread that stands for the engine's worker: it marks itself and waits until the object ends, so
// that the test's own thread is "another thread" meanwhile.

#include "engine/base/engine_thread.h"

#include <functional>
#include <future>
#include <thread>
#include <utility>

class MarkedWorker {
public:
    // `work` runs on the worker once it is marked (nothing by default).
    explicit MarkedWorker(std::function<void()> work = {})
        : thread_([this, work = std::move(work)] {
              const EngineThreadMark mark;
              if (work) work();
              marked_.set_value();
              release_.get_future().wait();
          }) {
        marked_.get_future().wait();
    }
    ~MarkedWorker() {
        release_.set_value();
        thread_.join();
    }
    MarkedWorker(const MarkedWorker&) = delete;
    MarkedWorker& operator=(const MarkedWorker&) = delete;

private:
    std::promise<void> marked_;
    std::promise<void> release_;
    std::thread thread_;
};
