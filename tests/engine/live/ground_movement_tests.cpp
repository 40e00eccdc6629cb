// Ground movement: corner curves and midpoints, push-back and pulling out, the take-off run and the
// landing roll, the rotation, and the arrival at a stand.

#include "core/geodesy.h"
#include "core/timeutil.h"
#include "core/units.h"
#include "engine/base/engine_tables.h"
#include "engine/engine_reset.h"
#include "engine/live/ground_movement.h"
#include "engine/live/live_update.h"
#include "engine/live/movement.h"
#include "simlink/sim_ids.h"
#include "tests/engine/stand_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <numbers>

namespace enginetest {
namespace {
// Headings are kept in radians on the aircraft and on stands, so degrees are read by dividing by
// this and set by multiplying.
constexpr double degToRad = pi / 180.0;
// gf_destinationPoint is given its distance in feet throughout these tests, so distances written
// in metres are scaled by this before the call.
constexpr double feetPerMetre = 3.28083989501;
// Every aircraft made by taxiing starts here, and most stands and samples are placed relative to
// it.
constexpr Lalo base{47.45, 8.56};

// The point `north` and `east` metres from the base.
Lalo offset(double north, double east) {
    // The point is reached in two legs, first on bearing 0 (north) and then on bearing pi/2
    // (east); offset(40, 40) is thus 40 m north and then 40 m east of the base.
    const Lalo n = gf_destinationPoint(base, 0, north * feetPerMetre);
    return gf_destinationPoint(n, pi / 2, east * feetPerMetre);
}

// gf_distanceNm answers in nautical miles; the tests' tolerances are in metres, so the result is
// scaled by metresPerNm.
double metresBetween(const Lalo& a, const Lalo& b) {
    return gf_distanceNm(a, b) * metresPerNm;
}

Lalo where(const PosSample& s) {
    return Lalo{s.lat, s.lon};
}

// Converts the aircraft's radian heading to degrees; callers wrap differences with std::remainder,
// so 359 against 1 reads as 2 degrees, not 358.
double headingDeg(const LiveAc& ac) {
    return ac.pos.heading / degToRad;
}

class GroundMovementTest : public StandTest {
protected:
    // Only position, ground speed and due pass are set; every other sample field keeps its
    // default, so callers set track, standing, airborne or altitude themselves.
    static PosSample at(const Lalo& p, std::int64_t due, double gs) {
        PosSample s;
        s.lat = p.lat;
        s.lon = p.lon;
        s.gs = gs;
        s.duePass = due;
        return s;
    }

    // An active aircraft taxiing on the ground at the base, heading `headingDegrees`, its only sample due
    // now.
    static LiveAc& taxiing(const std::string& type = "A320", double headingDegrees = 0, double gs = 10) {
        // Hexid, callsign suffix and object id all grow with the list size, so aircraft in one
        // test stay distinct; the first one after a reset is SWR1, which the arrival log check
        // relies on.
        const auto hexid = 0x4B0001 + static_cast<std::uint32_t>(engineLists.liveAcs.size());
        LiveAc& ac = liveAc(hexid, "SWR" + std::to_string(engineLists.liveAcs.size() + 1), type);
        // Drops whatever samples liveAc gave it, so the single remaining sample is the base, due
        // in the current pass.
        ac.samples.clear();
        ac.samples.push_back(at(base, gf_enginePass(), gs));
        ac.simState = SimState::active;
        ac.phase = AcPhase::taxi;
        ac.onGround = true;
        ac.pos.latitude = base.lat;
        ac.pos.longitude = base.lon;
        ac.pos.altitude = 1400;
        ac.pos.heading = headingDegrees * degToRad;
        // The target bearing equals the heading, so no turn is pending before the first sample is
        // consumed.
        ac.move.targetBearing = ac.pos.heading;
        ac.move.lagBound = startBoundPasses;
        ac.move.leadBound = startBoundPasses;
        ac.halfSize = gf_wingspanOf(type);
        ac.rateB = ac.rateA;
        ac.factorA = gf_factorAOf(ac.sizeCat);
        ac.factorB = gf_factorBOf(ac.sizeCat);
        // A distinct object id per aircraft lets lastEvents filter the sent events by object.
        gf_setObjectId(ac, 60 + static_cast<std::uint32_t>(engineLists.liveAcs.size()));
        return ac;
    }

