/*
 * Drives the worker's main run. It waits for the simulator and a known user position, starts the
 * RealTraffic link or marks it unused, starts the readers and waits for the first traffic, then
 * runs passes paced 10 ms apart. Every step is a hook from gf_runSteps that lf_call skips when
 * unset. lf_cyclePass does per-pass work, and once secondTick has been set it runs the
 * once-a-second schedule on runSeconds, with extra duties at multiples of 5, 15, 30 and 59. While
 * the simulator is not running it takes the pause path, paced by pauseCountdown, which
 * gf_resetMainRunState puts back to 100.
 */
#include "app/main_run.h"

#include "app/main_window.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "app/status_line.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/settings.h"
#include "core/timeutil.h"
#include "engine/engine_cycle.h"
#include "feed/feed_state.h"
#include "platform/os/timer.h"

#include <fmt/format.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Counts paused passes down from 100, so the pause-second work runs once every 100 passes (with 10
// ms passes, about once a second).
std::int32_t pauseCountdown = 100;

// An empty std::function is skipped silently, so every run step is optional.
template <class F, class... A> void lf_call(const F& step, A&&... args) {
    if (step) step(std::forward<A>(args)...);
}

// True only when the hook exists and answers true.
bool lf_professional() {
    const auto& s = gf_runSteps();
    return s.professionalPeer && s.professionalPeer();
}

// Does nothing when either hook is missing or no position is known yet.
void lf_userPositionToRangeCentre() {
    const auto& s = gf_runSteps();
    if (!s.setRangeCentre || !s.userPosition) return;
    if (auto p = s.userPosition()) s.setRangeCentre(*p);
}

// Refreshes the user state first. A position within 0.0001 degrees of 0 on both axes counts as
// unknown: lat 0.00005 with lon 0 gives false.
bool lf_userPositionKnown() {
    const auto& s = gf_runSteps();
    lf_call(s.refreshUserState);
    if (!s.userPosition) return false;
    const auto p = s.userPosition();
    return p && (std::fabs(p->lat) > 0.0001 || std::fabs(p->lon) > 0.0001);
}

// Without the hook, writes feedStatus directly. Either way the counts band is repainted so the
// "RT" box follows.
void lf_showRealTrafficConnected(bool connected) {
    const auto& s = gf_runSteps();
    if (s.showRealTrafficConnected)
        s.showRealTrafficConnected(connected);
    else
        feedStatus.realTrafficConnected = connected;
    gf_invalidate(uiCountsBand);
}

} // namespace

void gf_resetMainRunState() {
    // The same value the countdown takes when a pause begins.
    pauseCountdown = 100;
}

namespace {

// Returns false on a stop request. It polls simRunning every 100 ms, so an unset simRunning hook
// keeps it waiting until a stop. After each request, it polls for a known position (500 ms, then
// 200 ms).
bool lf_waitForSimAndUser() {
    const auto& s = gf_runSteps();
    while (!(s.simRunning && s.simRunning())) {
        if (runControl.stopping()) return false;
        gf_sleep(100ms);
    }
    if (runControl.stopping()) return false;
    lf_call(s.requestUserOnGround); // a failure is logged and handled by the link
    while (!lf_userPositionKnown()) {
        if (runControl.stopping()) return false;
        gf_sleep(500ms);
    }
    lf_call(s.requestUserTitleAndModel);
    while (!lf_userPositionKnown()) {
        if (runControl.stopping()) return false;
        gf_sleep(200ms);
    }
    return !runControl.stopping();
}

// flightPaused.exchange(false) makes the resume log and the reopening of the adding stack happen
// once per pause. runSeconds is incremented before everySecondDuties, so the duties see the new
// count.
void lf_everySecond() {
    const auto& s = gf_runSteps();
    if (flightPaused.exchange(false)) {
        gf_log(fmt::format("{} Flight resumed", gf_utcClockNow()));
        lf_call(s.setAddingStackOpen, true);
    }
    ++mainWindow.clockSecond;
    gf_expireMessageLine();
    gf_updateAircraftCounts();
    gf_refreshWeekSlot();
    ++runSeconds;
    lf_call(s.everySecondDuties, runSeconds.load());
}

// Reached when runSeconds is a multiple of 15. autoRange therefore runs only on multiples of 30,
// and runSeconds goes back to 0 once it reaches engineDaySeconds.
void lf_every15Seconds() {
    const auto& s = gf_runSteps();
    const std::int32_t seconds = runSeconds;
    lf_call(s.every15SecondsDuties, seconds);
    if (s.readersWithoutData && s.readersWithoutData()) lf_call(s.checkReaderActivity);
    if (seconds % 30 == 0 && AUTO_RANGE.value) lf_call(s.autoRange);
    // The engine's 15-second step has run the day's end.
    if (seconds >= engineDaySeconds) runSeconds = 0;
    // The log is flushed at every 15-second step.
    gf_logFlush();
}

// The first paused pass (flightPaused was false) closes the adding stack, restarts the countdown,
// clears the position buffers and logs once. Every pass then decrements the countdown.
void lf_simNotRunning() {
    const auto& s = gf_runSteps();
    if (!flightPaused.exchange(true)) {
        lf_call(s.setAddingStackOpen, false);
        pauseCountdown = 100;
        lf_call(s.clearPositionBuffers);
        gf_log(fmt::format("{} Flight not running", gf_utcClockNow()));
    }
    --pauseCountdown;
    // Only 0 is a multiple of 100 here. After 100 paused passes (100 down to 0), the user state is
    // sent and the counts are refreshed, and the countdown restarts at 100.
    const bool pauseSecond = pauseCountdown % 100 == 0;
    lf_call(s.enginePausedPass, pauseSecond);
    if (pauseSecond) lf_call(s.sendUserState);
    if (pauseCountdown < 1) {
        pauseCountdown = 100;
        gf_updateAircraftCounts();
        gf_refreshWeekSlot();
    }
}

} // namespace

