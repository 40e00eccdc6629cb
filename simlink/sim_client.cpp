// The SimClient thread: waits for the simulator, opens the connection, registers what the program
// uses and dispatches the connection's messages until it is asked to stop.

#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "platform/os/timer.h"
#include "simlink/sim_internal.h"

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

SimLinkStatus simLinkStatus;

namespace {

using namespace std::chrono_literals;

SimLinkHooks hooks;
std::mutex threadMutex; // guards simClientThread and simAddress
std::jthread simClientThread;
std::string simAddress;
std::atomic<std::uint32_t> openAttempts{0};
std::atomic<std::uint64_t> framesHandled{0};
std::atomic<std::uint64_t> dispatchRounds{0};

constexpr auto openRetry = 100ms;
// A dispatch round takes the messages waiting, one by one, until the library has none ready or the round
// has taken the most a round takes: the library hands one message per call, and every aircraft in range
// answers the objects-in-range request five times a second. A round that took any message is followed by
// the next one at once: a library may have nothing ready for a call while more has arrived (it hands one
// message at a time), so only a round that found nothing says the simulator has gone quiet. Between
// rounds a stop request is still seen.
constexpr std::uint32_t messagesPerRound = 1024;
// After a round that found nothing the thread pauses a millisecond, so that messages arriving close
// together are taken in one round, and then sleeps until the simulator sends something, at most the wait
// below: a stop request (and a wake that came too late to end the pause) is seen within it. An idle link
// so wakes for the simulator's messages and a hundred times a second instead of a thousand.
constexpr auto dispatchPeriod = 1ms;
constexpr std::uint32_t messageWaitMs = 10;

// The pause between dispatch rounds, which gf_wakeSimClient ends early, and the count of rounds ended,
// which gf_waitSimDispatch waits on.
std::mutex pauseMutex;
std::condition_variable pauseEnd;   // a wake was asked for
std::condition_variable roundEnded; // a round ended
bool wakeAsked = false;
std::uint64_t pauses = 0;

void lf_countRoundEnded() {
    std::lock_guard lock(pauseMutex);
    ++pauses;
    roundEnded.notify_all();
}

void lf_pauseBetweenRounds(HSIMCONNECT handle) {
    {
        std::unique_lock lock(pauseMutex);
        const bool woken = pauseEnd.wait_until(lock, std::chrono::steady_clock::now() + dispatchPeriod,
                                               [] { return wakeAsked; });
        wakeAsked = false;
        if (woken) return;
    }
    SimConnect_WaitForMessage(handle, messageWaitMs);
    std::lock_guard lock(pauseMutex);
    wakeAsked = false; // the round it asked for comes now
}

// Ends the connection's batch however the round ends (a handler may throw).
class RoundBatch {
public:
    explicit RoundBatch(HSIMCONNECT handle) : handle_(handle) { SimConnect_BeginBatch(handle_); }
    ~RoundBatch() { SimConnect_EndBatch(handle_); }
    RoundBatch(const RoundBatch&) = delete;
    RoundBatch& operator=(const RoundBatch&) = delete;

private:
    HSIMCONNECT handle_;
};

// How a round ended: it found no message at all, it took messages (the library may have more), or the
// connection is gone.
enum class RoundEnd { quiet, tookMessages, disconnected };

// One dispatch round. Each message is taken from the library and handled after the call has returned:
// a handler waits for the program's locks (the command mutex, the result mutex) while other threads that
// hold them call into the library, and a library that holds its own lock across its callbacks would wait
// for them in turn. The requests the handlers send go out together when the round ends.
RoundEnd lf_dispatchRound(HSIMCONNECT handle) {
    RoundBatch batch(handle);
    for (std::uint32_t taken = 0; taken < messagesPerRound; ++taken) {
        SIMCONNECT_RECV* message = nullptr;
        std::uint32_t size = 0;
        const HRESULT result = SimConnect_GetNextDispatch(handle, &message, &size);
        if (result == SIMCONNECT_E_NOT_CONNECTED) return RoundEnd::disconnected;
        if (SimConnect_Failed(result) || message == nullptr)
            return taken == 0 ? RoundEnd::quiet : RoundEnd::tookMessages;
        lf_simDispatch(message, size, nullptr);
    }
    return RoundEnd::tookMessages;
}

struct DatumEntry {
    DataDefId definition;
    const char* name;
    const char* unit; // nullptr: no unit
    SIMCONNECT_DATATYPE type;
};

constexpr DatumEntry dataDefinitions[] = {
    {defUserTitle, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRINGV},
    {defUserAtcModel, "ATC MODEL", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {defUserOnGround, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {defAiPosition, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Vertical Speed", "feet per second", SIMCONNECT_DATATYPE_FLOAT64},
    {defAiPosition, "Airspeed True", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Longitude", "degree", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Pitch degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Bank degrees", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Heading degrees true", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "Ground Velocity", "knots", SIMCONNECT_DATATYPE_FLOAT64},
    {defUserState, "ZULU TIME", "Seconds", SIMCONNECT_DATATYPE_INT64},
    {defUserState, "ZULU DAY OF YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {defUserState, "ZULU YEAR", "Number", SIMCONNECT_DATATYPE_INT64},
    {defUserState, "LIGHT STATES", "Mask", SIMCONNECT_DATATYPE_INT64},
    {defStaticCg, "Static CG to Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defStaticCg, "Static Pitch", "radians", SIMCONNECT_DATATYPE_FLOAT64},
    {defLightOnStates, "Light On States", "Mask", SIMCONNECT_DATATYPE_INT64},
    {defObjectsByType, "Plane Alt Above Ground", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defObjectsByType, "Ground Altitude", "feet", SIMCONNECT_DATATYPE_FLOAT64},
    {defObjectsByType, "SIM ON GROUND", "Bool", SIMCONNECT_DATATYPE_INT64},
    {defObjectsByType, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32},
    {defAcControls, "SPOILERS HANDLE POSITION", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {defAcControls, "GENERAL ENG THROTTLE LEVER POSITION:1", "percent", SIMCONNECT_DATATYPE_FLOAT64},
    {defAcControls, "GENERAL ENG THROTTLE LEVER POSITION:2", "percent", SIMCONNECT_DATATYPE_FLOAT64},
};

constexpr std::pair<ClientEventId, const char*> clientEvents[] = {
    {evGearSet, "GEAR_SET"},
    {evEngineAutoStart, "ENGINE_AUTO_START"},
    {evEngineAutoShutdown, "ENGINE_AUTO_SHUTDOWN"},
    {evThrottleSet, "THROTTLE_SET"},
    {evFlapsSet, "FLAPS_SET"},
    {evSpoilersSet, "SPOILERS_SET"},
    {evNavLightsSet, "NAV_LIGHTS_SET"},
    {evBeaconLightsSet, "BEACON_LIGHTS_SET"},
    {evLandingLightsSet, "LANDING_LIGHTS_SET"},
    {evTaxiLightsSet, "TAXI_LIGHTS_SET"},
    {evStrobesSet, "STROBES_SET"},
    {evLogoLightsSet, "LOGO_LIGHTS_SET"},
    {evCabinLightsSet, "CABIN_LIGHTS_SET"},
    {evAllLightsToggle, "ALL_LIGHTS_TOGGLE"},
    {evFreezeLatLonSet, "FREEZE_LATITUDE_LONGITUDE_SET"},
    {evFreezeAltitudeSet, "FREEZE_ALTITUDE_SET"},
    {evFreezeAttitudeSet, "FREEZE_ATTITUDE_SET"},
};

// ENGINE_AUTO_START stays outside the group.
constexpr ClientEventId aiGroupMembers[] = {
    evNavLightsSet, evBeaconLightsSet, evLandingLightsSet,  evTaxiLightsSet,
    evStrobesSet,   evLogoLightsSet,   evCabinLightsSet,    evAllLightsToggle,
    evFlapsSet,     evSpoilersSet,     evGearSet,           evEngineAutoShutdown,
    evThrottleSet,  evFreezeLatLonSet, evFreezeAltitudeSet, evFreezeAttitudeSet,
};

void lf_addToAiGroup(HSIMCONNECT handle, ClientEventId id) {
    SimConnect_AddClientEventToNotificationGroup(handle, grpAiControl, id, true);
}

bool lf_runStopping() {
    return runControl.stopping();
}

void lf_showWaiting() {
    gf_showMessage(fmt::format("Waiting for MSFS 20{} ...", lf_chosenSimIs2020() ? "20" : "24"), true);
    gf_logFlush();
    lf_repaintStatus();
}

void lf_publishHandle(HSIMCONNECT handle) {
    std::lock_guard lock(simCommandMutex);
    hSimConnect = handle;
}

// Ends the link after a failure: the error line, and for anything but a user error the stop.
void lf_failed(std::string_view text, bool stopRun) {
    gf_showError(text.empty() ? std::string_view("Unknown exception") : text);
    if (!stopRun) return;
    simRunning.exchange(false);
    gf_stopOnSimDisconnect();
}

void lf_leave(HSIMCONNECT handle) {
    simStopping = true;
    // Whatever happens here, the connection below is still closed.
    try {
        gf_rememberUserStand();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("gf_rememberUserStand exception: {}", e.what()));
    } catch (...) {
        gf_logError("gf_rememberUserStand: Unknown exception");
    }
    simLinkStatus.simConnected = false;
    lf_repaintStatus();
    if (handle == nullptr) return;
    // Nobody may use the handle once it is closed.
    lf_publishHandle(nullptr);
    if (SimConnect_Failed(SimConnect_Close(handle)))
        gf_logError("Closing SimConnect failed?!");
    else
        gf_log("SimConnect closed ok");
}

void SimClient(std::stop_token stop, std::string address) {
    HSIMCONNECT handle = nullptr;
    std::optional<os::TimerResolution> fineSleeps; // 1 ms sleeps while connected, given back on any end
    // What the transport finds wrong with the simulator's library reaches the message line and the log;
    // which library it loaded, the log.
    SimConnect_SetReporter([](const char* text, bool problem) {
        if (problem)
            gf_showMessage(text, true);
        else
            gf_log(text);
    });
    try {
        bool first = true;
        while (!lf_runStopping() && !stop.stop_requested()) {
            if (first) {
                first = false;
                lf_showWaiting();
            }
            openAttempts.fetch_add(1);
            SimConnect_PreferSimulator(lf_chosenSimIs2020() ? 2020 : 2024);
            HSIMCONNECT opened = nullptr;
            // A given address names a simulator stand-in; otherwise the platform picks the transport.
            const HRESULT opening =
                address.empty() ? SimConnect_Open(&opened, gf_productName.data(), nullptr, 0, nullptr, 0)
                                : SimConnect_OpenStandIn(&opened, gf_productName.data(), address.c_str());
            if (SimConnect_Succeeded(opening)) {
                handle = opened;
                lf_publishHandle(handle);
                lf_setupSimConnect();
                fineSleeps.emplace(1);
                while (!stop.stop_requested()) {
                    const RoundEnd end = lf_dispatchRound(handle);
                    if (end == RoundEnd::disconnected) gf_stopOnSimDisconnect();
                    dispatchRounds.fetch_add(1);
                    lf_countRoundEnded();
                    if (end != RoundEnd::tookMessages) lf_pauseBetweenRounds(handle);
                }
                fineSleeps.reset();
                break;
            }
            std::this_thread::sleep_for(openRetry);
        }
    } catch (const orv::UserErrorException& e) {
        lf_failed(e.what(), false);
    } catch (const std::exception& e) {
        lf_failed(e.what(), true);
    } catch (...) {
        lf_failed(fmt::format("Exception in {}", "SimClient"), true);
    }
    fineSleeps.reset();
    try {
        lf_leave(handle);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("SimClient exception: {}", e.what()));
    } catch (...) {
        gf_logError("SimClient: Unknown exception");
    }
}

} // namespace

bool lf_chosenSimIs2020() {
    const auto& is2020 = gf_coreHooks().simulatorIs2020;
    return is2020 ? is2020() : true;
}

void lf_repaintStatus() {
    if (hooks.repaintStatus) hooks.repaintStatus();
}

void lf_setupSimConnect() {
    HSIMCONNECT handle = hSimConnect;
    SimConnect_SubscribeToSystemEvent(handle, evSim, "Sim");
    SimConnect_SubscribeToSystemEvent(handle, evObjectAdded, "ObjectAdded");
    SimConnect_SubscribeToSystemEvent(handle, evObjectRemoved, "ObjectRemoved");
    SimConnect_SubscribeToSystemEvent(handle, evFlightLoaded, "FlightLoaded");
    SimConnect_SubscribeToSystemEvent(handle, evFrame, "Frame");
    for (const DatumEntry& d : dataDefinitions)
        SimConnect_AddToDataDefinition(handle, d.definition, d.name, d.unit != nullptr ? d.unit : "", d.type,
                                       0, SIMCONNECT_UNUSED);
    for (const auto& [id, name] : clientEvents)
        SimConnect_MapClientEventToSimEvent(handle, id, name);
    for (const ClientEventId id : aiGroupMembers)
        lf_addToAiGroup(handle, id);
    SimConnect_SetNotificationGroupPriority(handle, grpAiControl, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
}

SimLinkHooks& gf_simLinkHooks() {
    return hooks;
}

void gf_resetSimLinkHooks() {
    hooks = SimLinkHooks{};
}

void gf_setSimAddress(std::string address) {
    std::lock_guard lock(threadMutex);
    simAddress = std::move(address);
}

void gf_startSimClient() {
    std::lock_guard lock(threadMutex);
    // The previous thread must be gone before the new one touches the link's globals.
    if (simClientThread.joinable()) {
        simClientThread.request_stop();
        simClientThread.join();
    }
    simStopping = false;
    openAttempts = 0;
    framesHandled = 0;
    dispatchRounds = 0;
    simClientThread = std::jthread(SimClient, simAddress);
}

void gf_stopSimClient() {
    std::lock_guard lock(threadMutex);
    if (!simClientThread.joinable()) return;
    simStopping = true;
    simClientThread.request_stop();
}

void gf_joinSimClient() {
    std::lock_guard lock(threadMutex);
    if (!simClientThread.joinable()) return;
    simClientThread.request_stop();
    simClientThread.join();
}

std::uint32_t gf_simOpenAttempts() {
    return openAttempts;
}

std::uint64_t gf_simFramesHandled() {
    return framesHandled;
}

std::uint64_t gf_simDispatchRounds() {
    return dispatchRounds;
}

void gf_wakeSimClient() {
    {
        std::lock_guard lock(pauseMutex);
        wakeAsked = true;
    }
    pauseEnd.notify_one();
}

bool gf_waitSimDispatch(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(pauseMutex);
            seen = pauses;
        }
        if (done()) return true;
        std::unique_lock lock(pauseMutex);
        if (!roundEnded.wait_until(lock, deadline, [&] { return pauses != seen; })) {
            lock.unlock();
            return done();
        }
    }
}

void lf_countFrame() {
    framesHandled.fetch_add(1);
}

void gf_stopOnSimDisconnect() {
    if (runControl.stop) return;
    gf_log(fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_utcClockNow(),
                       gf_productName));
    gf_requestStop(StopReason::SimWasClosed, 0);
}

std::string SimLinkStatus::simulatorText() const {
    std::lock_guard lock(mutex_);
    return simulatorText_;
}

std::string SimLinkStatus::userAircraftText() const {
    std::lock_guard lock(mutex_);
    return userAircraftText_;
}

std::string SimLinkStatus::userStandText() const {
    std::lock_guard lock(mutex_);
    return userStandText_;
}

void SimLinkStatus::setSimulatorText(std::string text) {
    std::lock_guard lock(mutex_);
    simulatorText_ = std::move(text);
}

void SimLinkStatus::setUserAircraftText(std::string text) {
    std::lock_guard lock(mutex_);
    userAircraftText_ = std::move(text);
}

void SimLinkStatus::setUserStandText(std::string text) {
    std::lock_guard lock(mutex_);
    userStandText_ = std::move(text);
}

void SimLinkStatus::clearTexts() {
    std::lock_guard lock(mutex_);
    simulatorText_.clear();
    userAircraftText_.clear();
    userStandText_.clear();
}

SimLinkStatusValue SimLinkStatus::value() const {
    std::lock_guard lock(mutex_);
    return SimLinkStatusValue{simConnected.load(), simRunning.load(), wingSpanKnown.load(),
                              simulatorText_,      userAircraftText_, userStandText_};
}

void gf_resetSimLinkRunState() {
    simRunning = false;
    simStopping = false;
    simLinkSuspended = false;
    simTickFlag = false;
    simTimeUnix = 0;
    simFrameRate = 0.0f;
    {
        std::lock_guard lock(simCommandMutex);
        hSimConnect = nullptr;
        positionWriteBuffer.clear();
        positionSendBuffer.clear();
        simEventQueue.clear();
        simCreateQueue.clear();
        simRemoveQueue.clear();
    }
    sentCreates.clear();
    newObjectIds.clear();
    {
        std::lock_guard lock(simResultMutex);
        simResults.clear();
    }
    lf_resetDispatchState();
    lf_resetUserAircraft();
    simLinkStatus.simConnected = false;
    simLinkStatus.simRunning = false;
    simLinkStatus.wingSpanKnown = false;
    simLinkStatus.clearTexts();
}

void gf_resetSimLinkForTests() {
    gf_joinSimClient();
    gf_resetSimLinkRunState();
    gf_resetSimLinkHooks();
    gf_setSimAddress("");
    openAttempts = 0;
}
