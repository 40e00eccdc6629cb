#pragma once
// The processor time of the whole benchmark process (all its threads, user and system), for benchmarks
// whose work runs on several threads: the wall time alone does not say how busy they were.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace bench_cpu {

// The process's processor time so far, in milliseconds.
inline double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Shows the processor time of all the process's threads per iteration as the counter "cpu_ms".
class ProcessCpu {
public:
    explicit ProcessCpu(benchmark::State& state) : state_(state), start_(processCpuMs()) {}
    ~ProcessCpu() {
        state_.counters["cpu_ms"] = (processCpuMs() - start_) / static_cast<double>(state_.iterations());
    }
    ProcessCpu(const ProcessCpu&) = delete;
    ProcessCpu& operator=(const ProcessCpu&) = delete;

private:
    benchmark::State& state_;
    double start_;
};

} // namespace bench_cpu
