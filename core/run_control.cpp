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
int requestsUnderWay = 0; // stop requests between setting their flags and signalling their sources

// One stop request: its flags are set while it holds the sources' lock, and it signals the sources it
// found there, outside the lock (the signals run the waits' wake-ups). A reset, which clears the flags
// under the same lock, thus comes wholly before the request (the new run is stopped, flags and token) or
// after it (the old run is), and gives the new run sources of its own where a signal is still on its way.
class StopRequest {
public:
    StopRequest() : lock_(sourcesMutex), stop_(stopSource), close_(closeSource) {}
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;
    // The flags are set: signals the close token too when `closeToo`, then the stop token.
    void signal(bool closeToo) {
        ++requestsUnderWay;
        lock_.unlock();
        if (closeToo) close_.request_stop();
        stop_.request_stop();
        lock_.lock();
        --requestsUnderWay;
    }

private:
    std::unique_lock<std::mutex> lock_;
    std::stop_source stop_;
    std::stop_source close_;
};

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
    // Under the sources' lock, which every stop request holds while it sets its flags.
    std::lock_guard lock(sourcesMutex);
    close.store(false);
    stop.store(false);
    reason.store(0);
    restartDelay.store(0);
    lateSettingsRestart.store(-1);
    // A source that is signalled, or that a request of the run now over is still to signal, stays with
    // that run.
    if (stopSource.stop_requested() || requestsUnderWay > 0) stopSource = std::stop_source();
    if (closeSource.stop_requested() || requestsUnderWay > 0) closeSource = std::stop_source();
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
    StopRequest request;
    if (reason == StopReason::UserClosedSim) {
        std::int32_t expected = 0;
        const bool stored =
            runControl.reason.compare_exchange_strong(expected, static_cast<std::int32_t>(reason));
        runControl.close.exchange(true);
        runControl.stop.exchange(true);
        request.signal(true);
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
    request.signal(false);
    return stored;
}

void gf_forceStopReason(StopReason reason) {
    StopRequest request;
    runControl.reason.store(static_cast<std::int32_t>(reason));
    runControl.stop.store(true);
    request.signal(false);
}
