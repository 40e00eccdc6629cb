/*
 * Runs each live aircraft's update by its sim state. A buffered aircraft passes the spawn checks,
 * gets its livery, phase and initial position, and is queued for adding to the sim. An active
 * aircraft takes its next movement step when its front sample falls due, moves along its leg, and
 * has its position queued for writing. Exceptions and non-finite positions count as failed
 * updates, and a run of them removes the aircraft. A callsign ending with an underscore marks a
 * ghost of the callsign without it. Spawning the real callsign removes the ghost and adds it to
 * the ghost list, which keeps it from spawning again.
 */
#include "engine/live/live_update.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/units.h"
#include "engine/base/ac_removal.h"
#include "engine/base/engine_clock.h"
#include "engine/base/engine_tables.h"
#include "engine/base/livery_request.h"
#include "engine/base/stands.h"
#include "engine/live/ground_movement.h"
#include "engine/live/movement.h"
#include "engine/live/no_match.h"
#include "engine/live/parking.h"
#include "engine/stands/parking_limits.h"
#include "engine/stands/stand_options.h"
#include "liveries/livery_choice.h"
#include "refdata/type_lookups.h"
#include "simlink/sim_link.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double userGroundConflictNm = 0.08099352051835854; // 150 m
// This is 500 m in nautical miles.
constexpr double heldNearUserNm = 500.0 / metresPerNm;
// An aircraft held for the user on the ground waits while the user or the aircraft moves faster than
// this (knots).
constexpr double heldWhileMovingKt = 8.0;
// The user in the air: airborne traffic this near and within this height of the user is held when the
// user is no farther from its track than the third figure.
constexpr double airConflictNm = 6.0;
constexpr double airConflictHeightFt = 3000.0;
constexpr double airConflictAcrossFt = 4000.0;
// The user low over the ground: traffic on the ground this near is held when its distance to the side of
// the user's heading is no more than the third figure.
constexpr double lowUserNm = 1.5;
constexpr double lowUserHeightFt = 1000.0;
constexpr double lowUserSideFt = 500.0;

bool lf_endsWithUnderscore(const std::string& cs) {
    return !cs.empty() && cs.back() == '_';
}

double lf_wrapDegrees(double degrees) {
    return std::remainder(degrees, 360.0);
}

// Whether the front sample is held back because of the user aircraft.
bool lf_userConflict(LiveAc& ac) {
    const PosSample& f = ac.samples.front();
    const UserState& user = engineLists.engineUserState;
    const Lalo userAt{user.latitude, user.longitude};
    const Lalo at{f.lat, f.lon};
    if (userOnGround.load()) {
        // Once held, an aircraft stays held while the user moves, or while its front sample taxis
        // faster than 8 kt or lies within 500 m.
        if (ac.heldForUser) {
            if (user.groundVelocity > heldWhileMovingKt) return true;
            if (!f.airborne && (f.gs > heldWhileMovingKt || gf_distanceNm(userAt, at) < heldNearUserNm))
                return true;
        }
        return !f.airborne && COLLISION_USER_GND.value.load() &&
               gf_distanceNm(userAt, at) < userGroundConflictNm;
    }
    // In the air, heldForUser is returned as it stands; nothing here clears it.
    if (!COLLISION_USER_AIR.value.load()) return false;
    const double d = gf_distanceNm(userAt, at);
    if (f.airborne) {
        if (d <= airConflictNm && std::fabs(f.alt - user.altitude) < airConflictHeightFt) {
            const double a =
                lf_wrapDegrees((ac.move.targetBearing - gf_bearing(userAt, at)) * degreesPerRadian);
            // x is folded so that cos(x) equals |sin a|, making the product the user's distance
            // from the traffic's track line. For example, a = 30° at 4 nm gives about 12150 ft,
            // which is not held; a = 5° gives about 2100 ft, which is held.
            double x = 0;
            if (a >= 0 && a <= 90)
                x = 90 - a;
            else if (a > 90)
                x = a - 90;
            else if (a >= -90)
                x = a + 90;
            else
                x = -(a + 90);
            if (std::cos(x * pi / 180.0) * d * feetPerNm <= airConflictAcrossFt) ac.heldForUser = true;
        }
    } else if (d <= lowUserNm && user.altAboveGround < lowUserHeightFt) {
        const double angle = std::remainder(gf_bearing(userAt, at) - user.heading, 2.0 * pi);
        // |angle| lies in [0, pi], so the sine is small near 180° too. Traffic straight behind the
        // user's heading line is held as well as traffic ahead.
        if (std::sin(std::fabs(angle)) * d * feetPerNm <= lowUserSideFt) ac.heldForUser = true;
    }
    return ac.heldForUser;
}

