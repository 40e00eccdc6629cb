// Command queues, the frame flush and the reaction to a failed request.

#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "simlink/sim_internal.h"

#include <fmt/format.h>

// Threads other than SimClient queue AI creations, removals, client events and positions under
// simCommandMutex, and the SimClient thread's frame flush swaps these queues out under the same
// mutex and sends them after releasing it, in the order positions, events, creations, removals.
// Direct requests of the engine go through lf_sendLocked, which holds the mutex for one simulator
// call only. A failed creation or removal calls gf_simConnectRequestError, which sets
// simLinkSuspended; from then on each flush that gets the mutex drops the queues unsent. Each sent
// creation is recorded in sentCreates with its packet id, hexid and callsign.
std::atomic<HSIMCONNECT> hSimConnect{nullptr};
std::atomic<bool> simRunning{false};
std::atomic<bool> simStopping{false};
std::atomic<bool> simLinkSuspended{false};
std::atomic<bool> simTickFlag{false};
std::atomic<std::int64_t> simTimeUnix{0};
std::atomic<float> simFrameRate{0.0f};

std::mutex simCommandMutex;
std::vector<PositionEntry> positionWriteBuffer;
std::vector<PositionEntry> positionSendBuffer;
std::vector<ClientEventCmd> simEventQueue;
std::vector<AiCreateRecord> simCreateQueue;
std::vector<std::uint32_t> simRemoveQueue;
// These two are used without simCommandMutex: here only lf_sendAiCreate on the SimClient thread
// appends to sentCreates.
std::vector<SentCreate> sentCreates;
std::vector<std::uint32_t> newObjectIds;

std::mutex simResultMutex;
std::vector<SimResult> simResults;

namespace {

constexpr std::size_t reservedQueueEntries = 256;

void lf_sendAiCreate(HSIMCONNECT handle, const AiCreateRecord& record) {
    // The title is a string_view into the livery catalogue and may lack a terminating null, so it
    // is copied before c_str is passed to the simulator.
    const std::string title(record.title);
    if (SimConnect_Failed(SimConnect_AICreateNonATCAircraft(handle, title.c_str(), record.callsign.c_str(),
                                                            record.initPosition, reqAiCreate))) {
        gf_logError(
            fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})",
                        record.hexid, title, record.callsign));
        gf_simConnectRequestError();
        return;
    }
    std::uint32_t packetId = 0;
    // Asked right after the create call, so the id is that call's packet; if the query fails the
    // entry is still recorded, with packet id 0.
    if (SimConnect_Failed(SimConnect_GetLastSentPacketID(handle, &packetId))) {
        gf_logError("GetLastSentPacketID");
        packetId = 0;
    }
    sentCreates.push_back(SentCreate{packetId, record.hexid, record.callsign});
}

void lf_sendAiRemove(HSIMCONNECT handle, std::uint32_t objectId) {
    // The user aircraft and any lower id are refused here with a log line only; unlike a failed
    // call, this does not suspend the link.
    if (objectId <= userObjectId) {
        gf_logError(fmt::format("SimConnect call to remove ac with objectid {}", gf_oid2string(objectId)));
        return;
    }
    if (SimConnect_Failed(SimConnect_AIRemoveObject(handle, objectId, reqAiRemove))) {
        gf_logError(fmt::format("{} !SimConnect call to remove AI ac from sim failed, id {}?",
                                gf_utcClockNow(), gf_oid2string(objectId)));
        gf_simConnectRequestError();
    }
}

void lf_sendClientEvent(HSIMCONNECT handle, const ClientEventCmd& cmd) {
    const bool flaps = cmd.eventId == evFlapsSet;
    // For flaps alone, AI control is released before and again after the event; both release
    // results are ignored, and a failed transmit skips the second release.
    if (flaps) SimConnect_AIReleaseControl(handle, cmd.objectId, reqAiReleaseControl);
    if (SimConnect_Failed(
            SimConnect_TransmitClientEvent(handle, cmd.objectId, cmd.eventId, cmd.data, grpAiControl, 0))) {
        // A failed client event only shows a message: it neither suspends the link nor asks for a
        // stop.
        gf_showMessage(fmt::format("SimConnect TransmitClientEvent: {} fails", cmd.eventId), true);
        return;
    }
    if (flaps) SimConnect_AIReleaseControl(handle, cmd.objectId, reqAiReleaseControl);
}

