/*
 * Holds the one shared StaticParkingState and the worker-thread calls that change it. Turning the
 * parking controls off raises busy and runs the disable hook. Turning them on clears busy,
 * restarts the countdown and then runs the enable and repaint hooks.
 */
#include "engine/static/static_parking_state.h"

#include "engine/base/engine_status.h"
#include "engine/base/engine_thread.h"

StaticParkingState staticParkingState;

void StaticParkingState::clearRenewal() {
    SKYLOOM_ENGINE_THREAD_ONLY("staticParkingState");
    renewalCollecting = false;
    renewalPending = false;
    calculationRequested = false;
}

void StaticParkingState::reset() {
    clearRenewal();
    busy = false;
    // The full interval, while enabling the controls sets one less.
    renewalCountdown = staticRenewalMinutes;
}

void gf_setStaticRenewalCountdown(std::int32_t minutes) {
    SKYLOOM_ENGINE_THREAD_ONLY("staticParkingState");
    staticParkingState.renewalCountdown = minutes;
    engineStatus.renewalMinutes = minutes;
}

void gf_disableParkingControlsFromEngine() {
    SKYLOOM_ENGINE_THREAD_ONLY("staticParkingState");
    staticParkingState.busy = true;
    if (const auto& hook = gf_engineHooks().disableParkingControls) hook();
}

void gf_enableParkingControlsFromEngine() {
    SKYLOOM_ENGINE_THREAD_ONLY("staticParkingState");
    staticParkingState.busy = false;
    // With staticRenewalMinutes at 20 this gives 19. It also goes to engineStatus, so the repaint
    // below shows the new value.
    gf_setStaticRenewalCountdown(staticRenewalMinutes - 1);
    if (const auto& hook = gf_engineHooks().enableParkingControls) hook();
    if (const auto& repaint = gf_engineHooks().repaintStatus) repaint();
}
