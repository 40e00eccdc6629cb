/*
 * Ends a worker run and decides what comes next. lf_closingDown logs the stop reason and stops the
 * run through the optional steps of gf_runSteps. For a restart reason it then shows a countdown,
 * waits for the run's threads, sets every run-time state back with lf_resetRunState and posts
 * UiMessage::startRun; any other reason posts UiMessage::storeAndQuit. runControl is the state
 * shared with the window thread, and its close flag is checked between the steps so that a close
 * always ends the process instead of restarting it.
 */
#include "app/closing.h"

#include "app/commands.h"
#include "app/invalidate.h"
#include "app/main_run.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "app/status_line.h"
#include "app/window_lines.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/version.h"

#include <fmt/format.h>

#include <string>

using namespace std::chrono_literals;

namespace {

// Calls a run step only when it is set; an empty step is skipped without a word.
template <class F, class... A> void lf_call(const F& step, A&&... args) {
    if (step) step(std::forward<A>(args)...);
}

// Shown on the status line and written to the log even though a stop is requested (the status line
// logs nothing while stopping).
void lf_showAndLog(const std::string& text) {
    gf_showMessage(text, false);
    gf_log(text);
}

// The three reasons that restart within the same process; every other reason ends it.
bool lf_restartReason(StopReason reason) {
    return reason == StopReason::NewSettings || reason == StopReason::SimConnectError ||
           reason == StopReason::ReaderError;
}

// Reason 7 waits for the user: a close quits, a new install path or simulator choice restarts.
void lf_waitAfterSystemError() {
    while (!runControl.close) {
        // exchange(-1) takes a pending delay and clears it in one step, so one request is acted on
        // once; a value below 0 means nothing is pending.
        const std::int32_t delay = runControl.lateSettingsRestart.exchange(-1);
        if (delay >= 0) {
            runControl.reason = static_cast<std::int32_t>(StopReason::NewSettings);
            runControl.restartDelay = delay;
            return;
        }
        // Polls every half second; a close ends the loop and falls through to the closing message
        // below.
        gf_sleep(500ms);
    }
    lf_showAndLog(fmt::format("User closed {}", gf_productName));
}

// Nothing of the run may still touch the globals when they are reset or the process ends.
void lf_waitForRunThreads() {
    const auto& s = gf_runSteps();
    // The sim client is joined first. A missing waitForReaders step counts as done, and a timeout
    // is only logged while the closing goes on.
    lf_call(s.joinSimClient);
    if (s.waitForReaders && !s.waitForReaders(readerEndLimit))
        gf_logError("The readers did not report their end in time");
}

bool lf_restartCountdown() {
    const auto& s = gf_runSteps();
    const std::int32_t n = runControl.restartDelay;
    // A delay below 1 skips the countdown; the result still reports whether a close has arrived.
    if (n < 1) return !runControl.close;
    gf_log(fmt::format("Restarting after {} seconds", n));
    gf_log(std::string(48, '-'));
    for (std::int32_t k = n; k >= 1; --k) {
        if (runControl.close) return false;
        gf_showMessage(fmt::format("Restarting after {} second{}", k, gf_plural(k)), false);
        const auto shown = s.now();
        // Each second is waited out in slices of at most 100 ms, so a close is seen quickly; the
        // +1ms keeps a short rest from truncating to 0. Example: 40.6 ms left casts to 40, plus 1
        // gives a 41 ms sleep, while 350 ms left gives 100 ms.
        while (s.now() - shown < 1s) {
            if (runControl.close) return false;
            s.sleep(std::min<std::chrono::milliseconds>(
                100ms, std::chrono::duration_cast<std::chrono::milliseconds>(1s - (s.now() - shown)) + 1ms));
        }
    }
    // The log may already be closed here, so this line is only written when it is open.
    if (gf_logIsOpen()) gf_log("Restart countdown finished");
    return !runControl.close;
}

} // namespace

