/*
 * Moves live aircraft on the ground between their queued feed samples. nextPosGround prepares the
 * leg from sample 0 to sample 1 according to the phase: the push-back stages, a parked aircraft's
 * start, corner curves and midpoints. gf_timeGroundLeg then sets sample 1's due pass and the leg's
 * turn rate, and gf_groundAttitudeStep sets throttle, flaps, spoilers and pitch for the leg. Each
 * pass, gf_integratePass moves the aircraft either along a quadratic curve or by straight steps.
 * All of these share the aircraft's MoveState (curve, bounds, push-back stage, turning mark) and
 * rewrite its sample queue in place. Push-back and pull-out replace the queue with generated
 * samples, and drive2Stand appends samples that take the aircraft onto its stand.
 */
#include "engine/live/ground_movement.h"

#include "core/geodesy.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/timeutil.h"
#include "core/units.h"
#include "engine/base/ac_commands.h"
#include "engine/base/engine_clock.h"
#include "engine/base/engine_status.h"
#include "engine/base/engine_tables.h"
#include "engine/base/park_airport.h"
#include "engine/base/stands.h"
#include "engine/live/air_movement.h"
#include "engine/live/movement_legs.h"
#include "engine/stands/parking_limits.h"
#include "engine/stands/stand_options.h"
#include "simlink/sim_link.h"

#include <fmt/format.h>
#include <gsl/narrow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Two positions count as one place when both latitude and longitude differ by less than this many
// degrees.
constexpr double samePlaceDeg = 1e-8;
// curveT is clamped just below 1, so the integration never evaluates the curve exactly at its end
// point.
constexpr double curveEnd = 0.999999;
// lf_turnTowards treats a heading within half a degree of its target as reached and leaves it
// alone.
constexpr double headingCloseRad = 0.5 * radiansPerDegree;
// Corners and speed changes.
constexpr double straightCornerDeg = 3.0;
// A turn wider than this is split by a midpoint instead of curved, but only when all three of the
// following limits also hold.
constexpr double sharpCornerDeg = 45.0;
// Turns wider than this get no curve, only the speed check.
constexpr double widestCurveDeg = 160.0;
constexpr double sharpCornerTopSpeedKt = 43.0;
constexpr double sharpCornerLegNm = 50.0 * nmPerMetre;
constexpr std::int64_t sharpCornerPasses = 600;
// lf_speedCheck inserts a midpoint when samples 0 and 1 differ by more than this in ground speed
// and lie at least speedChangeLegMetres apart.
constexpr double speedChangeKt = 5.0;
constexpr double speedChangeLegMetres = 100.0;
// The drive onto the stand has arrived within about 2 m of its spot (0.0010799 nm, a little under
// 2 / 1852: the value stays as it was).
constexpr double arrivedOnStandNm = 0.0010799;
// A landing roll ends at this turn from the touch-down heading, and slows to taxi below this speed.
constexpr double rollEndTurnDeg = 15.0;
constexpr double rollSlowKt = 90.0;
// lf_rotation looks at rotation only once sample 0's ground speed reaches this.
constexpr double rotationCheckKt = 43.0;
// If any later sample climbs no faster than this, rotation waits until every later sample is
// airborne at or above the rotation speed.
constexpr double rotationClimbFpm = 256.0;
// lf_shrinkBounds never lowers the lag or lead bound below this. For example, 1050 becomes
// max(1000, 950) = 1000.
constexpr std::int32_t boundFloor = 1000;
constexpr std::int32_t boundShrinkPasses = 100; // a leg's bounds shrink by this much towards the floor
constexpr double passesPerSecond = static_cast<double>(enginePassesPerSecond);
// nm over knots is hours, so nm * passesPerHour / knots is passes. For example, 0.1 nm at 20 kt is
// 0.005 h, which is 1800 passes.
constexpr double passesPerHour = 360000.0;
// The push-back's turn onto the taxiway.
constexpr double pushbackTurnDeg = 90.0;
// A parked aircraft whose feed has moved off less than this from its stand's heading pulls out; any other
// is pushed back.
constexpr double pullOutOffHeadingDeg = 90.0;
// A take-off run's throttle from the ground speeds of its first two samples (knots): the first step
// whose figure either sample reaches (a rotorcraft's is the first step's); below every step, 0.
struct TakeoffThrottleStep {
    double firstKt;
    double secondKt;
    std::uint32_t throttle;
};
// The steps are checked from the highest down, so the first match is the highest throttle reached.
// For example, samples at 22 and 18 kt miss the 25/30 step and match 20/25, giving throttle 2.
constexpr TakeoffThrottleStep takeoffThrottleSteps[] = {{25, 30, 4}, {20, 25, 2}, {15, 20, 1}};
// The turn rate of a leg with a corner: a leg at least this many times as long as the turn needs turns
// slower, by the turn's degrees and the leg's metres over these; a turn of this many degrees or more widens
// the bounds, and a wide turn's rate follows its degrees over the last figure.
constexpr double slowTurnRatio = 1.2;
constexpr double turnDegreesFactor = 10.0;
constexpr double turnMetresFactor = 30.0;
constexpr double wideTurnDeg = 90.0;
constexpr double turnRateDeg = 30.0;
// Pushed back: the aircraft holds while the feed's sample is within this many half spans (or no farther
// than the last), and never beyond the second.
constexpr double pushedBackHoldSpans = 2.75;
constexpr double pushedBackFarSpans = 6.0;
// The point behind the stand a push-back aims at, in stand radii, and the point ahead a pull-out aims at,
// in half spans.
constexpr double pushbackStandRadii = 2.5;
constexpr double pullOutSpans = 2.0;
// The least climb of a take-off's first airborne leg, feet.
constexpr double leastTakeoffClimbFt = 0.1;
// For a turn of wideTurnDeg or more, lf_timeLeg raises both the lag and lead bounds to at least
// this.
constexpr std::int32_t wideTurnBound = 2000;
// The drive onto a stand lasts at least this many passes, even when the aircraft is already on the
// stand.
constexpr std::int64_t shortestStandLeg = 100;
// The settled, zero-speed sample falls due this many passes after the on-stand sample.
constexpr std::int64_t standSettlePasses = 50;

