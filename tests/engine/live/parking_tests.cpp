// Live aircraft at stands: taking a stand after a halt, the stand of an aircraft created on the ground,
// the feed's samples of a parked aircraft (stays, leaves, is towed, is gone), the parked list of
// aircraft the feed still reports, and who may free an occupied stand.

#include "core/units.h"
#include "engine/base/engine_tables.h"
#include "engine/base/stands.h"
#include "engine/live/live_update.h"
#include "engine/live/movement.h"
#include "engine/live/parking.h"
#include "engine/stands/conflicts.h"
#include "engine/stands/stand_clearing.h"

#include "tests/engine/stand_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace enginetest {
namespace {

using ::testing::HasSubstr;

// Degrees of latitude per metre: one degree of latitude is 60 nm, so `standLat + 10 * metre` lies
// 10 m north of the stand. Longitude offsets below divide by cos(latitude) to keep the same ground
// distance east or west.
constexpr double metre = nmPerMetre / 60.0; // degrees of latitude

// Helpers build live aircraft already in a given state (halted while taxiing, about to be created,
// parked and watched), so each test calls one parking routine directly instead of running the
// engine.
class ParkingTest : public ParkAirportTest {
protected:
    // An active aircraft taxiing on the ground that has come to a halt `northMetres` north of the
    // first stand (its last queued sample stands there).
    static LiveAc& halted(std::uint32_t hexid, const std::string& cs, double northMetres,
                          const std::string& type = "A320") {
        // The aircraft is made active, taxiing and on the ground, so try2Park sees a taxiing
        // aircraft that has stopped.
        LiveAc& ac = liveAc(hexid, cs, type);
        ac.simState = SimState::active;
        ac.phase = AcPhase::taxi;
        ac.onGround = true;
        gf_setObjectId(ac, hexid + 1);
        // Three samples approach from the north, 80 m and 40 m out at ground speed 10 and then 8,
        // ending with a standing sample at `northMetres`. try2Park measures the halt from that
        // last sample.
        ac.samples.clear();
        ac.samples.push_back(groundSample(standLat + (northMetres + 80) * metre, standLon, false, 10));
        ac.samples.push_back(groundSample(standLat + (northMetres + 40) * metre, standLon, false, 8));
        ac.samples.push_back(groundSample(standLat + northMetres * metre, standLon, true));
        return ac;
    }

    // A live aircraft about to be created on the ground: two samples, standing when `standing`.
    static LiveAc& newborn(std::uint32_t hexid, const std::string& cs, const std::string& reg = "",
                           double northMetres = 0, bool standing = true) {
        // The phase is birth and both samples sit on one spot. Tests that need the aircraft moving
        // push a third sample and change the second sample's ground speed themselves.
        LiveAc& ac = liveAc(hexid, cs);
        ac.reg = reg;
        ac.phase = AcPhase::birth;
        ac.samples.clear();
        ac.samples.push_back(groundSample(standLat + northMetres * metre, standLon, standing));
        ac.samples.push_back(groundSample(standLat + northMetres * metre, standLon, standing));
        return ac;
    }

    // A live aircraft parked on `at` for 30 minutes, the feed reporting it there.
    static LiveAc& parkedOn(std::uint32_t hexid, const std::string& cs, const ParkPos& at,
                            const std::string& reg) {
        // The stand's position is copied into the aircraft alongside the stand id, and the
        // departure checks below compare samples against it.
        LiveAc& ac = parkedLive(hexid, cs, at.sid, 30);
        ac.reg = reg;
        ac.standLat = at.lat;
        ac.standLon = at.lon;
        // A previous phase of birth marks the aircraft as created parked rather than arrived. In
        // the departure table, this is what makes a sample 150 m away count as leaving.
        ac.prevPhase = AcPhase::birth;
        ac.samples.push_back(groundSample(at.lat, at.lon, true));
        return ac;
    }