void lf_resetRunState() {
    const auto& s = gf_runSteps();
    // The feed, the sim link and the engine are reset first; the window's lines are then cleared
    // under statusMutex, which the window thread also takes.
    lf_call(s.resetFeed);
    lf_call(s.resetSimLink);
    lf_call(s.resetEngine);

    {
        std::lock_guard lock(mainWindow.statusMutex);
        mainWindow.messageLine.clear();
        mainWindow.errorLine.clear();
        mainWindow.messageSecond = 0;
    }
    feedStarting = true;
    gf_invalidate(uiWholeArea);

    // A close that comes while the run is reset is kept: the next run then ends at once.
    const bool closed = runControl.close.load();
    runControl.reset();
    if (closed) gf_requestStop(StopReason::UserClosedSim, 0);
    secondTick = false;
    flightPaused = false;
    runSeconds = 0;
    gf_clearWindowRequests();
    gf_resetMainRunState();
}

void lf_closingDown() {
    const auto& s = gf_runSteps();
    // All stop steps share one try block: an exception skips the remaining steps, is shown and
    // logged, and the restart-or-quit decision below still runs.
    try {
        gf_log(fmt::format("Exiting: {}", gf_stopReasonText(runControl.stopReason())));
        lf_call(s.setAddingStackOpen, false);
        lf_call(s.stopSimClient);
        lf_call(s.stopReaders);
        gf_sleep(500ms);
        lf_call(s.closeRealTrafficLink);
        // Only a SystemError stop blocks here, until the user closes or new settings arrive; the
        // latter changes the reason to NewSettings, which the decision below then restarts on.
        if (runControl.stopReason() == StopReason::SystemError) lf_waitAfterSystemError();
        lf_call(s.leaveParkAirport);
        lf_call(s.removeFlightPlanFolder);
        DESTINATION.set("");
        BLOCK_CALLSIGN.set("");
        lf_call(s.logLiveryMatchSummary);
        lf_call(s.logNoMatchList);
    } catch (const std::exception& e) {
        lf_showAndLog(fmt::format("{} exception {}", "lf_closingDown", e.what()));
    } catch (...) {
        lf_showAndLog(fmt::format("{} exception {}", "lf_closingDown", "Unknown exception"));
    }

    // Read after the steps, so a reason changed by lf_waitAfterSystemError counts.
    const StopReason reason = runControl.stopReason();
    // A close always quits, also one pressed during the countdown.
    bool restart = lf_restartReason(reason) && !runControl.close;
    if (restart) {
        freshStart = false;
        gf_clearError();
        gf_clearMessage();
        lf_showAndLog("Prepare for a restart ...");
        // After a SimConnect or reader error, both scan boxes are switched off and saved, so the
        // restart runs without a livery or airport scan.
        if (reason == StopReason::SimConnectError || reason == StopReason::ReaderError) {
            for (auto* box : {&SCAN_LIVERIES, &SCAN_AIRPORTS}) {
                box->value = false;
                box->save();
            }
        }
        restart = lf_restartCountdown();
    }
    if (restart) {
        // The run's threads are waited for only after the countdown; a close during that wait
        // still cancels the restart.
        lf_waitForRunThreads();
        restart = !runControl.close;
    }
    if (restart) {
        lf_resetRunState();
        gf_logFlush();
        gf_ui().post(UiMessage::startRun);
        return;
    }
    freshStart = true;
    // A new flight ends the process after a ten-second message, which a close cuts short.
    if (reason == StopReason::NewFlight && !runControl.close) {
        lf_showAndLog(
            fmt::format("New flight detected, {} will close, please restart manually ...", gf_productName));
        gf_sleepUnlessClosing(10s);
    }
    lf_waitForRunThreads(); // a second call finds nothing left to wait for
    gf_logFlush();
    gf_ui().post(UiMessage::storeAndQuit);
}
