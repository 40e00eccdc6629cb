/*
 * Carries out the steps of the worker's engine pass: updating live aircraft, handing positions,
 * removals and creations to the simulator link, taking queued flights from the adding stack, and
 * asking for objects in range. A pending spawn becomes a create record in gf_makeOneCreateRecord
 * and lands in liveCreateQueue. gf_handOverOneCreation passes those records to the link ahead of
 * static ones. gf_recordsToTake bounds how many traffic records a pass takes.
 */
#include "engine/engine_pass.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/units.h"
#include "engine/base/ac_removal.h"
#include "engine/base/engine_status.h"
#include "engine/base/engine_tables.h"
#include "engine/live/live_update.h"
#include "engine/live/traffic_intake.h"
#include "engine/stands/stand_search.h"
#include "engine/stands/static_picks.h"
#include "engine/static/static_driver.h"
#include "engine/static/static_placement.h"
#include "feed/feed_state.h"
#include "feed/rt_link.h"
#include "simlink/sim_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

void gf_updateLiveAircraft() {
    bool erase = false;
    {
        const LiveStepScope stepping;
        for (LiveAc& ac : engineLists.liveAcs)
            erase |= updateLiveAc(ac);
    }
    // Compaction runs only after the loop and the stepping scope have ended, so the vector is
    // never reshaped while it is iterated.
    if (erase) gf_compactLiveAcs();
}

// The fill buffer goes to the link. With the link busy at 50 frames per second or less the positions
// of this pass are dropped rather than waited for.
void gf_handOverPositions() {
    // The lock is only tried first, so a busy link costs this pass nothing at low frame rates.
    std::unique_lock lock(simCommandMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        if (simFrameRate.load() <= 50.0f) {
            positionWriteBuffer.clear();
            return;
        }
        // Above 50 frames per second the pass waits for the link instead of dropping.
        lock.lock();
    }
    gf_exchangePositionBuffers();
}

void gf_handOverOneRemoval() {
    if (engineLists.removalQueue.empty()) return;
    const std::uint32_t oid = engineLists.removalQueue.front();
    engineLists.removalQueue.pop_front();
    gf_queueAiRemove(oid);
}

void gf_handOverOneCreation() {
    if (!engineLists.liveCreateQueue.empty()) {
        gf_queueAiCreate(engineLists.liveCreateQueue.front());
        engineLists.liveCreateQueue.pop_front();
        // The return keeps it to one creation per call, and a live creation blocks the static step
        // below for this pass.
        return;
    }
    if (!engineLists.staticCreateQueue.empty()) {
        gf_queueAiCreate(engineLists.staticCreateQueue.front());
        engineLists.staticCreateQueue.pop_front();
    }
    // Runs whether or not a static creation was queued just above.
    if (!staticPicks.staticAddList.empty()) {
        lf_detcs();
        engineStatus.pendingStaticCount = staticPicks.staticAddList.size();
    }
}

// The records are moved out under the adding stack's mutex and taken in after it is released, so that
// the traffic reader never waits while the engine works on them.
void gf_takeQueuedFlights() {
    // Reserved once and cleared after use, so its capacity is kept from pass to pass.
    static std::vector<TrafficRecord> taken = [] {
        std::vector<TrafficRecord> v;
        v.reserve(maxRecordsPerPass);
        return v;
    }();
    gf_takeFromAddingStack(taken, gf_recordsToTake);
    gf_addOrUpdateAll(taken);
    taken.clear();
}

void gf_makeOneCreateRecord() {
    if (engineLists.pendingSpawns.empty()) return;
    // The most recently added spawn is taken first.
    const std::uint32_t hexid = engineLists.pendingSpawns.back();
    engineLists.pendingSpawns.pop_back();
    const LiveAc* ac = gf_findLiveByHexid(hexid);
    if (!ac) return;
    // The spawn is already popped, so an aircraft without a callsign is logged and never created.
    if (ac->cs.empty()) {
        gf_logError(fmt::format("{} {} objectid = 0?", "lf_handleAddingStack", gf_acLogText(*ac)));
        return;
    }
    AiCreateRecord create;
    create.initPosition.latitude = ac->pos.latitude;
    create.initPosition.longitude = ac->pos.longitude;
    create.initPosition.altitude = ac->pos.altitude;
    // The stored angles are radians; the record takes degrees.
    create.initPosition.pitch = ac->pos.pitch * degreesPerRadian;
    create.initPosition.bank = ac->pos.bank * degreesPerRadian;
    create.initPosition.heading = ac->pos.heading * degreesPerRadian;
    create.initPosition.onGround = 0;
    create.initPosition.airspeed = 0;
    create.callsign = ac->cs;
    create.title = ac->liveryTitle;
    create.hexid = ac->hexid;
    engineLists.liveCreateQueue.push_back(std::move(create));
}

void gf_requestObjectsInRange() {
    if (!gf_requestObjectsInRadius(gf_objectsInRangeMetres(rangeMeters.load()))) {
        gf_logError("SimConnect request ac within range fails");
        gf_simConnectRequestError();
    }
}

void gf_exchangeUserState() {
    gf_sendUserState();
    engineLists.engineUserState = gf_requestUserState();
}

std::size_t gf_recordsToTake(std::size_t waiting) {
    // Examples: 1 waiting takes 1, 150 take 2, 250 take 50, 500 take min(300, 100) = 100.
    if (waiting <= addingStackBound) return waiting < 2 ? waiting : 2;
    return std::min(waiting - addingStackBound, maxRecordsPerPass);
}