    // The user aircraft standing on the ground at the first stand.
    static void userAtFirstStand() {
        // The user is placed 2 m north of the first stand, well within any stand's reach.
        engineLists.engineUserState.latitude = standLat + 2 * metre;
        engineLists.engineUserState.longitude = standLon;
        userOnGround = true;
        gf_publishStandSnapshot();
    }
};

// ---- try2Park --------------------------------------------------------------------------------------

TEST_F(ParkingTest, AHaltedAircraftTakesTheStandWithinItsReachUnlessItIsRefused) {
    // Each field is one input to try2Park or its expected outcome; `taken` says whether the
    // aircraft ends parking on A1.
    struct Case {
        const char* name;
        double northMetres;
        bool landed;
        bool reserved;
        bool userThere;
        bool userAirborne;
        bool taken;
    };
    // Worked reach: 10 m is taken without landing, 40 m only when landed, and 70 m is not taken
    // even when landed. So the landed reach is between 40 and 70 m, and the reach without landing
    // is between 10 and 40 m.
    for (const Case& c : {
             Case{"close by", 10, false, false, false, false, true},
             Case{"40 m, with real samples", 40, false, false, false, false, false},
             Case{"40 m, landed", 40, true, false, false, false, true},
             Case{"70 m, landed", 70, true, false, false, false, false},
             Case{"the reserved stand", 10, true, true, false, false, false},
             Case{"the user's stand", 10, true, false, true, false, false},
             Case{"the user in the air above it", 10, true, false, true, true, true},
         }) {
        SCOPED_TRACE(c.name);
        // Every case starts from empty stands and no live aircraft. The aircraft index is rebuilt
        // after the list is cleared so it no longer refers to the previous case's aircraft.
        lf_resetStands();
        engineLists.liveAcs.clear();
        gf_reindexAircraft();
        parkAirport.reservedStandName.clear();
        userOnGround = false;
        ParkPos& at = stand("A1", standLat, standLon);
        // A non-zero heading and the cargo mark are set so a taken case can check that both are
        // copied into the aircraft.
        at.heading = 2.5;
        at.cargo = true;
        gf_publishStandSnapshot();
        if (c.reserved) parkAirport.reservedStandName = "A1";
        if (c.userThere) {
            userAtFirstStand();
            // With the user in the air above A1, the user's stand is no longer refused; the last
            // case expects it taken.
            userOnGround = !c.userAirborne;
        }
        LiveAc& ac = halted(20001, "SWR1", c.northMetres);
        // The queue length is kept so a refusal can be shown to leave the samples untouched.
        const auto queued = ac.samples.size();
        try2Park(ac, c.landed);
        if (c.taken) {
            EXPECT_EQ(ac.phase, AcPhase::parking);
            EXPECT_EQ(ac.sid, at.sid);
            EXPECT_DOUBLE_EQ(ac.standLat, at.lat);
            EXPECT_DOUBLE_EQ(ac.standLon, at.lon);
            EXPECT_DOUBLE_EQ(ac.standHdg, 2.5);
            EXPECT_TRUE(ac.standFlag) << "the cargo stand's mark";
            ASSERT_FALSE(ac.samples.empty());
            // When a stand is taken, the queue is cut and a sample on the stand's own spot becomes
            // the last one.
            EXPECT_DOUBLE_EQ(ac.samples.back().lat, at.lat)
                << "the queue is cut and the drive onto it follows";
            EXPECT_DOUBLE_EQ(ac.samples.back().lon, at.lon);
        } else {
            EXPECT_EQ(ac.phase, AcPhase::taxi);
            EXPECT_EQ(ac.sid, 0u);
            EXPECT_EQ(ac.samples.size(), queued);
        }
    }
}

// The search runs once per halt: halting again at the same spot does not search again, a halt a little
// farther on does.
TEST_F(ParkingTest, HaltingTwiceAtOneSpotSearchesOnce) {
    // A reservation makes the first search fail. Clearing it and halting at the same spot still
    // gives taxi, because no second search runs. Moving the last sample 1 m south (from 5 m to 4 m
    // north) is a new halt, and this time the stand is taken.
    stand("A1", standLat, standLon);
    parkAirport.reservedStandName = "A1";
    LiveAc& ac = halted(20001, "SWR1", 5);
    try2Park(ac, false);
    ASSERT_EQ(ac.phase, AcPhase::taxi) << "refused while reserved";
    parkAirport.reservedStandName.clear();
    try2Park(ac, false);
    EXPECT_EQ(ac.phase, AcPhase::taxi) << "the same spot: no second search";
    ac.samples.back().lat -= 1 * metre;
    try2Park(ac, false);
    EXPECT_EQ(ac.phase, AcPhase::parking);
}

TEST_F(ParkingTest, TakingAStandClearsItsHolderTheCloseNeighboursAndTheStaticAircraft) {
    ParkPos& a = stand("A1", standLat, standLon);
    // A2 lies 30 m east of A1 and A3 lies 300 m south; both are listed as adjacent to A1.
    ParkPos& b = stand("A2", standLat, standLon + 30 * metre / std::cos(standLat * radiansPerDegree));
    ParkPos& c = stand("A3", standLat - 300 * metre, standLon);
    a.adjacent = {b.sid, c.sid};
    LiveAc& holder = parkedLive(20001, "SWR1", a.sid, 5);
    LiveAc& neighbour = parkedLive(20002, "SWR2", b.sid, 5);
    // SWR3 on A3 stays active although A3 is adjacent to A1: only neighbours close to the taken
    // stand are cleared.
    LiveAc& far = parkedLive(20003, "SWR3", c.sid, 5);
    // The static aircraft on A1 has the arriving flight's registration, so it makes way as the
    // same flight's live version. The one on A2 makes way because A2 is excluded by A1.
    StaticAc& atStand = staticAt(11, "EZS7", a.sid, WeekSlot{3, 10});
    atStand.reg = "HB-AAA";
    StaticAc& nextDoor = staticAt(12, "EZS8", b.sid, WeekSlot{3, 10});
    LiveAc& ac = halted(20009, "EZS9", 5);
    ac.reg = "HB-AAA";
    try2Park(ac, false);
    ASSERT_EQ(ac.phase, AcPhase::parking);
    EXPECT_EQ(holder.simState, SimState::removingfromsim);
    EXPECT_EQ(neighbour.simState, SimState::removingfromsim);
    EXPECT_EQ(far.simState, SimState::active);
    EXPECT_EQ(atStand.simState, SimState::removingfromsim);
    EXPECT_EQ(nextDoor.simState, SimState::removingfromsim);
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("A1      : SWR1     removed, EZS9 wants to park there"));
    EXPECT_THAT(log,
                HasSubstr("A2      : SWR2     removed by parking EZS9 at adjacent and possibly colliding "
                          "stand A1"));
    EXPECT_THAT(log, HasSubstr("A1      : EZS7     HB-AAA makes way for the same live version EZS9 HB-AAA"));
    EXPECT_THAT(log, HasSubstr("A2      : EZS8     makes way for EZS9 parking at excluded stand A1"));
}