// Only the send buffer is cleared, not positionWriteBuffer, which the engine is filling and hands
// over at its next exchange.
void lf_dropQueues() {
    positionSendBuffer.clear();
    simEventQueue.clear();
    simCreateQueue.clear();
    simRemoveQueue.clear();
}

// Holds simCommandMutex for the single call, so a caller holding simResultMutex keeps the lock
// order. A missing connection counts as success, and nothing is sent.
template <class Send> bool lf_sendLocked(Send&& send) {
    std::lock_guard lock(simCommandMutex);
    HSIMCONNECT handle = hSimConnect;
    if (handle == nullptr) return true;
    return SimConnect_Succeeded(send(handle));
}

} // namespace

bool gf_simRunningAndNotStopping() {
    return simRunning && !simStopping;
}

void gf_reserveSimQueues() {
    {
        std::lock_guard lock(simCommandMutex);
        positionWriteBuffer.reserve(reservedQueueEntries);
        positionSendBuffer.reserve(reservedQueueEntries);
        simCreateQueue.reserve(reservedQueueEntries);
        simRemoveQueue.reserve(reservedQueueEntries);
    }
    // Taken outside the mutex because only the SimClient thread and the reset use these, and this
    // runs before SimClient starts.
    sentCreates.reserve(reservedQueueEntries);
    newObjectIds.reserve(reservedQueueEntries);
    simLinkSuspended = false;
}

void gf_queueAiCreate(const AiCreateRecord& record) {
    std::lock_guard lock(simCommandMutex);
    simCreateQueue.push_back(record);
}

void gf_queueAiRemove(std::uint32_t objectId) {
    std::lock_guard lock(simCommandMutex);
    simRemoveQueue.push_back(objectId);
}

void gf_queueClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data) {
    std::lock_guard lock(simCommandMutex);
    simEventQueue.push_back(ClientEventCmd{objectId, eventId, data});
}

void gf_engineAutoShutdown(std::uint32_t objectId) {
    gf_queueClientEvent(objectId, evEngineAutoShutdown, 0);
}

void gf_engineAutoStart(std::uint32_t objectId) {
    gf_queueClientEvent(objectId, evEngineAutoStart, 0);
}

void gf_setLights(std::uint32_t objectId, std::uint32_t nav, std::uint32_t beacon, std::uint32_t landing,
                  std::uint32_t taxi, std::uint32_t strobes, std::uint32_t logo, std::uint32_t cabin) {
    std::lock_guard lock(simCommandMutex);
    // All seven go in under one lock, so a flush never takes part of the set; they are sent in
    // this order: nav, beacon, landing, taxi, strobes, logo, cabin.
    for (const auto& [event, value] : {std::pair{evNavLightsSet, nav},
                                       {evBeaconLightsSet, beacon},
                                       {evLandingLightsSet, landing},
                                       {evTaxiLightsSet, taxi},
                                       {evStrobesSet, strobes},
                                       {evLogoLightsSet, logo},
                                       {evCabinLightsSet, cabin}})
        simEventQueue.push_back(ClientEventCmd{objectId, event, value});
}

void gf_setNavLights(std::uint32_t objectId, std::uint32_t value) {
    gf_queueClientEvent(objectId, evNavLightsSet, value);
}

void gf_setCabinLights(std::uint32_t objectId, std::uint32_t value) {
    gf_queueClientEvent(objectId, evCabinLightsSet, value);
}

void gf_exchangePositionBuffers() {
    // If no flush ran since the last exchange, the swap brings back unsent positions, which the
    // clear then drops. Example: pass 1 fills and exchanges, pass 2 exchanges before any flush,
    // and pass 1's entries are discarded in favour of pass 2's.
    std::swap(positionWriteBuffer, positionSendBuffer);
    positionWriteBuffer.clear();
}

void gf_clearPositionBuffers() {
    std::lock_guard lock(simCommandMutex);
    positionWriteBuffer.clear();
    positionSendBuffer.clear();
}