Lalo lf_at(const PosSample& s) {
    return Lalo{s.lat, s.lon};
}

Lalo lf_here(const LiveAc& ac) {
    return Lalo{ac.pos.latitude, ac.pos.longitude};
}

bool lf_samePlace(const Lalo& a, const Lalo& b) {
    return std::fabs(a.lat - b.lat) < samePlaceDeg && std::fabs(a.lon - b.lon) < samePlaceDeg;
}

// An angle in radians in (-pi, pi].
double lf_wrapped(double radians) {
    // std::remainder returns a value in [-pi, pi], and -pi is moved to +pi. For example, 3*pi/2
    // becomes -pi/2.
    double a = std::remainder(radians, 2.0 * pi);
    if (a <= -pi) a += 2.0 * pi;
    return a;
}

bool lf_rotorcraft(const LiveAc& ac) {
    return ac.sizeCat == SizeCategory::Rotorcraft;
}

// The aircraft's own factorB is used when it is positive; otherwise the size category's value is
// used.
double lf_taxiSpeed(const LiveAc& ac) {
    return ac.factorB > 0 ? ac.factorB : gf_factorBOf(ac.sizeCat);
}

double lf_baseTurnRate(const LiveAc& ac) {
    return ac.rateA;
}

// Passes to cover `nm` at `knots`; a number beyond 32 bits throws gsl::narrowing_error.
std::int64_t lf_passesFor(double nm, double knots) {
    // The negated test also throws for NaN, and for infinity when knots is zero.
    const double passes = std::round(nm * passesPerHour / knots);
    if (!(std::fabs(passes) <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw gsl::narrowing_error{};
    return static_cast<std::int64_t>(passes);
}

// A take-off run gets its own lead bound; the lag bound always restarts at startBoundPasses.
void lf_resetBounds(MoveState& m) {
    m.lagBound = startBoundPasses;
    m.leadBound = m.takeoffRun ? takeoffLeadPasses : startBoundPasses;
}

void lf_shrinkBounds(MoveState& m) {
    m.lagBound = std::max(boundFloor, m.lagBound - boundShrinkPasses);
    m.leadBound = std::max(boundFloor, m.leadBound - boundShrinkPasses);
}

// Dead reckoning ends: the feed's samples lead again.
void lf_endDeadReckoning(LiveAc& ac) {
    ac.move.extrapolationCount = 0;
    lf_resetBounds(ac.move);
}

// The heading turns towards `target` by one turn rate, the shorter way, unless it is close already.
void lf_turnTowards(LiveAc& ac, double target) {
    // diff is wrapped so the turn goes the shorter way. For example, heading 350° with target 10°
    // gives +20°. rateB is used when positive (lf_timeLeg sets it per leg), and the step is capped
    // at the remaining difference so the heading does not pass the target.
    const double diff = lf_wrapped(target - ac.pos.heading);
    if (std::fabs(diff) <= headingCloseRad) return;
    const double rate = ac.rateB > 0 ? ac.rateB : ac.rateA;
    const double step = std::min(std::fabs(diff), rate);
    ac.pos.heading = gf_normalizedHeading(ac.pos.heading + (diff > 0 ? step : -step));
}

void lf_taxiLights(const LiveAc& ac) {
    gf_setLights(ac.oid, 1, 1, 0, 1, 0, 1, 0);
}

void lf_speedCheck(LiveAc& ac) {
    const PosSample& s0 = ac.samples[0];
    const PosSample& s1 = ac.samples[1];
    // Needs two queued samples. If both ground speeds are zero, no midpoint is added. For example,
    // samples at 10 and 20 kt that are 150 m apart get a midpoint, which splits the speed change
    // over two legs.
    if ((s0.gs > 0 || s1.gs > 0) && std::fabs(s0.gs - s1.gs) > speedChangeKt &&
        gf_distanceNm(lf_at(s0), lf_at(s1)) * metresPerNm >= speedChangeLegMetres)
        gf_insertMidpoint(ac);
}

// A curve from the aircraft through sample 1 to sample 2; sample 1 leaves the queue.
void lf_cornerCurve(LiveAc& ac, double angleDeg) {
    auto& q = ac.samples;
    MoveState& m = ac.move;
    // The curve starts at the aircraft's present position, not at sample 0. Sample 1 is the
    // control point and sample 2 the end.
    gf_makeCurve(m, lf_here(ac), lf_at(q[1]), lf_at(q[2]));
    m.curveAngle = angleDeg;
    m.turning = false;
    // A zero speed at the new leg end takes the average of the two speeds, so the merged leg keeps
    // a speed.
    if (q[2].gs == 0) q[2].gs = (q[0].gs + q[1].gs) / 2.0;
    // Removing sample 1 makes sample 2 the end of the leg, so one curve replaces two straight
    // legs.
    q.erase(q.begin() + 1);
}

void lf_pushBackStage(LiveAc& ac) {
    MoveState& m = ac.move;
    auto& q = ac.samples;
    // gf_pushBack sets stage 2, and each call counts down. Stage 1 shapes the push-back's turn;
    // the call after that ends the push-back.
    if (m.pushbackStage > 0) --m.pushbackStage;
    if (m.pushbackStage == 1) {
        if (m.pushbackSideKnown && q.size() >= 3) {
            // When pushbackSide is set, the stored side point on the other side replaces the
            // queued one.
            if (m.pushbackSide && m.pushbackEnd) q.back() = *m.pushbackEnd;
            const double rate = ac.rateB > 0 ? ac.rateB : ac.rateA;
            // The curve should finish in about n passes, where n is 90 over passesPerSecond times
            // the rate, at least 1. curveStep is set from n to match.
            const double n = std::round(pushbackTurnDeg / (passesPerSecond * rate));
            gf_makeCurve(m, lf_here(ac), lf_at(q[1]), lf_at(q[2]));
            m.curveStep = 1.0 / std::max(n, 1.0);
            m.curveAngle = pushbackTurnDeg;
            q.erase(q.begin() + 1);
        } else if (q.size() >= 3) {
            q.pop_back(); // the side point: the push-back stays straight
        }
        return;
    }
    // This is reached when the stage counts down from 1 to 0. The huge lastPushedBackDistance
    // makes the first hold test in gf_checkPushBackSample hold any sample within
    // pushedBackFarSpans half spans.
    if (m.pushbackStage < 1) {
        m.targetBearing = ac.pos.heading;
        gf_engineAutoStart(ac.oid);
        gf_setThrottle(ac, 0);
        gf_setFlaps(ac, 1);
        ac.setPhase(AcPhase::pushed_back);
        m.pushbackStage = 1;
        m.lastPushedBackDistance = 900;
        lf_endDeadReckoning(ac);
        m.pushbackPending = false;
    }
}

void lf_parkedStart(LiveAc& ac) {
    MoveState& m = ac.move;
    m.lagBound = startBoundPasses;
    m.leadBound = m.takeoffRun ? takeoffLeadPasses : startBoundPasses;
    if (!m.pushbackPending) return;
    // The last queued sample's bearing from the stand is compared with the stand's heading. For
    // example, stand heading 0° and bearing 30° give 30° off, so the aircraft pulls out; 150° off
    // pushes back.
    const double toLast = gf_bearing(Lalo{ac.standLat, ac.standLon}, lf_at(ac.samples.back()));
    const double off = std::round(std::fabs(lf_wrapped(toLast - ac.standHdg)) * degreesPerRadian);
    if (off < pullOutOffHeadingDeg)
        gf_pullOut(ac);
    else
        gf_pushBack(ac);
}

void lf_corners(LiveAc& ac) {
    auto& q = ac.samples;
    MoveState& m = ac.move;
    // A standing next sample needs no corner work.
    if (q[1].standing) return;
    if (q.size() >= 3 && !q[2].standing) {
        // This is the turn, in degrees, from the present heading onto the leg from sample 1 to
        // sample 2.
        const double a = lf_wrapped(gf_bearing(lf_at(q[1]), lf_at(q[2])) - ac.pos.heading) * degreesPerRadian;
        const double turn = std::fabs(a);
        if (turn <= straightCornerDeg) {
            lf_speedCheck(ac);
        } else if (turn > sharpCornerDeg && q[0].gs <= sharpCornerTopSpeedKt &&
                   gf_distanceNm(lf_at(q[0]), lf_at(q[1])) > sharpCornerLegNm &&
                   q[1].duePass - q[0].duePass >= sharpCornerPasses) {
            // This splits the leg from sample 0 to sample 1 and returns without setting the
            // turning mark. The next call sees the shorter leg.
            gf_insertMidpoint(ac);
            return;
        } else if (turn <= widestCurveDeg) {
            // When sample 2 is back at sample 0's place, the corner is not curved.
            if (lf_samePlace(lf_at(q[0]), lf_at(q[2])))
                lf_speedCheck(ac);
            else
                lf_cornerCurve(ac, turn);
        } else {
            lf_speedCheck(ac);
        }
    } else if (q.size() >= 3) {
        lf_speedCheck(ac);
    } else if (m.extrapolationCount < 1) {
        lf_speedCheck(ac);
    }
    // Without a curve, an aircraft more than 3° off its target bearing is marked as turning.
    // gf_integratePass then turns it towards the target.
    if (!gf_hasCurve(m)) {
        m.turnAngle = std::fabs(lf_wrapped(m.targetBearing - ac.pos.heading)) * degreesPerRadian;
        m.turning = m.turnAngle > straightCornerDeg;
    }
}

void lf_timeLeg(LiveAc& ac) {
    auto& q = ac.samples;
    if (q.size() < 2) return;
    MoveState& m = ac.move;
    const std::int64_t now = gf_enginePass();
    const PosSample& s0 = q[0];
    PosSample& s1 = q[1];
    if (s1.standing) {
        // For a standing sample 1, with S = shortestLegPasses: if sample 0 is due 10 passes from
        // now and sample 1 is 500 after it (500 ≥ S), the result is 510 before clamping.
        const std::int64_t due =
            std::max(s0.duePass - now + std::max<std::int64_t>(s1.duePass - s0.duePass, shortestLegPasses),
                     shortestLegPasses);
        s1.duePass = gf_clampedDuePass(ac, due);
        return;
    }
    // The rate restarts from the base every leg, so the scaling below never compounds across legs.
    ac.rateB = lf_baseTurnRate(ac);
    const std::int64_t t = std::max(gf_travelPasses(ac), shortestLegPasses);
    const bool curve = gf_hasCurve(m);
    if ((curve || m.turning) && ac.rateB > 0) {
        const double angle = curve ? m.curveAngle : m.turnAngle;
        // n is the passes the turn needs at the base rate, and r is the leg's passes over n.
        const double n = std::round(angle / (passesPerSecond * ac.rateB));
        const double r = static_cast<double>(t) / std::max(n, 1.0);
        if (angle <= sharpCornerDeg) {
            if (r >= slowTurnRatio) {
                const double metres = gf_distanceNm(lf_at(s0), lf_at(s1)) * metresPerNm;
                // The divisor is the smallest of r, 10r over the angle and 30r over the metres.
                // For example, r = 2, 20° and 100 m give min(2, 1, 0.6) = 0.6, so the rate is
                // multiplied by 1/0.6.
                double mm = std::min(r, turnDegreesFactor * r / std::max(angle, 1e-9));
                if (metres > 0) mm = std::min(mm, turnMetresFactor * r / metres);
                if (mm > 0) ac.rateB *= 1.0 / mm;
            } else if (r > 0) {
                // A leg shorter than 1.2 turn times divides the rate by r. For example, r = 0.5
                // doubles it.
                ac.rateB *= 1.0 / r;
            }
        } else {
            // For example, 60° with r = 3 multiplies the rate by min(3, 60/30) = 2.
            ac.rateB *= std::min(r, std::min(angle, wideTurnDeg) / turnRateDeg);
            if (angle >= wideTurnDeg) {
                m.lagBound = std::max(m.lagBound, wideTurnBound);
                m.leadBound = std::max(m.leadBound, wideTurnBound);
            }
        }
    }
    // The travel time is at least shortestLegPasses before gf_clampedDuePass limits it.
    s1.duePass = gf_clampedDuePass(ac, t);
}

void lf_endLandingRollControls(const LiveAc& ac) {
    // Light aircraft get no control-block write.
    if (ac.sizeCat == SizeCategory::Light) return;
    if (!gf_setAcControls(ac.oid, 0, 0, 0))
        gf_logError(fmt::format("{} control block not written {}", "landingRoll", gf_acLogText(ac)));
}

void lf_rotation(LiveAc& ac, double d) {
    MoveState& m = ac.move;
    const auto& q = ac.samples;
    // This only applies during a take-off run not yet in phase take_off, with sample 0 at
    // rotationCheckKt or faster.
    if (!m.takeoffRun || ac.phase == AcPhase::take_off || q[0].gs < rotationCheckKt) return;
    const bool someSlowClimb =
        std::any_of(q.begin() + 1, q.end(), [](const PosSample& s) { return s.vs <= rotationClimbFpm; });
    if (someSlowClimb) {
        const double vr = gf_rotationSpeed(ac.sizeCat);
        const bool ready = std::all_of(q.begin() + 1, q.end(),
                                       [vr](const PosSample& s) { return s.gs >= vr && s.airborne; });
        if (!ready) return;
        m.altStep = ac.factorA;
    } else if (std::any_of(q.begin() + 1, q.end(), [](const PosSample& s) { return !s.airborne; })) {
        m.altStep = ac.factorA;
    } else {
        // With every later sample airborne and climbing faster than 256 fpm, the climb per pass
        // comes from sample 1's height over d passes, at least 0.1 ft. For example, 50 ft over 500
        // passes is 0.1 ft per pass.
        m.altStep = std::max(q[1].alt - ac.pos.altitude, leastTakeoffClimbFt) / d;
    }
    gf_startTakeOffPhase(ac);
}

} // namespace

void gf_cargoCheckAtStand(const LiveAc& ac, ParkPos& stand) {
    if (ac.standFlag || !ac.cargo || !stand.cargo) return;
    stand.cargo = false;
    stand.cargo_change = true;
    engineStatus.cargoChangeCount.fetch_add(1);
    gf_log(fmt::format("{} stand: {}, cargo attribute set to false, {} parked here", parkAirport.code(),
                       stand.id, ac.cs));
    // The repaint hook is called only when it is set.
    if (const auto& repaint = gf_engineHooks().repaintStatus) repaint();
}

double gf_rotationSpeed(SizeCategory category) {
    return gf_categoryProfile(category).rotationSpeedKn;
}

bool gf_hasCurve(const MoveState& m) {
    // gf_makeCurve stores the frame's scale factors in curve[3], so a NaN there means no curve.
    return !std::isnan(m.curve[3].lat);
}

void gf_makeCurve(MoveState& m, const Lalo& from, const Lalo& control, const Lalo& end) {
    // Positions become metres in a flat frame centred on `from`. North uses a fixed
    // metres-per-degree; east uses that scale times cos(latitude), which is about 55566 m per
    // degree at 60°. The longitude difference is wrapped to ±180°.
    const double perLon = curveMetresPerDegree * std::cos(from.lat * radiansPerDegree);
    const auto local = [&](const Lalo& p) {
        return Lalo{(p.lat - from.lat) * curveMetresPerDegree,
                    std::remainder(p.lon - from.lon, 360.0) * perLon};
    };
    m.curve[0] = from;
    m.curve[1] = local(control);
    m.curve[2] = local(end);
    m.curve[3] = Lalo{curveMetresPerDegree, perLon};
    // curveStep is not set here; gf_pushBack's stage or gf_groundAttitudeStep sets it.
    m.curveT = 0;
}

std::optional<CurvePoint> gf_curveAt(const MoveState& m, double t) {
    const Lalo& p1 = m.curve[1];
    const Lalo& p2 = m.curve[2];
    // The negated range test also rejects a NaN t.
    if (!gf_hasCurve(m) || std::isnan(p1.lat) || std::isnan(p1.lon) || !(t >= 0.0 && t <= 1.0))
        return std::nullopt;
    // This is a quadratic Bezier with P0 at the frame origin: B(t) = 2t(1-t)P1 + t²P2. At t = 0.5
    // the weights are 0.5 and 0.25.
    const double a = 2.0 * t * (1.0 - t);
    const double b = t * t;
    const double north = a * p1.lat + b * p2.lat;
    const double east = a * p1.lon + b * p2.lon;
    const Lalo& p0 = m.curve[0];
    const double perLon = m.curve[3].lon;
    CurvePoint point;
    // When the east scale is zero, as at a pole, no east offset is applied.
    point.pos = Lalo{p0.lat + north / curveMetresPerDegree, p0.lon + (perLon != 0 ? east / perLon : 0.0)};
    // The derivative 2(1-t)P1 + 2t(P2-P1) gives the tangent. atan2(east, north) measures its
    // heading clockwise from north.
    const double tn = (p2.lat - p1.lat) * 2.0 * t + p1.lat * 2.0 * (1.0 - t);
    const double te = (p2.lon - p1.lon) * 2.0 * t + p1.lon * 2.0 * (1.0 - t);
    // A zero tangent (the control point on the aircraft) has no heading: the aircraft keeps its own.
    if (tn != 0.0 || te != 0.0) point.heading = gf_normalizedHeading(std::atan2(te, tn));
    return point;
}

void gf_integratePass(LiveAc& ac) {
    MoveState& m = ac.move;
    AiPosition& p = ac.pos;
    if (gf_hasCurve(m)) {
        // With curveStep = 1/d, the curve is covered in about d passes.
        m.curveT = std::clamp(m.curveT + m.curveStep, 0.0, curveEnd);
        if (const auto point = gf_curveAt(m, m.curveT)) {
            p.latitude = point->pos.lat;
            p.longitude = point->pos.lon;
            if (point->heading) {
                const double target =
                    ac.phase == AcPhase::pushing_back ? *point->heading + pi : *point->heading;
                lf_turnTowards(ac, target);
            }
        } else {
            gf_logError(fmt::format("{} error in curve at index: {:.2F}", ac.cs, m.curveT));
        }
    } else {
        switch (ac.phase) {
        case AcPhase::take_off:
        case AcPhase::flying:
        case AcPhase::parked:
        case AcPhase::birth:
            // Air, parked and new aircraft turn by a fixed heading step per pass instead of
            // towards a target.
            if (m.headingStep != 0) p.heading = gf_normalizedHeading(p.heading + m.headingStep);
            break;
        default:
            if (ac.phase == AcPhase::parking || m.turning) lf_turnTowards(ac, m.targetBearing);
            break;
        }
        // Pushed back, the aircraft holds its position; only its heading and attitude change.
        if (ac.phase != AcPhase::pushed_back) {
            p.latitude += m.stepLat;
            p.longitude += m.stepLon;
        }
    }
    gf_attitudePass(ac);
    if (p.latitude > 90.0 || p.latitude < -90.0) {
        // Crossing a pole reflects the latitude and moves the longitude by 180°. For example, 91°
        // becomes 89°.
        p.latitude = p.latitude > 0 ? 180.0 - p.latitude : -180.0 - p.latitude;
        p.longitude += 180.0;
    }
    // For example, 190° becomes -170°.
    if (p.longitude > 180.0 || p.longitude < -180.0) p.longitude = std::remainder(p.longitude, 360.0);
}

void gf_insertMidpoint(LiveAc& ac) {
    auto& q = ac.samples;
    const PosSample& s0 = q[0];
    const PosSample& s1 = q[1];
    PosSample mid = s0;
    mid.lat = (s0.lat + s1.lat) / 2.0;
    // The wrapped difference keeps the midpoint on the short side of the antimeridian. For
    // example, 179 and -179 give 180.
    mid.lon = s0.lon + std::remainder(s1.lon - s0.lon, 360.0) / 2.0;
    mid.gs = (s0.gs + s1.gs) / 2.0;
    mid.alt = (s0.alt + s1.alt) / 2.0;
    // Needs at least two samples. The new sample copies sample 0's other fields and becomes the
    // next leg end.
    mid.duePass =
        static_cast<std::int64_t>(std::llround((static_cast<double>(s0.duePass) + s1.duePass) / 2.0));
    mid.airborne = mid.alt > 0;
    if (!mid.airborne) mid.alt = 0;
    mid.standing = false;
    q.insert(q.begin() + 1, mid);
}

void nextPosGround(LiveAc& ac) {
    // With fewer than two samples there is no leg to prepare.
    if (ac.samples.size() < 2) return;
    switch (ac.phase) {
    case AcPhase::pushing_back:
        lf_pushBackStage(ac);
        break;
    case AcPhase::parked:
        lf_parkedStart(ac);
        break;
    default:
        lf_corners(ac);
        break;
    }
}

void gf_timeGroundLeg(LiveAc& ac) {
    lf_timeLeg(ac);
}

void gf_groundAttitudeStep(LiveAc& ac, double d) {
    MoveState& m = ac.move;
    const auto& q = ac.samples;
    const PosSample& s0 = q[0];
    const PosSample& s1 = q[1];
    const bool rotor = lf_rotorcraft(ac);
    // altStep stays zero unless lf_rotation sets it at the end of this step.
    m.altStep = 0;
    if (ac.phase == AcPhase::flying || ac.phase == AcPhase::parked) {
        ac.setPhase(AcPhase::taxi);
    } else if (m.takeoffRun) {
        std::uint32_t level = 0;
        if (rotor) {
            level = takeoffThrottleSteps[0].throttle;
        } else {
            for (const TakeoffThrottleStep& step : takeoffThrottleSteps) {
                if (s0.gs >= step.firstKt || s1.gs >= step.secondKt) {
                    level = step.throttle;
                    break;
                }
            }
        }
        gf_setThrottle(ac, level);
    } else if (m.landingRoll) {
        const double turned = std::fabs(lf_wrapped(ac.pos.heading - m.touchdownHeading)) * degreesPerRadian;
        // The landing roll ends once the heading has turned 15° from touch-down. Until then, below
        // 90 kt only spoilers, controls and flaps change.
        if (turned >= rollEndTurnDeg - 1e-9) {
            gf_setFlaps(ac, 0);
            m.landingRoll = false;
            gf_setThrottle(ac, rotor ? 4 : 0);
            gf_setSpoilers(ac, false);
            lf_endLandingRollControls(ac);
            gf_setLights(ac.oid, 1, 1, 0, 1, 0, 1, 1);
        } else if (s0.gs <= rollSlowKt) {
            gf_setSpoilers(ac, false);
            lf_endLandingRollControls(ac);
            gf_setFlaps(ac, 1);
        }
    } else {
        gf_setThrottle(ac, rotor ? 4 : 0);
    }
    // The bounds shrink only on ordinary ground legs, not during a take-off run or landing roll.
    if (!m.takeoffRun && !m.landingRoll) lf_shrinkBounds(m);
    // On the ground, unless flaring or taking off, pitch and bank are reset each leg.
    if (m.flareStage == 0 && ac.phase != AcPhase::take_off) {
        ac.pos.pitch = ac.staticPitch;
        ac.pos.bank = 0;
        m.pitchStep = 0;
        m.bankStep = 0;
    }
    if (gf_hasCurve(m)) m.curveStep = 1.0 / d;
    // A push-back shows a negative speed.
    m.shownTas = ac.phase == AcPhase::pushing_back ? -s1.gs : s1.gs;
    lf_rotation(ac, d);
}

bool gf_checkPushBackSample(LiveAc& ac, PosSample& sample) {
    MoveState& m = ac.move;
    if (ac.phase == AcPhase::pushing_back) {
        // The side is read only once, at stage 2. It comes from the sample's true heading, or else
        // its track in degrees; a track of 0 counts as unknown. Every push-back sample is dropped.
        if (STRAIGHT_PBS_ONLY.value.load() || m.pushbackStage != 2 || m.pushbackSideKnown) return false;
        double heading = 0;
        if (sample.trueHeading) {
            heading = *sample.trueHeading;
        } else {
            if (sample.track == 0) return false;
            heading = sample.track * radiansPerDegree;
        }
        m.pushbackSide = lf_wrapped(heading - ac.pos.heading) > 0;
        m.pushbackSideKnown = true;
        return false;
    }
    // Pushed back: hold until the aircraft moves off.
    const double d = gf_distanceNm(lf_here(ac), lf_at(sample));
    // Example with half span h: a sample at 2h holds, as does one no farther than the last, but
    // never one beyond 6h.
    if ((d <= pushedBackHoldSpans * ac.halfSize || d <= m.lastPushedBackDistance) &&
        d <= pushedBackFarSpans * ac.halfSize) {
        if (!m.holding) {
            m.holding = true;
            m.holdingSince = gf_enginePass();
        }
        m.lastPushedBackDistance = d;
        return false;
    }
    lf_endDeadReckoning(ac);
    // The front sample falls due next pass, so taxiing starts at once. Returning true keeps this
    // sample.
    if (!ac.samples.empty()) ac.samples.front().duePass = gf_enginePass() + 1;
    m.pushbackPending = false;
    m.pushbackStage = 0;
    m.pushbackSideKnown = false;
    m.pushbackSide = false;
    m.pushbackEnd.reset();
    ac.setPhase(AcPhase::taxi);
    ac.standLat = 0;
    ac.standLon = 0;
    ac.sid = 0;
    m.holding = false;
    m.holdingSince = 0;
    return true;
}

void gf_pushBack(LiveAc& ac) {
    // The stand's radius sets how far back the aircraft is pushed.
    const ParkPos* stand = gf_findStand(ac.sid);
    if (stand == nullptr) return;
    MoveState& m = ac.move;
    auto& q = ac.samples;
    const double taxi = lf_taxiSpeed(ac);
    const double push = ac.standHdg + pi;
    const Lalo here = lf_here(ac);
    const Lalo behind = gf_destinationPoint(here, push, pushbackStandRadii * stand->radius * feetPerNm);
    // The queue is rebuilt as: front sample, midpoint, point behind the stand, then one side
    // point.
    PosSample s0 = q.front();
    s0.gs = taxi;
    m.targetBearing = ac.pos.heading;
    const std::int64_t now = gf_enginePass();
    const std::int64_t t = lf_passesFor(gf_distanceNm(here, behind), taxi);
    PosSample end = s0;
    end.lat = behind.lat;
    end.lon = behind.lon;
    end.gs = taxi;
    end.standing = false;
    end.duePass = now + t;
    q.clear();
    q.push_back(s0);
    q.push_back(end);
    gf_insertMidpoint(ac);
    const auto sidePoint = [&](double bearing) {
        const Lalo at = gf_destinationPoint(behind, bearing, ac.halfSize * feetPerNm);
        PosSample s = end;
        s.lat = at.lat;
        s.lon = at.lon;
        return s;
    };
    PosSample first = sidePoint(push + pi / 2);
    PosSample second = sidePoint(push - pi / 2);
    // The side point is due half the push time plus the travel from the midpoint to it.
    const std::int64_t due = now + t / 2 + lf_passesFor(gf_distanceNm(lf_at(q[1]), lf_at(first)), taxi);
    first.duePass = due;
    // The side point is never due before the point behind the stand.
    second.duePass = std::max(due, q.back().duePass + 1);
    // The opposite side point is kept, so lf_pushBackStage can swap it in.
    m.pushbackEnd = first;
    q.push_back(second);
    lf_taxiLights(ac);
    ac.setPhase(AcPhase::pushing_back);
    m.pushbackStage = 2;
    m.pushbackSideKnown = false;
}

void gf_pullOut(LiveAc& ac) {
    MoveState& m = ac.move;
    auto& q = ac.samples;
    m.pushbackPending = false;
    m.extrapolationCount = 0;
    const double taxi = lf_taxiSpeed(ac);
    // The target lies two half spans ahead of the stand along its heading. The queue becomes the
    // front sample and this point, and the phase is taxi at once.
    const Lalo target = gf_destinationPoint(Lalo{ac.standLat, ac.standLon}, ac.standHdg,
                                            pullOutSpans * ac.halfSize * feetPerNm);
    PosSample s0 = q.front();
    s0.gs = taxi;
    PosSample next = s0;
    next.lat = target.lat;
    next.lon = target.lon;
    next.gs = taxi;
    next.standing = false;
    next.duePass = gf_enginePass() + lf_passesFor(gf_distanceNm(lf_at(s0), target), taxi);
    q.clear();
    q.push_back(s0);
    q.push_back(next);
    ac.setPhase(AcPhase::taxi);
    m.targetBearing = ac.pos.heading;
    lf_taxiLights(ac);
    gf_engineAutoStart(ac.oid);
    gf_setThrottle(ac, 0);
    gf_setFlaps(ac, 1);
    gf_log(fmt::format("{:8}: {:8} pulling out", gf_standNameOf(ac.sid), ac.cs));
}

void drive2Stand(LiveAc& ac, const StandPlace& stand) {
    auto& q = ac.samples;
    if (q.empty()) {
        gf_logError(fmt::format("{} empty sz?", "drive2Stand"));
        return;
    }
    const double taxi = lf_taxiSpeed(ac);
    PosSample& last = q.back();
    const Lalo at{stand.lat, stand.lon};
    // t runs from the last queued sample to the stand, at least shortestStandLeg passes.
    const std::int64_t t = std::max(lf_passesFor(gf_distanceNm(lf_at(last), at), taxi), shortestStandLeg);
    last.gs = taxi;
    PosSample onStand;
    onStand.lat = stand.lat;
    onStand.lon = stand.lon;
    onStand.alt = ac.pos.altitude;
    onStand.gs = taxi;
    onStand.tas = taxi;
    onStand.track = stand.hdg * degreesPerRadian;
    onStand.vs = 0;
    // Both new samples are timed from the front sample's due pass. For example, front at 1000 and
    // t = 300 give 1300 for the on-stand sample and 1350 for the settled one.
    onStand.duePass = q.front().duePass + t;
    onStand.airborne = false;
    // When the last sample is already at the stand, the on-stand sample is marked as standing.
    onStand.standing = lf_samePlace(lf_at(last), at);
    onStand.bank = ac.pos.bank;
    PosSample settled = onStand;
    settled.gs = 0;
    settled.tas = 0;
    settled.standing = true;
    settled.duePass = q.front().duePass + standSettlePasses + t;
    q.push_back(onStand);
    q.push_back(settled);
    // The aircraft turns to the stand's heading.
    ac.move.targetBearing = stand.hdg;
    lf_endDeadReckoning(ac);
}

void gf_arriveAtStand(LiveAc& ac) {
    ParkPos* stand = gf_findStand(ac.sid);
    // A stand held by this same aircraft's hexid does not block it.
    if (stand != nullptr && stand->occupied && gf_standHolder(ac.sid) != ac.hexid) {
        // Another aircraft holds the stand: this one goes, and the holder keeps its mark.
        ac.sid = 0;
        ac.move.extrapolationCount = 1;
        return;
    }
    // An aircraft beyond the arrival distance from its stand taxis on.
    if (gf_distanceNm(lf_here(ac), Lalo{ac.standLat, ac.standLon}) > arrivedOnStandNm) {
        ac.setPhase(AcPhase::taxi);
        return;
    }
    ac.setPhase(AcPhase::parked);
    if (ac.move.towed) gf_log(fmt::format("          towed aircraft {} parks", ac.cs));
    if (!ac.samples.empty()) {
        // The front sample becomes standing, so lf_updateActive shows zero speed and makes no
        // straight steps.
        ac.samples.front().standing = true;
        ac.samples.front().gs = 0;
    }
    ac.parkStartTicks = gf_engineTicks();
    ac.parkedSince = currentWeekSlot.load();
    if (stand != nullptr) gf_cargoCheckAtStand(ac, *stand);
    gf_parkedSetup(ac);
    gf_log(fmt::format("{:8}: {:8} arrived at stand", gf_standNameOf(ac.sid), ac.cs));
    gf_queueCoupledSearch(ac.hexid);
    if (stand != nullptr) {
        gf_occupyStand(ac.sid, ac.hexid);
        lf_addRealStandOption(ac.sid, ac, 0);
        engineLists.liveTwins.rekey(ac); // its registration's type
    }
    gf_enforceMaxPark(0);
}