// With no samples there is no halt spot: the aircraft stays taxiing and the empty queue is logged.
TEST_F(ParkingTest, AnEmptyQueueIsLoggedAndNothingHappens) {
    stand("A1", standLat, standLon);
    LiveAc& ac = halted(20001, "SWR1", 5);
    ac.samples.clear();
    try2Park(ac, false);
    EXPECT_EQ(ac.phase, AcPhase::taxi);
    EXPECT_THAT(logText(), HasSubstr("try2Park empty sz?"));
}

// ---- The stand at creation --------------------------------------------------------------------------

TEST_F(ParkingTest, TheStandOfAnAircraftCreatedOnTheGround) {
    // Holder lists the live aircraft that can make gf_standAtCreation refuse A1: one the feed
    // still reports there, one whose callsign the newcomer's extends, or one parked on the close
    // neighbour A2.
    enum class Holder { none, parkedSeen, shorterCallsign, neighbourTooClose };
    enum class Refusal { none, reserved, userThere };
    struct Case {
        const char* name;
        double northMetres;
        bool standing;
        double secondGs;
        // The third sample's distance north of A1; with `secondGs` it tells whether a moving
        // aircraft settles on the stand.
        double lastNorthMetres; // the last queued sample, when it differs
        bool airportFar;
        Refusal refusal;
        Holder holder;
        bool found;
        bool erased;
    };
    // Worked reach: an aircraft standing 50 m off finds A1 and one 60 m off does not. A moving
    // aircraft finds it only when the second sample's speed is 4 rather than 8 and the last sample
    // is 2 m from the stand. Every holder case refuses A1 and also marks the newcomer for erasing.
    for (const Case& c : {
             Case{"standing on the stand", 3, true, 0, 3, false, Refusal::none, Holder::none, true, false},
             Case{"standing 50 m off", 50, true, 0, 50, false, Refusal::none, Holder::none, true, false},
             Case{"standing 60 m off", 60, true, 0, 60, false, Refusal::none, Holder::none, false, false},
             Case{"settling onto it", 30, false, 4, 2, false, Refusal::none, Holder::none, true, false},
             Case{"still rolling", 30, false, 8, 2, false, Refusal::none, Holder::none, false, false},
             Case{"stopping short of it", 100, false, 4, 60, false, Refusal::none, Holder::none, false,
                  false},
             Case{"far from the park airport", 3, true, 0, 3, true, Refusal::none, Holder::none, false,
                  false},
             Case{"the reserved stand", 3, true, 0, 3, false, Refusal::reserved, Holder::none, false, false},
             Case{"the user's stand", 3, true, 0, 3, false, Refusal::userThere, Holder::none, false, false},
             Case{"the feed still has the holder there", 3, true, 0, 3, false, Refusal::none,
                  Holder::parkedSeen, false, true},
             Case{"a longer callsign of the holder", 3, true, 0, 3, false, Refusal::none,
                  Holder::shorterCallsign, false, true},
             Case{"a parked neighbour too close", 3, true, 0, 3, false, Refusal::none,
                  Holder::neighbourTooClose, false, true},
         }) {
        SCOPED_TRACE(c.name);
        lf_resetStands();
        engineLists.liveAcs.clear();
        engineLists.staticAcs.clear();
        gf_reindexAircraft();
        parkAirport.reservedStandName = c.refusal == Refusal::reserved ? "A1" : "";
        userOnGround = false;
        // Moving the park airport 0.2 degrees of latitude north (about 12 nm) puts the stand far
        // from it, and no stand is found.
        parkAirport.stateForTests().airport.lat = c.airportFar ? standLat + 0.2 : standLat;
        ParkPos& at = stand("A1", standLat, standLon);
        // A2 is 25 m west of A1 and adjacent to it. A parked aircraft there is the "neighbour too
        // close" case.
        ParkPos& next = stand("A2", standLat, standLon - 25 * metre / std::cos(standLat * radiansPerDegree));
        at.adjacent = {next.sid};
        if (c.refusal == Refusal::userThere) userAtFirstStand();
        // A static aircraft stands on A1 in every case. It is removed only when the stand is found
        // and stays active otherwise.
        staticAt(11, "EZS7", at.sid, WeekSlot{3, 10});
        if (c.holder == Holder::parkedSeen)
            parkedLive(20001, "DLH7", at.sid, 5).standWatch.seenAtStand = true;
        // The holder DLH400 has a shorter callsign than the newcomer DLH400A, which extends it.
        if (c.holder == Holder::shorterCallsign) parkedLive(20001, "DLH400", at.sid, 5);
        if (c.holder == Holder::neighbourTooClose) parkedLive(20001, "DLH7", next.sid, 5);
        LiveAc& ac = newborn(20009, "DLH400A", "", c.northMetres, c.standing);
        // The third sample and the second sample's speed shape the newcomer's track toward the
        // stand.
        ac.samples.push_back(groundSample(standLat + c.lastNorthMetres * metre, standLon, c.standing));
        ac.samples[1].gs = c.secondGs;
        const ParkPos* found = gf_standAtCreation(ac);
        EXPECT_EQ(found != nullptr, c.found);
        EXPECT_EQ(ac.eraseNow, c.erased);
        if (found != nullptr) {
            EXPECT_EQ(found->sid, at.sid);
            // A found stand turns the front sample into a standing sample with zero ground speed.
            EXPECT_TRUE(ac.samples.front().standing);
            EXPECT_EQ(ac.samples.front().gs, 0);
            EXPECT_EQ(engineLists.staticAcs.front().simState, SimState::removingfromsim)
                << "the static aircraft made way";
        } else {
            EXPECT_EQ(engineLists.staticAcs.front().simState, SimState::active);
        }
    }
}

