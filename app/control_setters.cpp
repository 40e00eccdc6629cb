/*
 * Puts settings' values into their controls, switches the static-parking controls as a block, and
 * keeps the traffic radius. gf_setRange clamps a nautical-mile value into RANGE and derives both
 * the nautical-mile and the metre radius from it. The automatic range reads the user aircraft and
 * the first park airport through RangeHooks; without a ground state it leaves the range alone.
 * While the automatic range is on, the user's manual range waits in keptRange and is put back from
 * there when it is switched off.
 */
#include "app/control_setters.h"

#include "app/invalidate.h"
#include "app/status_line.h"
#include "core/log.h"
#include "core/restore_parameters.h"
#include "core/strings.h"
#include "core/units.h"
#include "engine/static/static_parking_state.h"
#include "feed/feed_state.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <cmath>

std::atomic<bool> parkingControlsReady{false};

namespace {

// A function-local static, so the hooks exist on first use; gf_rangeHooks hands out this same
// object and the test reset overwrites it with empty hooks.
RangeHooks& lf_rangeHooks() {
    static RangeHooks hooks;
    return hooks;
}

// The kept manual range when one was set, otherwise the RANGE now in force.
std::int32_t lf_keptRangeOrLoaded() {
    return keptRange.valueOr(RANGE.value.load());
}

void lf_logMissingControl(std::uint16_t id) {
    gf_log(fmt::format("GetDlgItem failed for ID {}", id));
}

} // namespace

RangeHooks& gf_rangeHooks() {
    return lf_rangeHooks();
}

double gf_trafficRadiusNm() {
    return trafficRadiusNm.load();
}

// A setting without an attached control only logs its id; nothing is shown or invalidated.
void gf_showIntParameter(const NumericChoiceParameter& parameter) {
    if (!parameter.control()) {
        lf_logMissingControl(parameter.controlId);
        return;
    }
    parameter.showValue();
    gf_invalidate(uiControlsBand);
}

void gf_showStringParameter(const EditStringParameter& parameter) {
    GuiControl* control = parameter.control();
    if (!control) {
        lf_logMissingControl(parameter.controlId);
        return;
    }
    // The wide conversion is a check only: text that fails it is logged and never reaches the
    // control, which keeps its old text.
    const std::string value = parameter.value();
    try {
        (void)utf8_to_wide(value);
    } catch (const std::exception& e) {
        gf_log(fmt::format("utf8_to_wide failed for '{}': {}", value, e.what()));
        return;
    }
    control->setText(value);
    gf_invalidate(uiControlsBand);
}

// Value and save happen even without a control; only the tick needs one.
void gf_setCheckBox(CheckBoxParameter& parameter, bool value) {
    parameter.value.store(value);
    parameter.save();
    if (GuiControl* control = parameter.control()) control->setChecked(value);
}

void gf_disableParkingControls() {
    for (const ControlPart* p :
         std::initializer_list<const ControlPart*>{&parking_percentage, &WEEK, &PARK_SOFT, &MAX_FIT_FL,
                                                   &MAX_PARK_SEL, &MAX_LIVE_SEL, &FLUSH_STATIC_BUTTON})
        p->enable(false);
    // With INITIAL_LOAD_ONLY on, the Now button is left as it is, both here and when enabling.
    if (!INITIAL_LOAD_ONLY.value.load()) NOW_BUTTON.enable(false);
    parkingControlsReady = true;
    REREAD_BUTTON.enable(false);
    gf_invalidate(uiControlsBand);
}

void gf_enableParkingControls() {
    gf_invalidate(uiControlsBand);
    for (const ControlPart* p : std::initializer_list<const ControlPart*>{
             &MAX_PARK_SEL, &MAX_LIVE_SEL, &parking_percentage, &WEEK, &PARK_SOFT, &MAX_FIT_FL})
        p->enable(true);
    if (!INITIAL_LOAD_ONLY.value.load()) NOW_BUTTON.enable(true);
    parkingControlsReady = true;
    FLUSH_STATIC_BUTTON.enable(true);
    REREAD_BUTTON.enable(true);
    gf_invalidate(uiControlsBand);
}