bool gf_requestObjectsInRadius(std::uint32_t radiusMeters) {
    if (simStopping) return true; // a link on its way out binds nothing more
    return lf_sendLocked([&](HSIMCONNECT h) {
        return SimConnect_RequestDataOnSimObjectType(h, reqObjectsByType, defObjectsByType, radiusMeters,
                                                     SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    });
}

bool gf_requestStaticCg(std::uint32_t objectId) {
    return lf_sendLocked([&](HSIMCONNECT h) {
        return SimConnect_RequestDataOnSimObject(h, reqStaticCg, defStaticCg, objectId,
                                                 SIMCONNECT_PERIOD_ONCE);
    });
}

bool gf_sendFlightPlan(std::uint32_t objectId, const std::string& path) {
    return lf_sendLocked([&](HSIMCONNECT h) {
        return SimConnect_AISetAircraftFlightPlan(h, objectId, path.c_str(), reqAiFlightPlan);
    });
}

bool gf_transmitClientEventNow(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data) {
    return lf_sendLocked([&](HSIMCONNECT h) {
        return SimConnect_TransmitClientEvent(h, objectId, eventId, data, grpAiControl, 0);
    });
}

bool gf_setAcControls(std::uint32_t objectId, double spoilersPct, double throttle1Pct, double throttle2Pct) {
    if (objectId <= userObjectId) return true;
    // Three doubles, 24 bytes, laid out as definition 401: spoilers handle, throttle 1, throttle
    // 2.
    double block[3] = {spoilersPct, throttle1Pct, throttle2Pct};
    return lf_sendLocked([&](HSIMCONNECT h) {
        return SimConnect_SetDataOnSimObject(h, defAcControls, objectId, SIMCONNECT_DATA_SET_FLAG_DEFAULT, 0,
                                             sizeof block, block);
    });
}

void gf_simConnectRequestError() {
    gf_showMessage("SimConnect request error", true);
    simLinkSuspended.exchange(true);
    gf_requestStop(StopReason::SimConnectError, 9);
}

void lf_flushSimQueues() {
    // try_to_lock keeps the frame from waiting on a thread that holds the mutex; the queues then
    // stay for a later frame.
    if (simLinkSuspended) {
        // Dropped, not sent; a busy mutex leaves them for the next frame to drop.
        std::unique_lock lock(simCommandMutex, std::try_to_lock);
        if (lock.owns_lock()) lf_dropQueues();
        return;
    }
    // The queues are taken under the mutex and sent after it is released, so that a thread that queues
    // (the engine) never waits for the encoding of a frame, nor for this thread while it is put aside.
    // The taken vectors keep their room and go back as the next frame's empty queues.
    static std::vector<PositionEntry> positions;
    // These persist across frames and swap places with the shared queues, so no vector is
    // allocated per frame; only one flush may run at a time.
    static std::vector<ClientEventCmd> events;
    static std::vector<AiCreateRecord> creates;
    static std::vector<std::uint32_t> removes;
    HSIMCONNECT handle = nullptr;
    {
        std::unique_lock lock(simCommandMutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        handle = hSimConnect;
        // Without a connection nothing is taken, and the queues stay filled for the next frame.
        if (handle == nullptr) return;
        positions.swap(positionSendBuffer);
        events.swap(simEventQueue);
        creates.swap(simCreateQueue);
        removes.swap(simRemoveQueue);
    }
    // Read once so that the whole frame filters against the same id even if a state reply changes
    // it meanwhile.
    const std::uint32_t userId = userObjectId;

    for (PositionEntry& entry : positions) {
        if (entry.objectId <= userId) continue;
        // Position writes ignore their result: a failure neither logs nor suspends the link.
        SimConnect_SetDataOnSimObject(handle, defAiPosition, entry.objectId, SIMCONNECT_DATA_SET_FLAG_DEFAULT,
                                      0, sizeof(AiPosition), &entry.position);
    }
    positions.clear();

    for (const ClientEventCmd& cmd : events)
        lf_sendClientEvent(handle, cmd);
    events.clear();

    // Creations go after this frame's events and before its removals; each create may suspend the
    // link, but the rest of this frame's lists are still sent.
    for (const AiCreateRecord& record : creates)
        lf_sendAiCreate(handle, record);
    creates.clear();

    for (std::uint32_t objectId : removes)
        lf_sendAiRemove(handle, objectId);
    // Cleared vectors keep their capacity and become the next frame's empty shared queues at the
    // next swap.
    removes.clear();
}