// spawnLiveAc creates an aircraft found on a stand parked there: on the stand's spot and heading,
// holding the stand, its flight learned, and the parked count kept.
TEST_F(ParkingTest, AnAircraftCreatedOnAStandParksThereAndHoldsIt) {
    ParkPos& at = stand("A1", standLat, standLon);
    at.heading = 1.0;
    // With a wanted count of 2, the two aircraft already parked on no stand (sid 0) plus the
    // newcomer make three. So the one parked longest, 50 against 20, is removed.
    staticPicks.wantedParkCount = 2;
    LiveAc& old = parkedLive(20001, "SWR1", 0, 50);
    parkedLive(20002, "SWR2", 0, 20);
    LiveAc& ac = newborn(20009, "EZS9", "HB-AAA", 4);
    ac.liveryTitle = "Stub A320";
    spawnLiveAc(ac);
    ASSERT_EQ(ac.phase, AcPhase::parked);
    EXPECT_EQ(ac.simState, SimState::adding2sim);
    EXPECT_EQ(ac.sid, at.sid);
    EXPECT_EQ(ac.parkStartTicks, gf_engineTicks());
    ASSERT_EQ(ac.samples.size(), 1u);
    EXPECT_DOUBLE_EQ(ac.samples.front().lat, at.lat);
    // The stand's heading of 1.0 radian becomes the sample's track in degrees (about 57.3), while
    // pos.heading keeps the radian value.
    EXPECT_NEAR(ac.samples.front().track, 1.0 * degreesPerRadian, 1e-9);
    EXPECT_NEAR(ac.pos.heading, 1.0, 1e-9);
    EXPECT_TRUE(at.occupied);
    EXPECT_EQ(gf_standHolder(at.sid), ac.hexid);
    ASSERT_EQ(at.opts.size(), 1u) << "the flight is learned at the stand";
    EXPECT_EQ(at.opts.front().reg, "HB-AAA");
    EXPECT_EQ(old.simState, SimState::removingfromsim) << "the longest parked made room";
}

