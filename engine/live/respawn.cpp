/*
 * Decides, for each new record of a known aircraft, whether its route, registration or callsign
 * changed, and applies the new values in place. When something changed and the GUID_CHANGES
 * setting is on, liveryRespawn puts a sample at the aircraft's current place at the queue front
 * and queues the object's removal, so the aircraft is created again with a new livery. Aircraft
 * landing, taking off, pushing back, dead reckoned or not active skip every check; buffered ones
 * only take the record's texts. gf_objectBound binds a new simulator object, sets up one created
 * on the ground, and asks for its flight plan and centre-of-gravity data.
 */
#include "engine/live/respawn.h"

#include "core/log.h"
#include "core/settings.h"
#include "core/timeutil.h"
#include "core/units.h"
#include "engine/base/ac_commands.h"
#include "engine/base/ac_removal.h"
#include "engine/base/callsign_choice.h"
#include "engine/base/engine_clock.h"
#include "engine/base/engine_tables.h"
#include "engine/base/park_airport.h"
#include "engine/base/stands.h"
#include "engine/live/flight_plan_files.h"
#include "engine/live/live_update.h"
#include "engine/stands/stand_options.h"
#include "engine/stands/stand_search.h"
#include "engine/stands/static_picks.h"
#include "liveries/regcodes.h"
#include "refdata/type_lookups.h"

#include <fmt/format.h>

#include <cmath>

