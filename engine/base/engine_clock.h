#pragma once
// The engine's two clocks: its pass counter, the engine's time in 10 ms passes, and its steady clock.
// The pass counter is raised only by the worker, once at the end of each engine pass; it is read by the
// worker and, through FeedHooks.enginePass, by the traffic reader's thread, which stamps each queued
// record with it (an atomic 64-bit count).
// Every steady-clock read of the engine (parked times, ...) goes through the steady clock, so tests can
// hold it still and move it. Worker thread; gf_scaleEngineClock is called once by the window thread at
// start-up, before the worker runs (the clock's state is atomic).

#include <chrono>
#include <cstdint>

// ---- The pass counter -----------------------------------------------------------------------------

// One engine pass every 10 ms while the simulation runs.
inline constexpr std::int64_t enginePassesPerSecond = 100;

// The number of the current engine pass (0 at program start).
std::int64_t gf_enginePass();
// The end of an engine pass: the counter moves on by one (worker thread only).
void gf_advanceEnginePass();
// Tests only: the counter stands at `pass` (0 in gf_resetEngineForTests).
void gf_setEnginePassForTests(std::int64_t pass);

// ---- The steady clock ------------------------------------------------------------------------------

using EngineClock = std::chrono::steady_clock;

EngineClock::time_point gf_engineNow();
// gf_engineNow() as a count of the clock's ticks (the form kept in the aircraft records).
std::int64_t gf_engineTicks();
// The ticks as a time point.
EngineClock::time_point gf_engineTimeOf(std::int64_t ticks);

// From now on the clock goes `scale` times as fast as the steady clock (a run on a faster clock); set once at
// start-up, before the engine runs. 1: the steady clock itself.
void gf_scaleEngineClock(double scale);

// Tests only: the clock stands at `start` until moved; advance moves it; reset gives back the real one.
void gf_holdEngineClockForTests(EngineClock::time_point start = EngineClock::time_point{});
void gf_advanceEngineClockForTests(EngineClock::duration step);
void gf_resetEngineClockForTests();