TEST_F(ParkingTest, AnAircraftStandingWhereNoStandIsWaitsAndOneTheStandRefusesGoes) {
    stand("A1", standLat, standLon);
    // Standing 200 m north, farther than any stand's reach, the aircraft stays in birth in the
    // buffer with its front sample dropped from two to one.
    LiveAc& waiting = newborn(20009, "EZS9", "", 200);
    waiting.liveryTitle = "Stub A320";
    spawnLiveAc(waiting);
    EXPECT_EQ(waiting.phase, AcPhase::birth);
    EXPECT_EQ(waiting.samples.size(), 1u) << "its front sample dropped";
    EXPECT_EQ(waiting.simState, SimState::buffer);

    // A parked DLH400 holds sid 1. The newcomer DLH400A, 2 m north, extends that callsign, so it
    // is marked for erasing while still in the buffer.
    parkedLive(20001, "DLH400", 1, 5);
    LiveAc& refused = newborn(20010, "DLH400A", "", 2);
    refused.liveryTitle = "Stub A320";
    spawnLiveAc(refused);
    EXPECT_TRUE(refused.eraseNow);
    EXPECT_EQ(refused.simState, SimState::buffer);
}

// ---- Samples of an aircraft at its stand --------------------------------------------------------------

// The stand option learned from a live aircraft gives it its registration's type (D-ACGO: a B77W), and
// the twin check of new flights sees the new type at once: created on a stand, and leaving one.
TEST_F(ParkingTest, TheTypeAStandOptionGivesReachesTheTwinCheck) {
    ParkPos& at = stand("A1", standLat, standLon);
    // A2 lies 0.01 degrees (about 1.1 km) north, so the departing aircraft and the newborn on A1
    // use separate stands.
    ParkPos& other = stand("A2", standLat + 0.01, standLon);
    LiveAc& born = newborn(20009, "GEC9", "D-ACGO", 4);
    born.liveryTitle = "Stub A320";
    spawnLiveAc(born);
    ASSERT_EQ(born.sid, at.sid);
    LiveAc& leaving = parkedOn(20001, "GEC1", other, "D-ACGO");
    // A sample 100 m away, moving at 3, is accepted as leaving, and the stand option is learned
    // from the departure.
    PosSample away = groundSample(other.lat + 100 * metre, other.lon, false, 3);
    ASSERT_TRUE(gf_checkStandDeparture(leaving, away));

    // An index rebuilt from scratch must equal the one kept up to date as the options changed the
    // aircraft's type.
    LiveTwinIndex rebuilt;
    rebuilt.rebuild(engineLists.liveAcs);
    EXPECT_TRUE(engineLists.liveTwins == rebuilt);
    for (const std::string cs : {"GEC9", "GEC1"}) {
        SCOPED_TRACE(cs);
        EXPECT_TRUE(engineLists.liveTwins.contains(cs, "B77W"));
        EXPECT_FALSE(engineLists.liveTwins.contains(cs, "A320"));
    }
}