void lf_dropFront(LiveAc& ac) {
    ac.samples.pop_front();
}

// The registration's database record overrides airline, type and cargo flag.
void lf_applyRegistration(LiveAc& ac) {
    if (ac.reg.empty()) return;
    const auto record = gf_findRegRecord(ac.reg);
    if (!record) return;
    ac.airl = record->airl;
    ac.type = record->type;
    // A non-empty operator replaces the airline taken from the record.
    if (!record->opr.empty()) ac.airl = record->opr;
    ac.cargo = record->cargo;
    if (!gf_isValidCallsign(ac)) ac.cs = ac.reg;
    // The type may have changed, so the twin list is rekeyed.
    engineLists.liveTwins.rekey(ac);
}

bool lf_chooseLivery(LiveAc& ac) {
    if (!ac.liveryTitle.empty()) return true;
    // The cache is keyed by hexid, so a respawned aircraft reuses its livery without a new match.
    if (const auto cached = engineLists.liveryCache.find(ac.hexid); cached != engineLists.liveryCache.end()) {
        ac.liveryTitle = cached->second;
        return true;
    }
    const std::string logText = gf_acLogText(ac);
    LiveryAircraft choice = gf_liveryRequestOf(ac, logText);
    gf_matchLiveAcLivery(choice);
    if (choice.liveryTitle.empty()) return false;
    ac.liveryTitle = choice.liveryTitle;
    ac.reverseFlag = choice.reverseFlag;
    engineLists.liveryCache[ac.hexid] = ac.liveryTitle;
    return true;
}

// Counts a failed update; the third in a row removes the aircraft.
void lf_updateFailed(LiveAc& ac) {
    if (++ac.failedUpdates < maxFailedUpdates) return;
    // The counter restarts, so a later run of failures again needs the full count.
    ac.failedUpdates = 0;
    gf_logError(fmt::format("{} {} removed after {} failed updates", "updateLiveAc", gf_acLogText(ac),
                            static_cast<int>(maxFailedUpdates)));
    removeAircraftFromSim(ac);
}

bool lf_finite(const AiPosition& p) {
    return std::isfinite(p.latitude) && std::isfinite(p.longitude) && std::isfinite(p.altitude) &&
           std::isfinite(p.pitch) && std::isfinite(p.bank) && std::isfinite(p.heading) &&
           std::isfinite(p.verticalSpeed) && std::isfinite(p.trueAirspeed);
}

// The active aircraft's step; false when it failed.
bool lf_updateActive(LiveAc& ac) {
    // An empty queue removes the aircraft but returns true, so it is not counted as a failure.
    if (ac.samples.empty()) {
        gf_logError(fmt::format(
            "{} stream empty ? {}, hexid:{}, objectid:{}, alt:{:.0f} ft, lalo:{}, TAS:{:.0f}", "updateLiveAc",
            gf_acLogText(ac), ac.hexid, ac.oid, ac.pos.altitude,
            fmt::format("{:.6f},{:.6f}", ac.pos.latitude, ac.pos.longitude), ac.pos.trueAirspeed));
        removeAircraftFromSim(ac);
        return true;
    }
    // nextPosMain runs only when the front sample falls due. An aircraft it leaves in a state
    // other than active is neither stepped nor written.
    if (gf_enginePass() >= ac.samples.front().duePass) {
        nextPosMain(ac);
        ac.pos.verticalSpeed = ac.move.shownVs / 60.0;
        const bool standing = !ac.samples.empty() && ac.samples.front().standing;
        ac.pos.trueAirspeed = standing ? 0.0 : ac.move.shownTas;
        if (ac.simState != SimState::active) return true;
    }
    // A standing front sample gets no straight step.
    if (!ac.samples.empty() && !ac.samples.front().standing) gf_stepAlongLeg(ac);
    if (ac.oid == 0) {
        gf_logError(fmt::format("{} objectid=0? hexid: {},cs:{}, reg:{}, aimo:{} sz:{}", "updateLiveAc",
                                ac.hexid, ac.cs, ac.reg, gf_airlTypeKey(ac.airl, ac.type),
                                ac.samples.size()));
        removeAircraftFromSim(ac);
        return true;
    }
    if (!lf_finite(ac.pos)) {
        // This is logged only on the first failure of a run, and the position is not written.
        if (ac.failedUpdates == 0)
            gf_logError(fmt::format("{}: position not finite {}, sz:{}, fs:{}, st:{}", "updateLiveAc",
                                    gf_acLogText(ac), ac.samples.size(), gf_acPhaseName(ac.phase),
                                    gf_simStateName(ac.simState)));
        return false;
    }
    positionWriteBuffer.push_back(PositionEntry{ac.pos, ac.oid});
    return true;
}

