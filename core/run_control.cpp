#include "core/run_control.h"

#include <array>
#include <mutex>

// The tokens' waits end through std::stop_callback, which waits on a standard semaphore: with MinGW's
// libstdc++ that must be the system's one, which loses no wake-up (the build sets this; see
// CMakeLists.txt).
#if defined(_WIN32) && defined(__GLIBCXX__) && !_GLIBCXX_USE_POSIX_SEMAPHORE
#error "the Windows build needs _GLIBCXX_USE_POSIX_SEMAPHORE=1"
#endif

RunControl runControl;

namespace {

// Signalled by the stop requests; new ones at every reset.
std::mutex sourcesMutex;
std::stop_source stopSource;
std::stop_source closeSource;

// Copies the source under the lock and signals it outside: the request runs the waits' wake-ups.
void lf_signal(std::stop_source& source) {
    std::stop_source copy;
    {
        std::lock_guard lock(sourcesMutex);
        copy = source;
    }
    copy.request_stop();
}

constexpr std::array<std::string_view, 9> reasonTexts{
    "NOT YET SET",      "SIM WAS CLOSED", "NEW FLIGHT",   "NEW SETTINGS", "USER CLOSED SIM",
    "SIMCONNECT ERROR", "READER ERROR",   "SYSTEM ERROR", "NEW VERSION",
};

} // namespace

std::string_view gf_stopReasonText(StopReason reason) {
    auto code = static_cast<std::int32_t>(reason);
    if (code < 0 || code >= static_cast<std::int32_t>(reasonTexts.size())) return "???";
    return reasonTexts[static_cast<std::size_t>(code)];
}

void RunControl::reset() {
    close.store(false);
    stop.store(false);
    reason.store(0);
    restartDelay.store(0);
    lateSettingsRestart.store(-1);
    std::lock_guard lock(sourcesMutex);
    if (stopSource.stop_requested()) stopSource = std::stop_source();
    if (closeSource.stop_requested()) closeSource = std::stop_source();
}

std::stop_token gf_runStopToken() {
    std::lock_guard lock(sourcesMutex);
    return stopSource.get_token();
}

std::stop_token gf_runCloseToken() {
    std::lock_guard lock(sourcesMutex);
    return closeSource.get_token();
}

bool gf_requestStop(StopReason reason, std::int32_t restartDelaySeconds) {
    // The reason is stored before the tokens are signalled: a thread woken by the stop reads it.
    if (reason == StopReason::UserClosedSim) {
        std::int32_t expected = 0;
        const bool stored =
            runControl.reason.compare_exchange_strong(expected, static_cast<std::int32_t>(reason));
        runControl.close.exchange(true);
        runControl.stop.exchange(true);
        lf_signal(closeSource);
        lf_signal(stopSource);
        return stored;
    }
    const bool stoppedBefore = runControl.stop.exchange(true);
    bool stored = false;
    if (stoppedBefore) {
        if (reason == StopReason::NewSettings) runControl.lateSettingsRestart.store(restartDelaySeconds);
    } else {
        // A close may have stored its reason before its flags; the first reason stays.
        std::int32_t expected = 0;
        stored = runControl.reason.compare_exchange_strong(expected, static_cast<std::int32_t>(reason));
        if (stored) runControl.restartDelay.store(restartDelaySeconds);
    }
    lf_signal(stopSource);
    return stored;
}

void gf_forceStopReason(StopReason reason) {
    runControl.reason.store(static_cast<std::int32_t>(reason));
    runControl.stop.store(true);
    lf_signal(stopSource);
}