// A parked A320 (half span 17.9 m) and the feed's samples at the given distances (metres north of the
// stand): small drifts keep it parked; a steady move away or a jump of more than its half span makes
// it leave; samples far away end it.
TEST_F(ParkingTest, TheFeedsSamplesDecideWhetherAParkedAircraftStaysLeavesOrGoes) {
    // The outcomes: stays parked, leaves with a push-back pending, is removed from the simulator,
    // goes back to taxi, or has the sample dropped with nothing learned.
    enum class Outcome { stays, leaves, removed, taxis, dropped };
    struct Case {
        const char* name;
        AcPhase phase;
        AcPhase prevPhase;
        SimState state;
        std::vector<double> metres;
        Outcome outcome;
    };
    // Worked cases with a half span of 17.9 m. Samples at 2 to 5 m stay. Samples at 0, 4, 8 and 12
    // leave, but a 2 between them breaks the steady move. A jump of 20 m exceeds the half span. At
    // 150 m an aircraft that arrived stays, while one created parked leaves. At 250 m it is
    // removed. An aircraft still driving in at 100 m goes back to taxi.
    for (const Case& c : {
             Case{"drifting",
                  AcPhase::parked,
                  AcPhase::parking,
                  SimState::active,
                  {2, 4, 3, 5, 4},
                  Outcome::stays},
             Case{"moving away steadily",
                  AcPhase::parked,
                  AcPhase::parking,
                  SimState::active,
                  {0, 4, 8, 12},
                  Outcome::leaves},
             Case{"back and forth",
                  AcPhase::parked,
                  AcPhase::parking,
                  SimState::active,
                  {0, 4, 8, 2, 12},
                  Outcome::stays},
             Case{"a jump of more than its half span",
                  AcPhase::parked,
                  AcPhase::parking,
                  SimState::active,
                  {0, 20},
                  Outcome::leaves},
             Case{"far within twice the reach after arriving",
                  AcPhase::parked,
                  AcPhase::parking,
                  SimState::active,
                  {150},
                  Outcome::stays},
             Case{"beyond the reach, created parked",
                  AcPhase::parked,
                  AcPhase::birth,
                  SimState::active,
                  {150},
                  Outcome::leaves},
             Case{"beyond 200 m", AcPhase::parked, AcPhase::birth, SimState::active, {250}, Outcome::removed},
             Case{"driving in, beyond the reach",
                  AcPhase::parking,
                  AcPhase::taxi,
                  SimState::active,
                  {100},
                  Outcome::taxis},
             Case{"not created yet",
                  AcPhase::parked,
                  AcPhase::birth,
                  SimState::adding2sim,
                  {0, 30},
                  Outcome::dropped},
         }) {
        SCOPED_TRACE(c.name);
        lf_resetStands();
        engineLists.liveAcs.clear();
        gf_reindexAircraft();
        ParkPos& at = stand("A1", standLat, standLon);
        LiveAc& ac = parkedLive(20001, "EZS9", at.sid, 30);
        ac.reg = "HB-AAA";
        ac.standLat = at.lat;
        ac.standLon = at.lon;
        ac.onGround = true;
        ac.phase = c.phase;
        ac.prevPhase = c.prevPhase;
        ac.simState = c.state;
        ac.samples.push_back(groundSample(at.lat, at.lon, true));
        // The aircraft holds A1 before the samples arrive, so the outcomes can check whether the
        // stand is freed.
        gf_occupyStand(at.sid, ac.hexid);
        bool accepted = false;
        // Samples are checked in order and the loop stops at the first one accepted as movement.
        // An accepted sample must no longer be marked standing.
        for (const double m : c.metres) {
            PosSample s = groundSample(at.lat + m * metre, at.lon, false, 2);
            accepted = gf_checkStandDeparture(ac, s);
            if (accepted) {
                EXPECT_FALSE(s.standing);
                break;
            }
        }
        switch (c.outcome) {
        case Outcome::stays:
            EXPECT_FALSE(accepted);
            EXPECT_EQ(ac.phase, AcPhase::parked);
            EXPECT_FALSE(ac.move.pushbackPending);
            EXPECT_TRUE(ac.standWatch.seenAtStand);
            EXPECT_TRUE(at.occupied);
            // A sample at the stand restarts the parked time at the current engine ticks.
            EXPECT_EQ(ac.parkStartTicks, gf_engineTicks()) << "parked since the last sample at the stand";
            break;
        case Outcome::leaves:
            EXPECT_TRUE(accepted);
            EXPECT_EQ(ac.phase, AcPhase::parked);
            EXPECT_TRUE(ac.move.pushbackPending);
            EXPECT_FALSE(at.occupied) << "the stand is free";
            ASSERT_EQ(at.opts.size(), 1u);
            EXPECT_TRUE(at.opts.front().cpl) << "learned as a coupled option";
            break;
        case Outcome::removed:
            EXPECT_FALSE(accepted);
            EXPECT_EQ(ac.simState, SimState::removingfromsim);
            EXPECT_FALSE(at.occupied);
            ASSERT_EQ(at.opts.size(), 1u);
            EXPECT_TRUE(at.opts.front().cpl);
            break;
        case Outcome::taxis:
            EXPECT_TRUE(accepted);
            EXPECT_EQ(ac.phase, AcPhase::taxi);
            break;
        case Outcome::dropped:
            EXPECT_FALSE(accepted);
            EXPECT_FALSE(ac.standWatch.seenAtStand);
            EXPECT_TRUE(at.opts.empty());
            break;
        }
    }
}