    // Passes of updateLiveAc while `go` holds (at most `limit`); `each` sees the aircraft after each pass.
    static void run(LiveAc& ac, std::int64_t limit, const std::function<bool()>& go,
                    const std::function<void(const LiveAc&)>& each = {}) {
        // Stops at the pass limit, when `go` turns false, or once the aircraft leaves the active
        // state, such as when it is being removed.
        for (std::int64_t i = 0; i < limit && go() && ac.simState == SimState::active; ++i) {
            updateLiveAc(ac);
            // Cleared each pass so the positions written by updateLiveAc do not pile up over
            // thousands of passes.
            positionWriteBuffer.clear();
            if (each) each(ac);
            // Advancing the pass after each update brings the samples' due passes nearer: a sample
            // due 780 passes ahead is reached after 780 iterations.
            gf_advanceEnginePass();
        }
    }

    // The last value sent of each event to the object.
    static std::map<std::uint32_t, std::uint32_t> lastEvents(std::uint32_t oid) {
        // Later events of the same id overwrite earlier ones, so each entry holds the value last
        // sent; events for other objects are skipped.
        std::map<std::uint32_t, std::uint32_t> last;
        for (const ClientEventCmd& e : takeEvents())
            if (e.objectId == oid) last[e.eventId] = e.data;
        return last;
    }