// The adding stack is handled on every running pass, but the timed work waits for a second tick.
// Multiples of 5 return early, so the 59-second check is skipped when both hold: at 295 seconds it
// does not run.
bool lf_cyclePass() {
    const auto& s = gf_runSteps();
    // The flags are tested on every pass: a simulator that stops answering sends no more ticks.
    if (runControl.stopping()) return false;
    if (!(s.simRunning && s.simRunning())) {
        lf_simNotRunning();
        return !runControl.stopping();
    }
    lf_call(s.handleAddingStack);
    // exchange(false) consumes the tick, so one tick gives exactly one once-a-second step.
    if (!secondTick.exchange(false)) return !runControl.stopping();
    lf_everySecond();
    if (runControl.stopping()) return false;
    const std::int32_t seconds = runSeconds;
    if (seconds % 5 == 0) {
        lf_call(s.refreshUserState);
        lf_userPositionToRangeCentre();
        if (lf_professional()) lf_call(s.sendSimTime);
        lf_call(s.every5SecondsDuties, seconds);
        if (seconds % 15 == 0) lf_every15Seconds();
        return true;
    }
    // Reached only on seconds that are not multiples of 5.
    if (seconds % 59 == 0) lf_call(s.checkReaderActivity);
    return true;
}

// The order matters: the containers and the simulator client come before the wait, the links and
// readers come before the traffic wait, and runSeconds and the deadline are set just before the
// first pass.
void lf_mainRun() {
    const auto& s = gf_runSteps();
    lf_showRealTrafficConnected(false);
    gf_invalidate(uiCountsBand);

    lf_call(s.reserveContainers);
    gf_invalidate(uiWholeArea);
    lf_call(s.startSimClient);
    if (!lf_waitForSimAndUser()) return;
    // One range adjustment before the cycle; after that, lf_every15Seconds repeats it every 30 s.
    if (AUTO_RANGE.value) lf_call(s.autoRange);

    // The local server is started only for local RealTraffic without Aerowinx. Otherwise the box
    // is marked connected at once.
    if (realTrafficLocal && !AEROWINX.value) {
        lf_call(s.startServer, PORT_NUMBER.value());
    } else {
        lf_showRealTrafficConnected(true); // the RealTraffic link is not used
    }
    if (runControl.stopping()) return;
    feedStarting = false; // the "RT" box shows the link's state from now on
    gf_invalidate(uiCountsBand);

    if (AEROWINX.value) {
        lf_call(s.setProfessionalPeer, false);
    } else {
        lf_call(s.awaitRealTraffic);
        if (lf_professional()) lf_call(s.sendSimTime);
    }
    if (runControl.stopping()) return;

    lf_call(s.setAddingStackOpen, false);
    lf_call(s.startQnhReader);
    if (!gf_sleepUnlessStopping(2s)) return;
    lf_call(s.startTrafficReader);
    lf_call(s.sendUserState);
    lf_userPositionToRangeCentre();

    // Waits up to 150 × 100 ms = 15 s for a last traffic time whose whole part is not 0. A stop
    // request ends the run, and running out of time only logs.
    if (s.lastTrafficTime) {
        for (int i = 0; i < 150 && std::trunc(s.lastTrafficTime()) == 0.0; ++i)
            if (!gf_sleepUnlessStopping(100ms)) return;
        if (std::trunc(s.lastTrafficTime()) == 0.0) gf_log("No traffic in this region?");
    }

    gf_refreshWeekSlot();
    lf_call(s.updateStaticParking, true);
    lf_call(s.checkReaderActivity);
    // The cycle's schedule counts from 0 here.
    runSeconds = 0;

    // The first pass is due 10 ms from now.
    auto deadline = s.now() + 10ms;
    lf_call(s.setAddingStackOpen, true);
    CALLSIGN_2_OBJECTID.fillCombo();
    CS2OID_BUTTON.enable(true);

    const os::TimerResolution fineSleeps(1); // given back however the cycle ends, a throw included
    const LogFlushedByCycle logFlushes;      // its once-a-second duties flush the log
    bool running = lf_cyclePass();
    while (running) {
        // Sleeps only when at least 1 ms remains; a shorter remainder runs the next pass at once.
        if (deadline - s.now() >= 1ms) {
            // A sleep may end early: sleep again until the clock has reached the deadline.
            for (auto left = deadline - s.now(); left > 0ns; left = deadline - s.now())
                s.sleep(std::chrono::ceil<std::chrono::milliseconds>(left));
        }
        // While a tick waits, the deadline restarts from now. Lag built up in the last second is
        // dropped instead of paid back by catch-up passes; otherwise the deadline advances by 10
        // ms.
        if (secondTick) deadline = s.now();
        deadline += 10ms;
        running = lf_cyclePass();
    }
}