// Leaving the stand once is enough: a later sample of an aircraft that already left changes nothing more.
TEST_F(ParkingTest, AnAircraftLeavesItsStandOnce) {
    ParkPos& at = stand("A1", standLat, standLon);
    LiveAc& ac = parkedOn(20001, "EZS9", at, "HB-AAA");
    PosSample away = groundSample(at.lat + 100 * metre, at.lon, false, 3);
    ASSERT_TRUE(gf_checkStandDeparture(ac, away));
    // The previous phase becomes parked, which marks the aircraft as having left its stand.
    EXPECT_EQ(ac.prevPhase, AcPhase::parked);
    // Another aircraft took the stand meanwhile: the one that left does not free it again.
    gf_occupyStand(at.sid, 20002);
    at.opts.clear();
    PosSample further = groundSample(at.lat + 110 * metre, at.lon, false, 3);
    EXPECT_TRUE(gf_checkStandDeparture(ac, further));
    EXPECT_TRUE(at.occupied);
    EXPECT_TRUE(at.opts.empty());
}

// A parked aircraft that landed here and is dead reckoned leaves its stand: towed when its last real
// sample is recent for its kind (a Heavy within an hour, a Large within 25 minutes, a business jet
// within 15), never for other kinds; the landed mark goes either way and sample 0 is due at once.
TEST_F(ParkingTest, ALandedAircraftLeavingSoonAfterItsLastSampleIsTowed) {
    struct Case {
        SizeCategory category;
        std::int64_t minutesSinceReal;
        bool towed;
    };
    for (const Case& c : {
             // Worked limits: a Heavy is towed at 59 minutes and not at 61, a Large at 24 but not
             // 26, a business jet at 14 but not 16, and a Light never.
             Case{SizeCategory::Heavy, 59, true},
             Case{SizeCategory::Heavy, 61, false},
             Case{SizeCategory::Large, 24, true},
             Case{SizeCategory::Large, 26, false},
             Case{SizeCategory::Buzjets, 14, true},
             Case{SizeCategory::Buzjets, 16, false},
             Case{SizeCategory::Light, 1, false},
         }) {
        SCOPED_TRACE(fmt::format("{} after {} minutes", gf_sizeCategoryName(c.category), c.minutesSinceReal));
        lf_resetStands();
        engineLists.liveAcs.clear();
        gf_reindexAircraft();
        ParkPos& at = stand("A1", standLat, standLon);
        LiveAc& ac = parkedLive(20001, "EZS9", at.sid, 30);
        ac.sizeCat = c.category;
        ac.standLat = at.lat;
        ac.standLon = at.lon;
        ac.prevPhase = AcPhase::parking;
        ac.move.landed = true;
        ac.move.extrapolationCount = 1;
        ac.samples.clear();
        PosSample reckoned = groundSample(at.lat, at.lon, true);
        // At 6000 engine passes per minute, the reckoned sample falls due parkedLegPasses after a
        // last real sample taken `minutesSinceReal` minutes ago. For example, 59 minutes puts that
        // sample 354000 passes in the past.
        reckoned.duePass = gf_enginePass() - c.minutesSinceReal * 6000 + parkedLegPasses;
        ac.samples.push_back(reckoned);
        // A sample 180 m north, moving at 3, is accepted as leaving the stand for every size
        // category.
        PosSample away = groundSample(at.lat + 180 * metre, at.lon, false, 3);
        ASSERT_TRUE(gf_checkStandDeparture(ac, away)) << "left";
        EXPECT_EQ(ac.move.towed, c.towed);
        EXPECT_FALSE(ac.move.landed);
        EXPECT_EQ(ac.move.extrapolationCount, 0);
        // After leaving, the front sample is due on the next pass. Both lag and lead bounds are
        // 3000 passes, which is 30 seconds at the same 6000 passes per minute.
        EXPECT_EQ(ac.samples.front().duePass, gf_enginePass() + 1);
        EXPECT_EQ(ac.move.lagBound, 3000);
        EXPECT_EQ(ac.move.leadBound, 3000);
    }
}

