/*
 * Holds the one process-wide ParkingHooks instance and a test reset that also clears
 * learnedSettingsInForce.
 */
#include "refdata/park_airport.h"

#include "core/restore_parameters.h"

ParkingHooks& gf_parkingHooks() {
    static ParkingHooks hooks;
    return hooks;
}

void gf_resetParkingHooksForTests() {
    gf_parkingHooks() = ParkingHooks{};
    learnedSettingsInForce = false;
}
