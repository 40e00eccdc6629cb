/*
 * Keeps the pass counter and the engine clock's state in process-wide atomics, so several threads
 * may read them without a lock.
 */
#include "engine/base/engine_clock.h"

#include <atomic>

namespace {

std::atomic<std::int64_t> passCount{0};

std::atomic<bool> held{false};
std::atomic<EngineClock::rep> heldTicks{0};
std::atomic<double> scale{1.0};
std::atomic<EngineClock::rep> scaleAnchorTicks{0};

} // namespace

std::int64_t gf_enginePass() {
    return passCount.load();
}

void gf_advanceEnginePass() {
    passCount.fetch_add(1);
}

void gf_setEnginePassForTests(std::int64_t pass) {
    passCount.store(pass);
}

EngineClock::time_point gf_engineNow() {
    // A test hold wins over scaling.
    if (held.load()) return EngineClock::time_point(EngineClock::duration(heldTicks.load()));
    const double factor = scale.load();
    if (factor == 1.0) return EngineClock::now();
    const EngineClock::time_point anchor{EngineClock::duration(scaleAnchorTicks.load())};
    // With factor 2 and 3 s of real time since the anchor, this gives anchor + 6 s.
    return anchor + std::chrono::duration_cast<EngineClock::duration>((EngineClock::now() - anchor) * factor);
}

void gf_scaleEngineClock(double factor) {
    // The anchor is stored before the factor, so a reader that loads the new factor then loads the
    // new anchor.
    scaleAnchorTicks = EngineClock::now().time_since_epoch().count();
    scale = factor;
}

std::int64_t gf_engineTicks() {
    return static_cast<std::int64_t>(gf_engineNow().time_since_epoch().count());
}

EngineClock::time_point gf_engineTimeOf(std::int64_t ticks) {
    return EngineClock::time_point(EngineClock::duration(ticks));
}

void gf_holdEngineClockForTests(EngineClock::time_point start) {
    heldTicks = start.time_since_epoch().count();
    held = true;
}

void gf_advanceEngineClockForTests(EngineClock::duration step) {
    // This moves only a held clock: the next hold overwrites ticks added before it.
    heldTicks += step.count();
}

void gf_resetEngineClockForTests() {
    held = false;
    heldTicks = 0;
    scale = 1.0;
}