// ---- Parked list, conflicts and the occupied mark -----------------------------------------------------

// The feed still reports them at their stands: kept in the parked list with 0 minutes however long
// they stand, and no other flight takes their stand.
TEST_F(ParkingTest, AircraftTheFeedReportsAtTheirStandsStay) {
    ParkPos& at = stand("A1", standLat, standLon);
    // Both aircraft are Heavies parked for 200 minutes. Only SWR1 is on a stand and reported there
    // by the feed, so it stays in the list at 0 minutes, while SWR2 is removed.
    LiveAc& seen = parkedLive(20001, "SWR1", at.sid, 200, "B77W");
    seen.sizeCat = SizeCategory::Heavy;
    seen.standWatch.seenAtStand = true;
    LiveAc& old = parkedLive(20002, "SWR2", 0, 200, "B77W");
    old.sizeCat = SizeCategory::Heavy;
    gf_buildLiveParkedList();
    ASSERT_EQ(staticPicks.liveParkedList.size(), 1u);
    EXPECT_EQ(staticPicks.liveParkedList.front().cs, "SWR1");
    EXPECT_EQ(staticPicks.liveParkedList.front().minutes, 0);
    EXPECT_EQ(seen.simState, SimState::active);
    EXPECT_EQ(old.simState, SimState::removingfromsim);

    // A stand held by an aircraft the feed still reports is refused to another flight. The same
    // callsign is allowed, and it replaces the holder.
    EXPECT_FALSE(gf_standConflictAllows(at.sid, "EZS9"));
    EXPECT_EQ(seen.simState, SimState::active);
    EXPECT_TRUE(gf_standConflictAllows(at.sid, "SWR1")) << "the same flight again replaces it";
}

// The dead-reckoned sample of a parked aircraft frees the stand only when that aircraft holds it; the
// feed reporting the holder at its stand again gives the stand back to it.
TEST_F(ParkingTest, OnlyTheHoldersDeadReckonedSampleFreesTheStandUntilTheFeedReportsItThere) {
    ParkPos& at = stand("A1", standLat, standLon);
    LiveAc& holder = parkedLive(20001, "SWR1", at.sid, 5);
    LiveAc& other = parkedLive(20002, "SWR2", at.sid, 5);
    for (LiveAc* ac : {&holder, &other}) {
        ac->onGround = true;
        ac->samples.clear();
        ac->samples.push_back(groundSample(at.lat, at.lon, true));
    }
    // Both aircraft sit on A1, but only SWR1 holds it. The dead-reckoned step of SWR2 leaves the
    // stand occupied and pushes its sample far ahead.
    gf_occupyStand(at.sid, holder.hexid);
    nextPosMain(other);
    EXPECT_TRUE(at.occupied);
    EXPECT_GE(other.samples.front().duePass, parkedLegPasses) << "a week ahead";
    // The holder's own step frees A1 and clears its seen mark, even though the feed had reported
    // it at the stand.
    holder.standWatch.seenAtStand = true;
    nextPosMain(holder);
    EXPECT_FALSE(at.occupied);
    EXPECT_FALSE(holder.standWatch.seenAtStand);

    holder.standLat = at.lat;
    holder.standLon = at.lon;
    // A standing sample 2 m from the stand is not a departure. It gives A1 back to the holder.
    PosSample there = groundSample(at.lat + 2 * metre, at.lon, true);
    EXPECT_FALSE(gf_checkStandDeparture(holder, there));
    EXPECT_TRUE(at.occupied);
    EXPECT_EQ(gf_standHolder(at.sid), holder.hexid);
}

} // namespace
} // namespace enginetest