namespace {

constexpr double samePlaceDeg = 1e-8;
constexpr std::uint32_t firstAiObjectId = 3;

bool lf_endsWithUnderscore(const std::string& cs) {
    return !cs.empty() && cs.back() == '_';
}

// A callsign the aircraft cannot show (too long) was replaced by its known registration when it was
// spawned: the same callsign again is no change, or every datagram would respawn the aircraft.
bool lf_shownAsRegistration(const LiveAc& ac, const std::string& cs) {
    FlightIdent incoming;
    incoming.cs = cs;
    return !gf_isValidCallsign(incoming) && !ac.reg.empty() && ac.cs == ac.reg &&
           gf_findRegRecord(ac.reg).has_value();
}

// An empty record text never clears a known one.
void lf_takeText(std::string& mine, const std::string& theirs) {
    if (!theirs.empty() && theirs != mine) mine = theirs;
}

// An empty origin or destination is filled from the record, which counts as a change but not as a
// switch. A full route is replaced only when both ends differ: with A–B known, a record C–B keeps
// A–B. A record whose destination is the known origin also keeps the route when that origin is the
// chosen park airport's IATA code.
bool lf_routeChanged(LiveAc& ac, const TrafficRecord& r) {
    bool change = false;
    if (ac.dest.empty() && !r.dest.empty()) {
        ac.dest = r.dest;
        change = true;
    }
    if (ac.orig.empty() && !r.orig.empty()) {
        ac.orig = r.orig;
        change = true;
    }
    if (ac.orig.empty() || ac.dest.empty() || r.orig.empty() || r.dest.empty()) return change;
    if (ac.orig == r.orig || ac.dest == r.dest) return change;
    const std::string& parkIata = parkAirport.state().airport.iata;
    if (parkAirport.chosen() && !parkIata.empty() && ac.orig == parkIata && r.dest == ac.orig) return change;
    ac.orig = r.orig;
    ac.dest = r.dest;
    // A route switch on the ground puts the aircraft back to taxi, steering along its current
    // heading.
    if (ac.onGround && ac.phase != AcPhase::parking && ac.phase != AcPhase::parked) {
        ac.setPhase(AcPhase::taxi);
        ac.move.targetBearing = ac.pos.heading;
    }
    return true;
}

// The record's registration is always taken at the end. The airline and type change, and the
// livery is forgotten, only in the cases below.
bool lf_registrationChanged(LiveAc& ac, const TrafficRecord& r) {
    if (r.reg.empty()) return false;
    bool change = false;
    const auto db = gf_findRegRecord(r.reg);
    const bool otherAirlType = db && !gf_isSameAirlType(db->airl, db->type, ac);
    // With no registration yet, or a callsign that was the registration: the record's registration
    // takes over when it has its own livery title, or when its record names another airline or
    // type and another operator.
    if (ac.reg.empty() || (ac.reg == ac.cs && ac.reg != r.reg)) {
        const auto title = regcodeTitles.find(r.reg);
        if (title != regcodeTitles.end() && title->second != ac.liveryTitle) {
            if (db) {
                ac.airl = db->airl;
                ac.type = db->type;
            }
            gf_forgetLivery(ac);
            change = true;
        } else if (otherAirlType && db->opr != ac.airl) {
            ac.airl = db->opr.empty() ? db->airl : db->opr;
            ac.type = db->type;
            gf_forgetLivery(ac);
            change = true;
        }
    } else if (ac.reg != r.reg && otherAirlType) {
        const auto csAirline = gf_airlineFromCallsign(r.cs);
        if (csAirline && (*csAirline == db->airl || db->opr == *csAirline)) {
            ac.airl = db->opr.empty() ? db->airl : db->opr;
            ac.type = db->type;
            // Another aircraft of the flight stands at the stand: learned there under its registration.
            if (ac.phase == AcPhase::parked && ac.sid != 0) {
                ac.reg = r.reg;
                lf_addRealStandOption(ac.sid, ac, 0);
            }
            gf_forgetLivery(ac);
            change = true;
        }
    }
    ac.reg = r.reg;
    return change;
}

// A live aircraft set up parked at its stand: the static parking plans nothing more for the stand, and an
// active static aircraft standing there goes.
void lf_clearStaticsUnder(const LiveAc& ac, const std::string& stand) {
    if (ac.sid == 0) return;
    std::erase_if(staticPicks.staticAddList, [&](const StaticPick& p) { return p.sid == ac.sid; });
    // Only the first active static aircraft at the stand is removed; the loop returns after it.
    for (const std::size_t position : gf_staticsAtStand(ac.sid)) {
        StaticAc& st = engineLists.staticAcs[position];
        if (st.simState != SimState::active) continue;
        // The dash is the single byte 0x97, as the line has always been written.
        gf_log(fmt::format("{:8}: {:8} parks over static {}", stand, ac.cs, st.cs) +
               " \x97 static will be removed");
        removeAircraftFromSim(st);
        return;
    }
}

// Ground set-up of a new object created on the ground.
void lf_groundSetup(LiveAc& ac) {
    ac.onGround = true;
    gf_setGear(ac, true);
    ac.move.altStep = 0;
    if (ac.phase == AcPhase::parked) {
        ac.parkedSince = currentWeekSlot.load();
        const std::string stand = gf_standNameOf(ac.sid);
        gf_log(fmt::format("{:8}: {:8} parks", stand, ac.cs));
        lf_clearStaticsUnder(ac, stand);
    }
    ac.move.rotationCountdown = 1;
}

} // namespace

void gf_forgetLivery(LiveAc& ac) {
    engineLists.liveryCache.erase(ac.hexid);
    ac.liveryTitle = {};
    ac.setPhase(AcPhase::birth);
}