// Example: nm 150 clamps to 100 and nm 0 to 2, so the metres are 100 or 2 times wholeMetresPerNm.
std::uint32_t gf_setRange(std::int32_t nm) {
    const std::int32_t clamped = RANGE.clamped(nm);
    RANGE.value.store(clamped);
    RANGE.selectValue();
    // Both radii follow the clamped value: a value outside 2..100 (a negative one would wrap around in
    // the unsigned metres) never reaches the traffic filter or the engine.
    const auto metres = static_cast<std::uint32_t>(clamped) * wholeMetresPerNm;
    trafficRadiusNm.store(static_cast<double>(clamped));
    rangeMeters.store(metres);
    return metres;
}

void gf_keepLoadedRange() {
    keptRange.set(RANGE.value.load());
}

// Keeps the loaded value first, then re-clamps it and derives both radii from it.
void gf_applyLoadedRange() {
    gf_keepLoadedRange();
    gf_setRange(RANGE.value.load());
}

std::int32_t gf_keptRange() {
    return lf_keptRangeOrLoaded();
}

// On: the current manual range is kept, then the automatic one computed. Off: the kept range (or
// RANGE when none was kept) comes back and the message line is cleared. The RANGE list is usable
// only while the automatic range is off.
void gf_applyAutoRange() {
    if (AUTO_RANGE.value.load()) {
        // While a learned file's settings are in force RANGE holds the file's radius (or the automatic
        // one): the user's own range has been kept already.
        if (!learnedSettingsInForce.load()) keptRange.set(RANGE.value.load());
        gf_autoRange();
    } else {
        gf_setRange(lf_keptRangeOrLoaded());
        gf_clearMessage();
    }
    RANGE.enable(!AUTO_RANGE.value.load());
}

// Example: d 21.4 rounds to 21 and gives 20; d 36.4 rounds to 36 and gives 35. A distance of 7 or
// less gives 10, while 7.2 rounds to 7 and reaches the last bucket, 8.
std::int32_t gf_autoRangeForDistance(double d) {
    if (d <= 7.0) return 10;
    if (d >= 37.0) return 40;
    // Between 7 and 37 the rounded value always fits, so the narrowing check does not throw.
    const std::int32_t n = gsl::narrow<std::int32_t>(std::round(d));
    if (n >= 33) return 35;
    if (n >= 28) return 30;
    if (n >= 23) return 25;
    if (n >= 19) return 20;
    if (n >= 17) return 18;
    if (n >= 15) return 16;
    if (n >= 13) return 14;
    if (n >= 11) return 12;
    if (n >= 9) return 10;
    return 8;
}

// Checked in this order: on the ground 10, above AR_ABOVE_HEIGHT 100, above AIRP_HEIGHT 40, else
// by distance. A missing height hook counts as 0 ft.
void gf_autoRange() {
    const auto& hooks = lf_rangeHooks();
    const std::optional<bool> onGround = hooks.userOnGround ? hooks.userOnGround() : std::nullopt;
    if (!onGround) return;
    (void)lf_keptRangeOrLoaded(); // the manual range is kept before the first automatic change
    std::int32_t nm = 0;
    const double height = hooks.userHeightFt ? hooks.userHeightFt() : 0.0;
    if (*onGround) {
        nm = 10;
    } else if (height > AR_ABOVE_HEIGHT.value.load()) {
        nm = 100;
    } else if (height > AIRP_HEIGHT.value.load()) {
        nm = 40;
    } else {
        // With either position unknown d stays 10000 nm, which the bucket function turns into 40.
        double d = 10000.0;
        const auto user = hooks.userPosition ? hooks.userPosition() : std::nullopt;
        const auto airport = hooks.firstParkAirport ? hooks.firstParkAirport() : std::nullopt;
        if (user && airport) d = gf_distanceNm(*user, *airport);
        nm = gf_autoRangeForDistance(d);
    }
    gf_setRange(nm);
}

void gf_showMaxFit() {
    MAX_FIT_FL.value.store(gf_maxFitHours(MAX_FIT.value.load()));
    // The list selection changes only when the hours are one of its entries and the control
    // exists.
    if (const auto index = MAX_FIT_FL.choiceIndex())
        if (GuiControl* control = MAX_FIT_FL.control()) control->selectChoice(*index);
}

void gf_resetControlSettersForTests() {
    staticParkingState.busy = false;
    parkingControlsReady = false;
    trafficRadiusNm = static_cast<double>(RANGE.defaultValue);
    keptRange.reset();
    lf_rangeHooks() = RangeHooks{};
}