    // A parked aircraft at a stand at the base heading north, 20 m radius, with its push-back pending and
    // a feed sample `aheadDeg` off the stand heading, 30 m away.
    LiveAc& leaving(double aheadDeg, bool standListed = true) {
        // Without a listed stand the aircraft still carries a stand id, 99, that stand() did not
        // make here.
        std::uint32_t sid = 99;
        if (standListed) {
            ParkPos& s = stand("E12", base.lat, base.lon, 20.0);
            sid = s.sid;
        }
        LiveAc& ac = taxiing();
        ac.phase = AcPhase::parked;
        ac.sid = sid;
        ac.standLat = base.lat;
        ac.standLon = base.lon;
        ac.standHdg = 0;
        // Sample 0 is the aircraft standing at the stand with zero speed; the second sample is the
        // feed's first report after leaving.
        ac.samples.front().standing = true;
        ac.samples.front().gs = 0;
        ac.move.pushbackPending = true;
        // The bearing is measured from north, which is also the stand heading, so aheadDeg 180
        // puts the feed sample straight behind and 60 puts it ahead to the right.
        const Lalo away = gf_destinationPoint(base, aheadDeg * degToRad, 30 * feetPerMetre);
        ac.samples.push_back(at(away, gf_enginePass() + 1500, 5));
        return ac;
    }
};

TEST_F(GroundMovementTest, ACornerIsTakenOnACurveThatEndsOnTheSampleAfterIt) {
    // 40 m north, then 40 m east: a right angle, too short a leg for a midpoint.
    LiveAc& ac = taxiing();
    const std::int64_t now = gf_enginePass();
    // The two legs are 40 m each, with samples due 780 and 1560 passes ahead at 10 kn.
    const Lalo corner = offset(40, 0);
    const Lalo end = offset(40, 40);
    ac.samples.push_back(at(corner, now + 780, 10));
    ac.samples.push_back(at(end, now + 1560, 10));
    double nearestCorner = 1e9;
    double largestTurn = 0;
    double lastHeading = headingDeg(ac);
    // The run goes on until a single sample is left and it is a standing one, or for 5000 passes.
    run(
        ac, 5000, [&] { return ac.samples.size() > 1 || !ac.samples.front().standing; },
        [&](const LiveAc& a) {
            nearestCorner =
                std::min(nearestCorner, metresBetween(Lalo{a.pos.latitude, a.pos.longitude}, corner));
            // std::remainder wraps the change into -180..180, so a pass from 359.5 to 0.2 degrees
            // counts as a 0.7 degree turn.
            largestTurn =
                std::max(largestTurn, std::fabs(std::remainder(headingDeg(a) - lastHeading, 360.0)));
            lastHeading = headingDeg(a);
        });
    EXPECT_LT(metresBetween(Lalo{ac.pos.latitude, ac.pos.longitude}, end), 0.5) << "ends on the sample";
    EXPECT_GT(nearestCorner, 5.0) << "never through the corner sample";
    EXPECT_NEAR(headingDeg(ac), 90.0, 10.0) << "turned to the new leg";
    EXPECT_LT(largestTurn, 1.0) << "degrees per pass";
}

TEST_F(GroundMovementTest, CornersAndSpeedChangesChooseCurveMidpointOrNeither) {
    struct Case {
        const char* what;
        double cornerMetres;  // sample 1 straight ahead
        double turnDeg;       // sample 2 off the first leg, 40 m on
        double gs0, gs1;      // knots
        std::int64_t passes1; // sample 1 due after sample 0
        bool threeSamples;
        bool curve;
        bool midpoint;
    } const cases[] = {
        {"right angle, short leg", 40, 90, 10, 10, 780, true, true, false},
        {"wide turn over 160 degrees", 40, 170, 10, 10, 780, true, false, false},
        {"sharp turn, slow, long and late: midpoint first", 100, 90, 20, 20, 1000, true, false, true},
        {"sharp turn too fast for a midpoint", 100, 90, 50, 50, 1000, true, true, false},
        {"sharp turn due too soon for a midpoint", 100, 90, 20, 20, 500, true, true, false},
        {"gentle turn of 30 degrees", 100, 30, 20, 20, 1000, true, true, false},
        {"straight under 100 m, speed change", 80, 0, 5, 15, 1000, false, false, false},
        {"straight over 100 m, speed change", 150, 0, 5, 15, 1000, false, false, true},
        {"straight over 100 m, small speed change", 150, 0, 10, 14, 1000, false, false, false},
    };
    // Each case resets the engine and builds a fresh aircraft so curves, midpoints and samples
    // from the previous case cannot leak in.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        LiveAc& ac = taxiing("A320", 0, c.gs0);
        const std::int64_t now = gf_enginePass();
        const Lalo p1 = offset(c.cornerMetres, 0);
        ac.samples.push_back(at(p1, now + c.passes1, c.gs1));
        if (c.threeSamples)
            ac.samples.push_back(at(gf_destinationPoint(p1, c.turnDeg * degToRad, 40 * feetPerMetre),
                                    now + 2 * c.passes1, c.gs1));
        const std::size_t before = ac.samples.size();
        // A single call of nextPosMain consumes sample 0 and decides, from the queued samples,
        // between a curve, a midpoint or neither.
        nextPosMain(ac);
        EXPECT_EQ(gf_hasCurve(ac.move), c.curve);
        // The consume step takes sample 0 off; a midpoint adds one, a curve takes the corner off.
        const std::size_t expected = before - 1 + (c.midpoint ? 1 : 0) - (c.curve ? 1 : 0);
        // Worked example: the right angle case starts with 3 samples and takes a curve, giving 3 -
        // 1 - 1 = 1; the slow sharp turn adds a midpoint, giving 3 - 1 + 1 = 3.
        EXPECT_EQ(ac.samples.size(), expected);
        if (c.midpoint) {
            // The inserted midpoint lies halfway along the first leg, so for a 100 m leg it is 50
            // m from the base.
            EXPECT_NEAR(metresBetween(base, where(ac.samples.front())), c.cornerMetres / 2, 0.5);
        }
    }
}

TEST_F(GroundMovementTest, AStraightLegsTurnIsTimedToEndWithinTheLeg) {
    // A 200 m leg at 10 kn that starts off the aircraft's heading: the turn rate is scaled to the leg,
    // the heading reaches the leg's bearing before the leg ends and never overshoots it.
    for (const double turnDeg : {10.0, 30.0, 60.0, 90.0, 150.0}) {
        SCOPED_TRACE(turnDeg);
        gf_resetEngineForTests();
        LiveAc& ac = taxiing("A320", 0, 10);
        // The leg is 200 m long on bearing turnDeg, while the aircraft heads north, so the turn to
        // make equals turnDeg.
        const Lalo to = gf_destinationPoint(base, turnDeg * degToRad, 200 * feetPerMetre);
        // 3888 passes is the 38.88 s that 200 m takes at 10 kn (about 5.144 m/s), at the 100
        // passes a second the component tests also feed by.
        ac.samples.push_back(at(to, gf_enginePass() + 3888, 10));
        nextPosMain(ac);
        // Sample 0 was consumed and neither a curve nor a midpoint was added, so only the leg's
        // end remains.
        ASSERT_EQ(ac.samples.size(), 1u);
        EXPECT_TRUE(ac.move.turning);
        // For turns of 90 degrees and more both bounds are raised to at least 2000 passes.
        if (turnDeg >= 90) {
            EXPECT_GE(ac.move.lagBound, 2000);
            EXPECT_GE(ac.move.leadBound, 2000);
        }
        const std::int64_t due = ac.samples.front().duePass;
        double largest = 0;
        // The run stops exactly when the leg's sample falls due, so the heading is checked at the
        // leg's end.
        run(
            ac, due - gf_enginePass(), [] { return true; },
            [&](const LiveAc& a) { largest = std::max(largest, std::remainder(headingDeg(a), 360.0)); });
        EXPECT_NEAR(std::remainder(headingDeg(ac) - turnDeg, 360.0), 0.0, 0.51)
            << "within the half-degree dead band";
        // The largest signed heading seen during the leg may exceed the leg's bearing by at most
        // the half-degree dead band, so the turn never overshoots.
        EXPECT_LE(largest, turnDeg + 0.5);
    }
}

TEST_F(GroundMovementTest, AZeroTangentKeepsTheHeading) {
    // The control point on the aircraft: the tangent at the start is zero.
    MoveState m;
    // The control point sits on the start point, so the curve's tangent at the start is zero; the
    // end is 50 m east.
    gf_makeCurve(m, base, base, offset(0, 50));
    const auto start = gf_curveAt(m, 0);
    ASSERT_TRUE(start.has_value());
    // With a zero tangent there is no heading at the start.
    EXPECT_FALSE(start->heading.has_value());
    const auto later = gf_curveAt(m, 0.5);
    ASSERT_TRUE(later.has_value() && later->heading.has_value());
    // Halfway along, the curve heads east, pi/2 radians.
    EXPECT_NEAR(*later->heading, pi / 2, 1e-4);
    // A parameter past the end of the curve gives no point at all.
    EXPECT_FALSE(gf_curveAt(m, 1.5).has_value()) << "outside the curve";

    // A heading of 250 degrees is neither north nor east, so any turn towards the curve would
    // show.
    LiveAc& ac = taxiing("A320", 250);
    ac.move = m;
    // With a zero step the parameter stays at the curve's start, where the tangent is zero.
    ac.move.curveStep = 0; // stays at the start
    gf_integratePass(ac);
    EXPECT_NEAR(headingDeg(ac), 250.0, 1e-9) << "not turned towards north";
}

TEST_F(GroundMovementTest, PushBackEndsBehindTheStandOrTurnsToTheFeedsSide) {
    struct Case {
        const char* what;
        bool straightOnly;
        std::optional<double> feedTrackDeg; // the first feed sample in stage 2
        double endBearingDeg;               // from the stand to the end point
        double endMetres;
        double endHeadingDeg;
    } const cases[] = {
        {"straight only", true, 90.0, 180, 50, 0},
        {"no side from the feed", false, std::nullopt, 180, 50, 0},
        // The side point is one half size (A320) beside the point behind the stand.
        {"feed turned right", false, 90.0, 180 + std::atan2(17.9, 50) / degToRad, std::hypot(50, 17.9), 90},
        {"feed turned left", false, 270.0, 180 - std::atan2(17.9, 50) / degToRad, std::hypot(50, 17.9), 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        lf_resetStands();
        // The straight-only setting is global; it is set per case and put back to false after the
        // loop.
        STRAIGHT_PBS_ONLY.value = c.straightOnly;
        // The feed's first sample lies 30 m behind the stand, so the aircraft pushes back rather
        // than pulling out.
        LiveAc& ac = leaving(180);
        // A half size of 17.9 m, half the 35.8 m wingspan, matches the side offsets in the table:
        // 50 m behind and 17.9 m aside is about 53.1 m at about 19.7 degrees off 180.
        ac.halfSize = 17.9 / metresPerNm;
        bool fed = false;
        double largestJump = 0;
        Lalo last{ac.pos.latitude, ac.pos.longitude};
        run(
            ac, 20000, [&] { return ac.phase != AcPhase::pushed_back; },
            [&](const LiveAc& a) {
                const Lalo here{a.pos.latitude, a.pos.longitude};
                largestJump = std::max(largestJump, metresBetween(last, here));
                last = here;
                // Fed once, during the push, a sample 60 m behind the stand whose track sets the
                // side; decodeExisting takes the side from it and does not queue it.
                if (!fed && a.phase == AcPhase::pushing_back && c.feedTrackDeg) {
                    PosSample s = at(offset(-60, 0), gf_enginePass() + 3000, 3);
                    s.track = *c.feedTrackDeg;
                    EXPECT_FALSE(decodeExisting(ac, s)) << "the side sample is not queued";
                    fed = true;
                }
            });
        ASSERT_EQ(ac.phase, AcPhase::pushed_back);
        const Lalo end{ac.pos.latitude, ac.pos.longitude};
        // The end point's distance and bearing from the stand must match the table; the heading
        // tolerance is 0.5 degrees straight and 20 degrees after a side turn.
        EXPECT_NEAR(metresBetween(base, end), c.endMetres, 1.0);
        EXPECT_NEAR(std::remainder(gf_bearing(base, end) / degToRad - c.endBearingDeg, 360.0), 0.0, 2.0);
        EXPECT_NEAR(std::remainder(headingDeg(ac) - c.endHeadingDeg, 360.0), 0.0,
                    c.straightOnly ? 0.5 : 20.0);
        // No single pass may move the aircraft more than half a metre during the push.
        EXPECT_LT(largestJump, 0.5) << "metres per pass";
        EXPECT_FALSE(ac.move.pushbackPending);
    }
    // Restores the global default so later tests start with side push-backs allowed.
    STRAIGHT_PBS_ONLY.value = false;
}

TEST_F(GroundMovementTest, APushedBackAircraftHoldsUntilItMovesOff) {
    // Distances of successive feed samples in half sizes; true where the aircraft moves off.
    struct Case {
        const char* what;
        std::vector<double> halfSizes;
        bool movesOff;
    } const cases[] = {
        {"within 2.75 half sizes", {1.0, 2.0, 2.7}, false},
        {"beyond 2.75 and farther than before", {2.0, 3.0}, true},
        {"beyond 2.75 but coming closer", {4.0, 3.5}, false},
        {"beyond 6 half sizes at once", {6.5}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        LiveAc& ac = taxiing();
        // Pushed back, still at stand 7, in stage 1, with a stored push-back distance of 900
        // before any feed sample.
        ac.setPhase(AcPhase::pushed_back);
        ac.sid = 7;
        ac.standLat = base.lat;
        ac.move.pushbackStage = 1;
        ac.move.lastPushedBackDistance = 900;
        bool accepted = false;
        for (const double h : c.halfSizes) {
            PosSample s =
                at(gf_destinationPoint(base, 0, h * ac.halfSize * feetPerNm), gf_enginePass() + 3000, 5);
            // Only the answer to the last sample is checked: whether that one was accepted as
            // moving off.
            accepted = decodeExisting(ac, s);
        }
        EXPECT_EQ(accepted, c.movesOff);
        EXPECT_EQ(ac.phase, c.movesOff ? AcPhase::taxi : AcPhase::pushed_back);
        // Not moving off leaves the aircraft holding at its stand with the stand id kept; moving
        // off clears the stand id to 0 and sets the phase to taxi.
        EXPECT_EQ(ac.move.holding, !c.movesOff);
        EXPECT_EQ(ac.sid, c.movesOff ? 0u : 7u);
    }
}

TEST_F(GroundMovementTest, AParkedAircraftPullsOutPushesBackOrStays) {
    struct Case {
        const char* what;
        double lastSampleDeg; // off the stand heading
        bool listed;
        AcPhase phase;
    } const cases[] = {
        {"ahead: pulls out", 60, true, AcPhase::taxi},
        {"behind: pushed back", 120, true, AcPhase::pushing_back},
        {"stand not in the list: no push-back", 180, false, AcPhase::taxi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        lf_resetStands();
        LiveAc& ac = leaving(c.lastSampleDeg, c.listed);
        // One call decides from the feed sample's side whether the aircraft pulls forward, is
        // pushed back, or simply taxis to the sample.
        nextPosMain(ac);
        EXPECT_EQ(ac.phase, c.phase);
        if (c.phase == AcPhase::taxi && c.listed) {
            // Two half sizes ahead along the stand heading, at taxi speed.
            const PosSample& target = ac.samples.front();
            // Pulling out makes a first target two half sizes ahead along the stand heading, due
            // north of the stand.
            EXPECT_NEAR(metresBetween(base, where(target)), 2 * ac.halfSize * metresPerNm, 0.1);
            EXPECT_NEAR(gf_bearing(base, where(target)), 0.0, 1e-6);
            EXPECT_FALSE(ac.move.pushbackPending);
            EXPECT_EQ(ac.move.pushbackStage, 0u);
        }
        if (!c.listed) {
            EXPECT_EQ(ac.move.pushbackStage, 0u);
            EXPECT_FALSE(ac.move.pushbackEnd.has_value());
            // With no listed stand nothing is made up; the feed's own sample, 30 m away, stays at
            // the front of the queue.
            EXPECT_NEAR(metresBetween(base, where(ac.samples.front())), 30.0, 0.1) << "the feed's sample";
        }
    }
}

TEST_F(GroundMovementTest, TheTakeOffRunSetsThrottleBySpeed) {
    struct Case {
        const char* type;
        double gs0, gs1;
        std::uint32_t level;
    } const cases[] = {
        {"A320", 0, 0, 0},  {"A320", 15, 0, 1}, {"A320", 0, 20, 1},  {"A320", 20, 0, 2}, {"A320", 0, 25, 2},
        {"A320", 25, 0, 4}, {"A320", 0, 30, 4}, {"A320", 14, 19, 0}, {"EC35", 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} -> {}", c.type, c.gs0, c.gs1));
        gf_resetEngineForTests();
        LiveAc& ac = taxiing(c.type, 0, c.gs0);
        ac.move.takeoffRun = true;
        // A short leg: no midpoint between the two speeds.
        ac.samples.push_back(at(offset(80, 0), gf_enginePass() + 800, c.gs1));
        nextPosMain(ac);
        EXPECT_EQ(ac.throttleIdx, c.level);
    }
}

TEST_F(GroundMovementTest, TheLandingRollEndsFifteenDegreesOffTheTouchDownHeading) {
    struct Case {
        const char* what;
        double turnedDeg;
        double gs;
        bool ends;
        bool slows;
    } const cases[] = {
        {"turned 15 degrees", 15, 60, true, false},
        {"turned 14 degrees, fast", 14, 100, false, false},
        {"turned 14 degrees, slowed to 90 kn", 14, 90, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        // The aircraft heads turnedDeg off the touch-down heading of 0, which decides whether the
        // roll ends.
        LiveAc& ac = taxiing("A320", c.turnedDeg, c.gs);
        ac.move.landingRoll = true;
        ac.move.touchdownHeading = 0;
        // Flaps at 3 and throttle at 4 make any reset at the roll's end visible.
        ac.flapsIdx = 3;
        ac.throttleIdx = 4;
        ac.samples.push_back(at(offset(200, 0), gf_enginePass() + 2000, c.gs));
        // Drains events sent earlier so lastEvents sees only those of this call.
        takeEvents();
        nextPosMain(ac);
        auto sent = lastEvents(ac.oid);
        EXPECT_EQ(ac.move.landingRoll, !c.ends);
        // At the roll's end flaps and throttle drop to 0, spoilers retract and the lights switch
        // to the ground set: nav, beacon, taxi, logo and cabin on, landing lights and strobes off.
        if (c.ends) {
            EXPECT_EQ(ac.flapsIdx, 0u);
            EXPECT_EQ(ac.throttleIdx, 0u);
            EXPECT_EQ(sent.at(evSpoilersSet), 0u);
            EXPECT_EQ(sent.at(evNavLightsSet), 1u);
            EXPECT_EQ(sent.at(evBeaconLightsSet), 1u);
            EXPECT_EQ(sent.at(evTaxiLightsSet), 1u);
            EXPECT_EQ(sent.at(evLogoLightsSet), 1u);
            EXPECT_EQ(sent.at(evCabinLightsSet), 1u);
            EXPECT_EQ(sent.at(evLandingLightsSet), 0u);
            EXPECT_EQ(sent.at(evStrobesSet), 0u);
        } else if (c.slows) {
            EXPECT_EQ(sent.at(evSpoilersSet), 0u);
            EXPECT_EQ(ac.flapsIdx, 1u);
            EXPECT_EQ(sent.count(evNavLightsSet), 0u);
        } else {
            EXPECT_EQ(sent.count(evSpoilersSet), 0u);
            EXPECT_EQ(ac.flapsIdx, 3u);
        }
    }
}

TEST_F(GroundMovementTest, TheEndOfTheLandingRollWritesTheControlBlockButNotForALightAircraft) {
    connect();
    for (const SizeCategory category : {SizeCategory::Large, SizeCategory::Light}) {
        SCOPED_TRACE(category == SizeCategory::Light ? "Light" : "Large");
        // A heading 20 degrees off touch-down is past 15, so the roll ends in the one call for
        // both categories.
        LiveAc& ac = taxiing("A320", 20, 60);
        ac.sizeCat = category;
        ac.move.landingRoll = true;
        ac.move.touchdownHeading = 0;
        ac.samples.push_back(at(offset(200, 0), gf_enginePass() + 2000, 60));
        // Syncing before and after the call makes the difference in SetDataOnSimObject calls
        // belong to this call alone.
        sync();
        const std::uint64_t before = stub_->callCount("SetDataOnSimObject");
        nextPosMain(ac);
        sync();
        EXPECT_FALSE(ac.move.landingRoll);
        EXPECT_EQ(stub_->callCount("SetDataOnSimObject") - before, category == SizeCategory::Light ? 0u : 1u);
    }
}

TEST_F(GroundMovementTest, RotationWaitsForAirborneSamplesAtTheCategorysSpeed) {
    struct Case {
        const char* what;
        const char* type;
        double laterGs;
        bool laterAirborne;
        bool rotates;
    } const cases[] = {
        {"Large at 140 kn, airborne", "A320", 140, true, true},
        {"Large at 139 kn", "A320", 139, true, false},
        {"Large at 140 kn, still on the ground", "A320", 140, false, false},
        {"Heavy at 140 kn", "B77W", 140, true, false},
        {"Heavy at 150 kn", "B77W", 150, true, true},
        {"business jet at 110 kn", "C56X", 110, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gf_resetEngineForTests();
        // All samples carry the same speed as sample 0, so no midpoint is inserted for a speed
        // change.
        LiveAc& ac = taxiing(c.type, 0, c.laterGs); // no speed change: no midpoint
        ac.move.takeoffRun = true;
        const std::int64_t now = gf_enginePass();
        for (int k = 1; k <= 3; ++k) {
            // Three samples 150 m apart, due every 200 passes, at altitudes 1430, 1440 and 1450
            // when airborne, with zero vertical speed.
            PosSample s = at(offset(150.0 * k, 0), now + 200 * k, c.laterGs);
            s.airborne = c.laterAirborne;
            s.alt = c.laterAirborne ? 1420 + 10 * k : 0;
            s.vs = 0;
            ac.samples.push_back(s);
        }
        nextPosMain(ac);
        EXPECT_EQ(ac.phase == AcPhase::take_off, c.rotates);
        if (c.rotates) {
            // On rotation the altitude step is the size category's factorA.
            EXPECT_DOUBLE_EQ(ac.move.altStep, ac.factorA);
        }
    }
}

TEST_F(GroundMovementTest, DriveToAStandAndArrive) {
    // The stand lies about 0.001 degrees of longitude east of the base, with an east heading like
    // the aircraft's.
    ParkPos& s = stand("E12", base.lat, base.lon + 0.001, 20.0);
    s.heading = 90 * degToRad;
    LiveAc& ac = taxiing("A320", 90, 5);
    ac.sid = s.sid;
    ac.standLat = s.lat;
    ac.standLon = s.lon;
    ac.standHdg = s.heading;
    ac.setPhase(AcPhase::parking);
    // drive2Stand appends two samples: one still moving and the standing one on the stand, due 50
    // passes later.
    drive2Stand(ac, StandPlace{s.lat, s.lon, s.heading});
    ASSERT_EQ(ac.samples.size(), 3u);
    EXPECT_FALSE(ac.samples[1].standing);
    EXPECT_TRUE(ac.samples[2].standing);
    EXPECT_EQ(ac.samples[2].duePass - ac.samples[1].duePass, 50);
    // Sets the week slot so the arrival's parkedSince can be checked against it.
    currentWeekSlot = WeekSlot{3, 17}.packed();
    run(ac, 20000, [&] { return ac.phase != AcPhase::parked; });
    ASSERT_EQ(ac.phase, AcPhase::parked);
    EXPECT_LT(metresBetween(Lalo{ac.pos.latitude, ac.pos.longitude}, Lalo{s.lat, s.lon}), 2.0);
    EXPECT_EQ(ac.parkedSince, (WeekSlot{3, 17}.packed())) << "parked since the week slot of the arrival";
    // Arriving queues the aircraft's hexid for a coupled search.
    EXPECT_NE(
        std::find(engineLists.coupledSearchQueue.begin(), engineLists.coupledSearchQueue.end(), ac.hexid),
        engineLists.coupledSearchQueue.end());
    // The log line pads the stand id and the callsign to eight characters each.
    EXPECT_THAT(logText(), testing::HasSubstr("E12     : SWR1     arrived at stand"));
    // Parked: the next made-up sample is a week away, and the aircraft stays.
    run(ac, 1000, [] { return true; });
    EXPECT_EQ(ac.simState, SimState::active);
    EXPECT_EQ(ac.phase, AcPhase::parked);
}

TEST_F(GroundMovementTest, AnArrivalAtAnOccupiedStandGoesAndTheOccupierKeepsItsMark) {
    ParkPos& s = stand("E14", base.lat, base.lon, 20.0);
    LiveAc& occupier = taxiing();
    occupier.phase = AcPhase::parked;
    occupier.sid = s.sid;
    // The stand is held by the occupier, so the later arrival finds it taken.
    gf_occupyStand(s.sid, occupier.hexid);
    LiveAc& ac = taxiing();
    ac.sid = s.sid;
    ac.standLat = s.lat;
    ac.standLon = s.lon;
    ac.setPhase(AcPhase::parking);
    nextPosMain(ac); // the queue has run dry in phase parking
    // The arrival is sent for removal and loses its stand id, while the stand stays occupied by
    // the first aircraft.
    EXPECT_EQ(ac.simState, SimState::removingfromsim);
    EXPECT_EQ(ac.sid, 0u);
    EXPECT_TRUE(s.occupied);
    EXPECT_EQ(gf_standHolder(s.sid), occupier.hexid);
}

TEST_F(GroundMovementTest, TheCargoCheckAtArrivalTakesTheStandsCargoMark) {
    ParkPos& s = stand("C1", base.lat, base.lon, 20.0);
    s.cargo = true;
    int repaints = 0;
    // Counts each status repaint the cargo change asks for.
    gf_engineHooks().repaintStatus = [&] { ++repaints; };
    LiveAc& ac = taxiing();
    ac.cargo = true; // a cargo operator's aircraft
    ac.sid = s.sid;
    ac.standLat = s.lat;
    ac.standLon = s.lon;
    ac.setPhase(AcPhase::parking);
    nextPosMain(ac);
    ASSERT_EQ(ac.phase, AcPhase::parked);
    // A cargo aircraft arriving at a cargo stand clears the stand's cargo mark, flags the change
    // and bumps the engine's cargo change count once.
    EXPECT_FALSE(s.cargo);
    EXPECT_TRUE(s.cargo_change);
    EXPECT_EQ(engineStatus.cargoChangeCount.load(), 1u);
    EXPECT_GE(repaints, 1);
}

} // namespace
} // namespace enginetest
