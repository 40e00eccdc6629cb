/*
 * Holds the one status object that the worker writes and the window thread reads, and the hook
 * table through which the engine reaches the window. Counters are atomics, set directly. Each text
 * has a setter, which checks that it runs on the engine thread, and a getter, which copies the
 * text under the mutex. value() takes one copy of all of it under that mutex. The hooks live in
 * one static table, and the wrappers at the end call a hook only when it is set.
 */
#include "engine/base/engine_status.h"

#include "engine/base/engine_thread.h"

#include <utility>

EngineStatus engineStatus;

std::string EngineStatus::callsignChoiceText() const {
    std::lock_guard lock(mutex_);
    return callsignChoiceText_;
}

void EngineStatus::setCallsignChoiceText(std::string text) {
    // The thread check comes before the lock. Text is moved in, so the caller's string is left
    // empty.
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    callsignChoiceText_ = std::move(text);
}

std::string EngineStatus::parkAirportText() const {
    std::lock_guard lock(mutex_);
    return parkAirportText_;
}

void EngineStatus::setParkAirportText(std::string text) {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    parkAirportText_ = std::move(text);
}

std::string EngineStatus::parkedFileText() const {
    std::lock_guard lock(mutex_);
    return parkedFileText_;
}

void EngineStatus::setParkedFileText(std::string text) {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    parkedFileText_ = std::move(text);
}

std::string EngineStatus::reservedStandText() const {
    std::lock_guard lock(mutex_);
    return reservedStandText_;
}

void EngineStatus::setReservedStandText(std::string text) {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    reservedStandText_ = std::move(text);
}

void EngineStatus::setAirportFileText(std::string text) {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    airportFileText_ = std::move(text);
}

void EngineStatus::setQualityText(std::string text) {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    std::lock_guard lock(mutex_);
    qualityText_ = std::move(text);
}

EngineStatusValue EngineStatus::value() const {
    std::lock_guard lock(mutex_);
    // The lock keeps the texts still while they are copied. The counters are written without it,
    // so each count is its own atomic read. parkAirportLoaded and rtTrafficWeek are not part of
    // the copy.
    return EngineStatusValue{liveCount.load(),
                             parkedLiveCount.load(),
                             staticCount.load(),
                             refusedCount.load(),
                             standUpdateCount.load(),
                             cargoChangeCount.load(),
                             staticMeanHours.load(),
                             liveMeanHours.load(),
                             maxParkCount.load(),
                             maxParkPercent.load(),
                             softMark.load(),
                             weekMark.load(),
                             pendingStaticCount.load(),
                             standPlanCount.load(),
                             parkedFileRead.load(),
                             reservedStandOk.load(),
                             renewalMinutes.load(),
                             standCount.load(),
                             handmadeAirportFile.load(),
                             callsignChoiceText_,
                             parkAirportText_,
                             parkedFileText_,
                             reservedStandText_,
                             airportFileText_,
                             qualityText_};
}

// Only the per-run counts and the park airport's file texts go. Refused count, stand counts, park
// airport name, reserved stand and quality text stay as they were.
void EngineStatus::clearRun() {
    SKYLOOM_ENGINE_THREAD_ONLY("engineStatus");
    liveCount = 0;
    parkedLiveCount = 0;
    staticCount = 0;
    staticMeanHours = 0.0f;
    liveMeanHours = 0.0f;
    setParkedFileText({});
    setAirportFileText({});
}

// Clears every field, including the two that value() leaves out. The text setters called here
// still check the engine thread.
void EngineStatus::reset() {
    liveCount = 0;
    parkedLiveCount = 0;
    staticCount = 0;
    refusedCount = 0;
    standUpdateCount = 0;
    parkAirportLoaded = false;
    rtTrafficWeek = 0;
    cargoChangeCount = 0;
    staticMeanHours = 0.0f;
    liveMeanHours = 0.0f;
    setCallsignChoiceText({});
    setParkAirportText({});
    maxParkCount = 0;
    maxParkPercent = 0;
    softMark = false;
    weekMark = false;
    pendingStaticCount = 0;
    standPlanCount = 0;
    parkedFileRead = false;
    reservedStandOk = false;
    renewalMinutes = 0;
    standCount = 0;
    handmadeAirportFile = false;
    setParkedFileText({});
    setReservedStandText({});
    setAirportFileText({});
    setQualityText({});
}

namespace {

EngineHooks hooks;

} // namespace

EngineHooks& gf_engineHooks() {
    return hooks;
}

void gf_resetEngineHooks() {
    // Every hook becomes an empty std::function, so later calls through the wrappers do nothing.
    hooks = EngineHooks{};
}

void gf_enableWindowControl(const ControlPart& control, bool enabled) {
    // An empty std::function tests false, so an unwired hook is skipped rather than throwing
    // bad_function_call.
    if (hooks.enableControl) hooks.enableControl(control, enabled);
}

void gf_showWindowCheckBox(const CheckBoxParameter& box) {
    if (hooks.showCheckBox) hooks.showCheckBox(box);
}