// The aircraft is created parked at the stand it stands at: only sample 0 is kept, placed on the stand,
// the stand's cargo mark is checked as at an arrival, the stand is marked as held by it and the flight
// learned there.
void lf_createAtStand(LiveAc& ac, const ParkPos& stand) {
    gf_takeStand(ac, stand);
    ac.setPhase(AcPhase::parked);
    ac.parkStartTicks = gf_engineTicks();
    ac.move.extrapolationCount = 0;
    ac.standWatch = StandWatch{}; // a new aircraft has looked for no stand yet
    auto& q = ac.samples;
    // spawnLiveAc has ensured at least two samples, so only the front sample is kept.
    q.erase(q.begin() + 1, q.end());
    q.front().lat = stand.lat;
    q.front().lon = stand.lon;
    q.front().track = stand.heading * degreesPerRadian;
    if (ParkPos* at = gf_findStand(stand.sid)) gf_cargoCheckAtStand(ac, *at);
    gf_occupyStand(stand.sid, ac.hexid);
    lf_addRealStandOption(stand.sid, ac, 1);
    engineLists.liveTwins.rekey(ac); // its registration's type
    gf_enforceMaxPark(1);
}

} // namespace

bool updateLiveAc(LiveAc& ac) {
    // The destructor reports the step on every way out of the function.
    struct NoteStepped {
        const LiveAc& ac;
        ~NoteStepped() { gf_noteLiveAcStepped(ac); }
    } noteStepped{ac};
    try {
        switch (ac.simState) {
        case SimState::buffer:
            gf_spawnPath(ac);
            break;
        case SimState::active:
            if (lf_updateActive(ac))
                ac.failedUpdates = 0;
            else
                lf_updateFailed(ac);
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        if (ac.failedUpdates == 0)
            gf_logError(fmt::format("{}: {} {}, sz:{}, fs:{}, st:{}", "updateLiveAc", e.what(),
                                    gf_acLogText(ac), ac.samples.size(), gf_acPhaseName(ac.phase),
                                    gf_simStateName(ac.simState)));
        try {
            lf_updateFailed(ac);
        } catch (const std::exception& again) {
            gf_logError(fmt::format("{}: {}", "updateLiveAc", again.what()));
            ac.eraseNow = true;
        }
    }
    // true tells the caller to erase the aircraft.
    return ac.eraseNow || ac.eraseDropped;
}

void gf_spawnPath(LiveAc& ac) {
    if (ac.samples.empty()) {
        ac.eraseNow = true;
        return;
    }
    const PosSample& front = ac.samples.front();
    // An aircraft moving on the ground is spawned with a different lead before its front sample
    // falls due.
    const std::int64_t lead = (!front.airborne && front.gs != 0) ? taxiSpawnLeadPasses : spawnLeadPasses;
    if (gf_enginePass() < front.duePass - lead) return;
    if (ac.samples.size() == 1) {
        ac.eraseNow = true;
        return;
    }
    if (lf_endsWithUnderscore(ac.cs) && std::find(engineLists.ghostList.begin(), engineLists.ghostList.end(),
                                                  ac.cs) != engineLists.ghostList.end()) {
        ac.eraseNow = true;
        return;
    }
    const bool anyAirborne =
        std::any_of(ac.samples.begin(), ac.samples.end(), [](const PosSample& s) { return s.airborne; });
    const bool anyGround =
        std::any_of(ac.samples.begin(), ac.samples.end(), [](const PosSample& s) { return !s.airborne; });
    // A queue mixing airborne and ground samples drops its front sample and tries again on a later
    // step.
    if (anyAirborne && anyGround) return lf_dropFront(ac);
    if (lf_userConflict(ac)) return lf_dropFront(ac);
    // While the create queue is over its limit, new aircraft drop their front sample and wait.
    if (engineLists.liveCreateQueue.size() > liveCreateQueueLimit && ac.phase == AcPhase::birth)
        return lf_dropFront(ac);
    const std::int32_t maxLive = MAX_LIVE_SEL.value.load();
    if (maxLive <= 0) {
        ac.eraseNow = true;
        return;
    }
    // When the count of pending, active and queued aircraft reaches the limit,
    // gf_removeFarthestLiveAc decides. If it returns true, this aircraft is erased.
    if (engineLists.pendingSpawns.size() + gf_activeLiveCount() + engineLists.liveCreateQueue.size() >=
        static_cast<std::size_t>(maxLive)) {
        const UserState& user = engineLists.engineUserState;
        const double d = gf_distanceNm(Lalo{user.latitude, user.longitude}, Lalo{front.lat, front.lon});
        if (gf_removeFarthestLiveAc(d)) {
            ac.eraseNow = true;
            return;
        }
    }
    if (const std::string blocked = BLOCK_CALLSIGN.value(); !blocked.empty() && ac.cs == blocked) {
        ac.eraseNow = true;
        return;
    }
    lf_applyRegistration(ac);
    // An airline that cannot be derived from the callsign becomes "PVT".
    if (ac.airl.empty()) ac.airl = gf_airlineFromCallsign(ac.cs).value_or("PVT");
    if (!gf_isValidCallsign(ac) || gf_isNoMatch(gf_matchKey(ac))) {
        ac.eraseNow = true;
        return;
    }
    // A ghost whose real callsign is already live is not spawned.
    if (lf_endsWithUnderscore(ac.cs) && gf_ghostTest(ac.cs)) {
        ac.eraseNow = true;
        return;
    }
    spawnLiveAc(ac);
}

void spawnLiveAc(LiveAc& ac) {
    auto& q = ac.samples;
    if (q.size() < 2) {
        gf_logError(fmt::format("{} sz:{}", "spawnLiveAc", q.size()));
        return;
    }
    // When the next sample stands, the front also stands and both speeds are zeroed, as is a
    // standing third sample.
    if (q[1].standing) {
        q[0].standing = true;
        q[0].gs = 0;
        q[1].gs = 0;
        if (q.size() > 2 && q[2].standing) q[2].gs = 0;
    } else {
        q[0].standing = false;
    }
    if (ac.phase == AcPhase::birth) {
        if (!lf_chooseLivery(ac)) {
            // A failed livery match with a registration records the match key as a no-match, so
            // gf_spawnPath rejects it later.
            if (!ac.reg.empty()) gf_addNoMatch(gf_matchKey(ac));
            ac.eraseNow = true;
            return;
        }
        if (q.front().airborne) {
            ac.setPhase(AcPhase::flying);
        } else if (const ParkPos* stand = gf_standAtCreation(ac)) {
            lf_createAtStand(ac, *stand);
        } else if (ac.eraseNow) {
            return;
        } else if (q[1].standing) {
            // No stand found for an aircraft standing still: it waits for its next sample.
            lf_dropFront(ac);
            return;
        } else {
            ac.setPhase(AcPhase::taxi);
        }
    }
    if (ac.eraseNow) return;
    gf_initialPosition(ac);
    ac.simState = SimState::adding2sim;
    engineLists.pendingSpawns.push_back(ac.hexid);
    // Spawning the real callsign removes its ghost.
    if (!lf_endsWithUnderscore(ac.cs)) gf_removeGhost(ac.cs);
}

void gf_removeGhost(const std::string& cs) {
    if (cs.empty()) return;
    const std::string ghost = cs + "_";
    // True when `other` was the ghost and is removed.
    const auto removeIfGhost = [&](LiveAc& other) {
        if (other.cs != ghost || other.simState == SimState::removingfromsim) return false;
        if (other.phase == AcPhase::parked)
            gf_log(fmt::format("{:8}: {:8} is a ghost and will be removed, continue with {}",
                               gf_standNameOf(other.sid), ghost, cs));
        else
            gf_log(fmt::format("          {:8} is a ghost and will be removed, continue with {}", ghost, cs));
        removeAircraftFromSim(other);
        engineLists.ghostList.push_back(ghost);
        return true;
    };
    auto& list = engineLists.liveAcs;
    // When ghost places are given, only those entries are searched. At most one ghost is removed
    // either way.
    if (const std::vector<std::size_t>* places = gf_ghostPlaces()) {
        for (const std::size_t place : *places)
            if (removeIfGhost(list[place])) return;
        return;
    }
    for (LiveAc& other : list)
        if (removeIfGhost(other)) return;
}

bool gf_ghostTest(const std::string& cs) {
    if (cs.empty()) return false;
    // The caller passes a callsign ending with the underscore, so the stem is the callsign without
    // it.
    const std::string_view stem(cs.data(), cs.size() - 1);
    return std::any_of(engineLists.liveAcs.begin(), engineLists.liveAcs.end(), [&](const LiveAc& other) {
        return other.simState != SimState::removingfromsim && other.cs == stem;
    });
}

void gf_removeLiveTraffic() {
    for (LiveAc& ac : engineLists.liveAcs) {
        // An aircraft still being added is removed only when no removal is already pending. The
        // list is compacted afterwards.
        if (ac.simState == SimState::active)
            removeAircraftFromSim(ac);
        else if (ac.simState == SimState::adding2sim && !ac.removePending)
            removeAircraftFromSim(ac);
    }
    gf_compactLiveAcs();
}