bool gf_respawnCheck(LiveAc& ac, const TrafficRecord& r) {
    const MoveState& m = ac.move;
    // During a landing, landing roll or take-off run the record is accepted without any identity
    // check.
    if (m.landing || m.landingRoll || m.takeoffRun) return true;
    // A buffered aircraft has no object yet, so it only takes the record's non-empty texts.
    if (ac.simState == SimState::buffer) {
        lf_takeText(ac.dest, r.dest);
        lf_takeText(ac.orig, r.orig);
        lf_takeText(ac.cs, r.cs);
        lf_takeText(ac.reg, r.reg);
        return true;
    }
    if (ac.simState != SimState::active || ac.phase == AcPhase::pushing_back || m.extrapolationCount >= 1)
        return true;
    bool change = lf_routeChanged(ac, r);
    // The |= operator is used, not ||, so the registration is taken even when the route already
    // changed.
    change |= lf_registrationChanged(ac, r);
    if (!r.cs.empty() && r.cs != ac.cs && r.cs != ac.reg && !lf_shownAsRegistration(ac, r.cs)) {
        // A callsign ending with an underscore refuses the record when its ghost test holds.
        if (!lf_endsWithUnderscore(r.cs))
            gf_removeGhost(r.cs);
        else if (gf_ghostTest(r.cs))
            return false;
        ac.cs = r.cs;
        ac.feedCs = ac.cs;
        ac.text.clear();
        change = true;
    }
    // With no change, or with GUID_CHANGES off, the record is accepted and the new values stay in
    // place.
    if (!change || !GUID_CHANGES.value.load()) return true;
    gf_log(fmt::format("          {} respawns", gf_identityText(ac)));
    liveryRespawn(ac);
    return false;
}

void liveryRespawn(LiveAc& ac) {
    try {
        auto& q = ac.samples;
        // An empty queue gets a default sample, with airborne set from the ground state.
        if (q.empty()) {
            PosSample here;
            here.airborne = !ac.onGround;
            q.push_back(here);
        }
        PosSample now = q.front();
        // A moving aircraft respawns where it is drawn. The new front sample copies sample 0 with
        // the current position, altitude and bank, and sample 0 is marked standing when it already
        // lies at that place.
        if (ac.phase != AcPhase::parked) {
            if (std::fabs(q.front().lat - ac.pos.latitude) < samePlaceDeg &&
                std::fabs(q.front().lon - ac.pos.longitude) < samePlaceDeg)
                q.front().standing = true;
            now.lat = ac.pos.latitude;
            now.lon = ac.pos.longitude;
            now.alt = ac.pos.altitude;
            now.bank = ac.pos.bank;
        } else {
            // A parked aircraft keeps only sample 0, which is made standing with the current
            // heading as its track in degrees, and that sample is copied.
            q.erase(q.begin() + 1, q.end());
            q.front().standing = true;
            q.front().track = ac.pos.heading * degreesPerRadian;
            now = q.front();
        }
        // The copy is due next pass and goes in front, so the recreated object starts from it.
        now.duePass = gf_enginePass() + 1;
        q.push_front(now);
        ac.keptHeading = ac.pos.heading;
        // When the respawning object is the selected one, the selection and the callsign choice
        // are reset.
        if (ac.oid != 0 && ac.oid == engineLists.selectedObjectId.load()) {
            engineLists.selectedObjectId = 0;
            gf_resetCallsignChoice();
        }
        if (ac.oid != 0) {
            // The record waits in liveryrespawn until its object's removal comes back.
            ac.simState = SimState::liveryrespawn;
            engineLists.removalQueue.push_back(ac.oid);
            return;
        }
        // No object to remove, so no removal notice will come: the record is spawned again at once.
        gf_logError(fmt::format("{} removing act {} with objectid=0 ?", "liveryRespawn", gf_acLogText(ac)));
        ac.simState = SimState::buffer;
        ac.throttleIdx = 5;
        ac.flapsIdx = 4;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "liveryRespawn", e.what()));
    }
}

bool gf_objectBound(LiveAc& ac, const SimResult& result) {
    if (result.objectId < firstAiObjectId) return false;
    gf_setObjectId(ac, result.objectId);
    ac.move.heightAboveGround = result.b;
    // Only an aircraft whose sample 0 is on the ground gets the ground set-up.
    if (!ac.samples.empty() && !ac.samples.front().airborne) lf_groundSetup(ac);
    gf_askFlightPlan(ac);
    // A failed centre-of-gravity request is logged, but the binding still returns true.
    if (!gf_requestStaticCg(ac.oid)) {
        gf_logError("SimConnect request StaticCG fails");
        gf_simConnectRequestError();
    }
    return true;
}
