/*
 * Implements the inbox between the window and the engine. Request functions on any thread raise an
 * atomic flag, or store a value in an atomic that holds a sentinel when nothing is asked. The
 * worker's take functions exchange that value back to the sentinel, so each request is served at
 * most once and a later post before serving replaces the earlier one. gf_serveEngineRequests runs
 * the requests served at once in a fixed order each pass. gf_serveRereadRequest leaves its flag
 * raised while static parking is busy. The destination holds a string, so it goes through a mutex
 * instead of an atomic.
 */
#include "engine/engine_requests.h"

#include "core/hooks.h"
#include "core/settings.h"
#include "engine/base/ac_removal.h"
#include "engine/base/callsign_choice.h"
#include "engine/base/engine_status.h"
#include "engine/base/engine_tables.h"
#include "engine/base/engine_thread.h"
#include "engine/stands/conflicts.h"
#include "engine/static/park_airports.h"
#include "engine/static/static_driver.h"
#include "engine/static/static_parking_state.h"

EngineRequests engineRequests;

void EngineRequests::requestFlushStatic() {
    flushStaticRequested = true;
}

void EngineRequests::requestReread() {
    rereadParkAirportsRequested = true;
}

void EngineRequests::requestCallsignList() {
    callsignListRequested = true;
}

void EngineRequests::requestCallsignTracking() {
    callsignChoiceChanged = true;
}

void EngineRequests::requestBlockedCallsignCheck() {
    blockListChanged = true;
}

void EngineRequests::requestCallsignChoiceReset() {
    callsignChoiceResetRequested = true;
}

void EngineRequests::requestNoMatchClear() {
    matchingDepthRaised = true;
}

void EngineRequests::requestStaticParkingNow() {
    // The countdown and the busy mark are served in the next pass; the renewal flag waits for the
    // 15-second step.
    countdown_ = staticRenewalMinutes;
    staticParkingBusyRequested = true;
    staticParkingNowRequested = true;
}

void EngineRequests::requestLiveTrim(std::int32_t maxLive) {
    // Negative limits are clamped to 0, so the -1 sentinel can never be posted.
    trimTo_ = maxLive < 0 ? 0 : maxLive;
}

void EngineRequests::requestParkedNavLights(bool on) {
    navLights_ = on ? 1 : 0;
}

void EngineRequests::requestDestination(const std::string& icao, const Lalo& position) {
    std::lock_guard lock(destinationMutex_);
    // Replaces a destination not yet taken; only the latest one is served.
    destination_.emplace(icao, position);
}

std::optional<std::int32_t> EngineRequests::takeRenewalCountdown() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    // The sentinel is the lowest int32, so any posted minute count, even 0 or negative, comes
    // back.
    const std::int32_t minutes = countdown_.exchange(noCountdown);
    if (minutes == noCountdown) return std::nullopt;
    return minutes;
}

std::optional<std::int32_t> EngineRequests::takeLiveTrim() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    const std::int32_t limit = trimTo_.exchange(none);
    if (limit == none) return std::nullopt;
    return limit;
}

std::optional<bool> EngineRequests::takeParkedNavLights() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    const std::int32_t on = navLights_.exchange(none);
    if (on == none) return std::nullopt;
    return on == 1;
}

std::optional<std::pair<std::string, Lalo>> EngineRequests::takeDestination() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    std::optional<std::pair<std::string, Lalo>> request;
    std::lock_guard lock(destinationMutex_);
    // Swapping under the lock leaves the stored request empty for the next post.
    request.swap(destination_);
    return request;
}

void EngineRequests::clear() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    // Every flag is listed here; a new flag that is left out would survive a restart.
    for (auto* flag : {&flushStaticRequested, &rereadParkAirportsRequested, &callsignListRequested,
                       &staticParkingNowRequested, &staticParkingBusyRequested, &blockListChanged,
                       &callsignChoiceChanged, &matchingDepthRaised, &callsignChoiceResetRequested})
        flag->store(false);
    trimTo_ = none;
    countdown_ = noCountdown;
    navLights_ = none;
    std::lock_guard lock(destinationMutex_);
    destination_.reset();
}

namespace {

void lf_trimLive(std::int32_t limit) {
    // Only active aircraft count. Example: 30 active with a limit of 25 makes up to 5 removal
    // calls, stopping early when gf_removeFarthestLiveAc returns true.
    std::int64_t active = 0;
    for (const LiveAc& ac : engineLists.liveAcs)
        if (ac.simState == SimState::active) ++active;
    for (; active > limit; --active)
        if (gf_removeFarthestLiveAc(-1.0)) break;
}

void lf_setParkedNavLights(bool on) {
    const std::uint32_t value = on ? 1u : 0u;
    for (const StaticAc& ac : engineLists.staticAcs)
        if (ac.simState == SimState::active && ac.oid != 0) gf_setNavLights(ac.oid, value);
    for (const LiveAc& ac : engineLists.liveAcs)
        if (ac.simState == SimState::active && ac.phase == AcPhase::parked && ac.oid != 0)
            gf_setNavLights(ac.oid, value);
}

void lf_flushStatic() {
    gf_removeAllStatic();
    // The check box is only shown again when the setting actually changes.
    if (!INITIAL_LOAD_ONLY.value.load()) {
        INITIAL_LOAD_ONLY.value = true; // for this run only: not saved
        gf_showWindowCheckBox(INITIAL_LOAD_ONLY);
    }
}

void lf_fillCallsignList() {
    // The text is emptied and the controls repainted before the list is filled.
    engineStatus.setCallsignChoiceText({});
    if (const auto& repaint = gf_engineHooks().repaintControls) repaint();
    gf_fillCallsignChoice();
    // The list's first entry is tracked at the next serving.
    engineRequests.callsignChoiceChanged = true;
}

} // namespace

void gf_serveEngineRequests() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    EngineRequests& r = engineRequests;
    // The reset before the tracking: a choice blocked in the same pass is tracked as gone.
    if (r.callsignChoiceResetRequested.exchange(false)) gf_resetCallsignChoice();
    if (r.callsignChoiceChanged.exchange(false)) gf_trackChosenCallsign();
    if (r.flushStaticRequested.exchange(false)) lf_flushStatic();
    if (r.callsignListRequested.exchange(false)) lf_fillCallsignList();
    if (r.blockListChanged.exchange(false)) gf_removeBlockedCallsign();
    // The destination is served before the trim and the lights in every pass.
    if (const auto destination = r.takeDestination())
        gf_setDestinationParkAirport(destination->first, destination->second);
    if (const auto limit = r.takeLiveTrim()) lf_trimLive(*limit);
    if (const auto on = r.takeParkedNavLights()) lf_setParkedNavLights(*on);
    if (r.staticParkingBusyRequested.exchange(false)) staticParkingState.busy = true;
    if (const auto minutes = r.takeRenewalCountdown()) gf_setStaticRenewalCountdown(*minutes);
}

void gf_serveRereadRequest() {
    SKYLOOM_ENGINE_THREAD_ONLY("The engine's inbox");
    // The flag stays raised while parking is busy, so the next 5-second or paused step retries it.
    if (!engineRequests.rereadParkAirportsRequested.load() || staticParkingState.busy.load()) return;
    std::string text;
    if (gf_checkParkAirports(true, text)) gf_showMessage(text, true);
    // The controls are enabled again whether or not the check found anything to show.
    gf_enableWindowControl(REREAD_BUTTON, true);
    gf_enableWindowControl(DESTINATION, true);
    // Cleared only after serving, so a re-read posted during the check is absorbed by this one.
    engineRequests.rereadParkAirportsRequested = false;
}
