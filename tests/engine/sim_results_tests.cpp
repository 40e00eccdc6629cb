// The simulator's results without a simulator: each kind of result, the set-up list and the indexes
// the drain finds records by.

#include "core/units.h"
#include "engine/base/ac_removal.h"
#include "engine/base/engine_tables.h"
#include "engine/sim_results.h"
#include "engine_fixture.h"
#include "liveries/livery_choice.h"

#include <gmock/gmock.h>

#include <numbers>

namespace enginetest {
namespace {

// Feeds SimResult records straight into the shared result list under simResultMutex and runs
// gf_drainSimResults by hand, then checks the records, indexes, set-up list and events the drain
// leaves behind. Each test builds live or static records with the fixture's helpers, posts
// results, drains a counted number of passes and reads the outcome through the oid and hexid
// look-ups, so the pass counts in the tests are part of what is checked. rad turns degrees into
// the radians that the centre of gravity results carry.
constexpr double rad = pi / 180.0;

class SimResultsTest : public EngineTest {
protected:
    // Takes the lock that guards simResults so that a post is never interleaved with a drain; the
    // record is passed by value and pushed as a copy.
    static void post(SimResult r) {
        std::lock_guard lock(simResultMutex);
        simResults.push_back(r);
    }
    // Fills the oid, the value (a hexid for the found and failed kinds in these tests), the kind
    // and the two doubles, and leaves the third field at 0.
    static SimResult result(SimResultKind kind, std::uint32_t oid, std::uint32_t value = 0, double a = 0,
                            double b = 0) {
        return SimResult{oid, value, 0, kind, a, b};
    }
    // A live aircraft whose creation was sent.
    static LiveAc& sentLiveAc(std::uint32_t hexid, const std::string& cs) {
        LiveAc& ac = liveAc(hexid, cs);
        // adding2sim is the state that the drain expects before it binds a found object or erases
        // one whose creation failed.
        ac.simState = SimState::adding2sim;
        return ac;
    }
    // Each pass is one call of the drain, so drain(n) in the set-up tests stands for n passes of
    // waiting.
    static void drain(int passes = 1) {
        for (int i = 0; i < passes; ++i)
            gf_drainSimResults();
    }
};

TEST_F(SimResultsTest, AFoundObjectIsBoundAndActiveAfterItsSetUp) {
    sentLiveAc(0x4B0001, "SWR1");
    post(result(SimResultKind::liveObjectFound, 17, 0x4B0001));
    drain();
    ASSERT_EQ(gf_findLiveByOid(17), gf_findLiveByHexid(0x4B0001));
    EXPECT_EQ(gf_findLiveByOid(17)->simState, SimState::adding2sim);
    // Together with the first pass this makes 199, and the record must still be waiting with its
    // one set-up entry.
    drain(198);
    EXPECT_EQ(gf_findLiveByOid(17)->simState, SimState::adding2sim);
    EXPECT_EQ(engineLists.setupList.size(), 1u);
    // Pass 200 ends the set-up: the record turns active and its entry leaves the list.
    drain();
    EXPECT_EQ(gf_findLiveByOid(17)->simState, SimState::active);
    EXPECT_TRUE(engineLists.setupList.empty());

    // A second found result for the same hexid, this time with oid 2, must add no set-up entry.
    post(result(SimResultKind::liveObjectFound, 2, 0x4B0001));
    drain();
    EXPECT_TRUE(engineLists.setupList.empty()) << "ids of the user and below are no AI objects";
}

TEST_F(SimResultsTest, AStaleSetUpEntryNeverActivatesANewRecordOfTheSameAddress) {
    LiveAc& first = sentLiveAc(0x4B0001, "SWR1");
    post(result(SimResultKind::liveObjectFound, 17, 0x4B0001));
    // Ten passes leave the set-up far from its 200, so the record is still waiting when it goes.
    drain(10);
    // The object goes before its set-up has ended, and later the address comes back.
    removeAircraftFromSim(first); // removePending: the creation was sent
    // removeAircraftFromSim only marks removePending, because the creation is out; the
    // objectRemoved result for oid 17 is what erases the record, and its set-up entry goes with
    // it.
    post(result(SimResultKind::objectRemoved, 17));
    drain();
    EXPECT_EQ(gf_findLiveByHexid(0x4B0001), nullptr);
    EXPECT_TRUE(engineLists.setupList.empty()) << "an entry whose record has gone is dropped";

    LiveAc& again = sentLiveAc(0x4B0001, "SWR1");
    // The new record gets no found result, so 300 passes, more than a set-up needs, leave it
    // unbound and waiting.
    drain(300);
    EXPECT_EQ(again.simState, SimState::adding2sim);
    EXPECT_EQ(again.oid, 0u);

    // An entry found for another object of the same address does not activate this record either.
    gf_setObjectId(again, 25);
    // The entry names the old oid 17 while the record is bound to 25, and its third field starts
    // at 150 rather than the 0 that result() sets; after 60 passes the entry is gone without
    // activating the record.
    engineLists.setupList.push_back(SimResult{17, 0x4B0001, 150, SimResultKind::liveObjectFound, 0, 0});
    drain(60);
    EXPECT_EQ(again.simState, SimState::adding2sim);
    EXPECT_TRUE(engineLists.setupList.empty());
}

TEST_F(SimResultsTest, AStaticObjectIsParkedWithItsSetUp) {
    StaticAc& ac = staticAc(12, "SWR12*");
    ac.simState = SimState::adding2sim;
    post(result(SimResultKind::staticObjectFound, 30, 12));
    // Unlike a live object, a static one is not bound during its set-up: after 199 passes its oid
    // is still 0, and only pass 200 binds oid 30, activates it, logs it as parked and sends the
    // auto shutdown event to object 30.
    drain(199);
    EXPECT_EQ(ac.oid, 0u);
    drain();
    EXPECT_EQ(ac.simState, SimState::active);
    EXPECT_EQ(gf_findStaticByOid(30), &ac);
    EXPECT_EQ(logCount("sid==0? : SWR12*   parked"), 1u);
    const auto events = takeEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const ClientEventCmd& e) {
        return e.objectId == 30 && e.eventId == evEngineAutoShutdown;
    }));
}

TEST_F(SimResultsTest, CentreOfGravityData) {
    struct Case {
        // a and b are the result's two doubles; cg and pitch are the cgHeight and staticPitch
        // expected after the drain. Rows 2, 4 and 5, with a from 1 to 35 and b from -0.5° to 2.5°,
        // are taken as reported; rows 1 and 3, with a of 40 or 0.5 and b of 3° or -1°, leave
        // cgHeight at 6.0 and set staticPitch to 0.7°.
        double a, b, cg, pitch;
    } const cases[] = {
        {40, 3 * rad, 6.0, 0.7 * rad},      {12, 1 * rad, 12.0, 1 * rad},   {0.5, -1 * rad, 6.0, 0.7 * rad},
        {35, -0.5 * rad, 35.0, -0.5 * rad}, {1, 2.5 * rad, 1.0, 2.5 * rad},
    };
    for (const Case& c : cases) {
        LiveAc& ac = liveAc(0x4B0001, "SWR1");
        ac.cgHeight = 6.0;
        gf_setObjectId(ac, 40);
        post(result(SimResultKind::staticCgData, 40, 0, c.a, c.b));
        drain();
        EXPECT_DOUBLE_EQ(ac.cgHeight, c.cg) << c.a;
        EXPECT_NEAR(ac.staticPitch, c.pitch, 1e-15) << c.b / rad;
        // Clearing the list needs the reindex, so that the next row's record can be bound to oid
        // 40 again and found by it.
        engineLists.liveAcs.clear();
        gf_reindexAircraft();
    }
}

TEST_F(SimResultsTest, GroundDataAndTouchdown) {
    LiveAc& ac = liveAc(0x4B0001, "SWR1");
    ac.simState = SimState::active;
    ac.phase = AcPhase::flying;
    ac.cgHeight = 7;
    ac.staticPitch = 0.01;
    ac.pos.pitch = -0.05;
    ac.pos.bank = 0.02;
    ac.pos.heading = 1.5;
    ac.move.landing = true;
    gf_setObjectId(ac, 41);
    // Value 0 with a = 1400 and b = 300: the aircraft is in the air and b becomes its height above
    // ground.
    post(result(SimResultKind::groundData, 41, 0, 1400, 300));
    drain();
    EXPECT_FALSE(ac.onGround);
    EXPECT_EQ(ac.move.heightAboveGround, 300.0);
    EXPECT_EQ(ac.pos.altitude, 3000.0) << "in the air the altitude is the aircraft's own";

    // Value 1 with ground 1400 and b = 2 while landing is a touchdown. Altitude becomes 1400 +
    // cgHeight 7 = 1407 and landing turns into a landing roll that keeps heading 1.5. Pitch and
    // bank are spread over 350 steps: (staticPitch 0.01 - pitch -0.05) / 350 and (0 - bank 0.02) /
    // 350.
    post(result(SimResultKind::groundData, 41, 1, 1400, 2));
    drain();
    EXPECT_TRUE(ac.onGround);
    EXPECT_TRUE(ac.move.landingRoll);
    EXPECT_FALSE(ac.move.landing);
    EXPECT_EQ(ac.move.touchdownHeading, 1.5);
    EXPECT_DOUBLE_EQ(ac.move.pitchStep, (0.01 + 0.05) / 350);
    EXPECT_DOUBLE_EQ(ac.move.bankStep, -0.02 / 350);
    EXPECT_EQ(ac.pos.altitude, 1407.0);
    EXPECT_EQ(engineLists.coupledSearchQueue, (std::deque<std::uint32_t>{0x4B0001}));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, evSpoilersSet);
    EXPECT_EQ(events[0].data, 16383u);

    // landing is false now, so a second on-ground report is no new touchdown and queues nothing
    // more.
    post(result(SimResultKind::groundData, 41, 1, 1400, 2));
    drain();
    EXPECT_EQ(engineLists.coupledSearchQueue.size(), 1u) << "one touchdown";
}

TEST_F(SimResultsTest, RemovedObjects) {
    LiveAc& respawn = liveAc(0x4B0001, "SWR1");
    respawn.simState = SimState::liveryrespawn;
    respawn.throttleIdx = 0;
    respawn.flapsIdx = 1;
    gf_setObjectId(respawn, 50);
    LiveAc& leaving = liveAc(0x4B0002, "SWR2");
    leaving.simState = SimState::removingfromsim;
    gf_setObjectId(leaving, 51);
    StaticAc& parked = staticAc(3, "SWR3*");
    gf_setObjectId(parked, 52);
    staticAc(4, "SWR4*");

    post(result(SimResultKind::objectRemoved, 50));
    post(result(SimResultKind::objectRemoved, 51));
    post(result(SimResultKind::objectRemoved, 52));
    // Oid 99 matches no record, and the next result carries kind 7 cast from a number; neither may
    // change anything checked below.
    post(result(SimResultKind::objectRemoved, 99));
    post(SimResult{1, 1, 0, static_cast<SimResultKind>(7), 0, 0});
    drain();
    ASSERT_EQ(engineLists.liveAcs.size(), 1u);
    const LiveAc* back = gf_findLiveByHexid(0x4B0001);
    ASSERT_NE(back, nullptr);
    // The respawning record stays, unbound and back in buffer, with its throttle and flap indexes
    // reset to 5 and 4, while the leaving one is erased.
    EXPECT_EQ(back->simState, SimState::buffer);
    EXPECT_EQ(back->oid, 0u);
    EXPECT_EQ(back->throttleIdx, 5u);
    EXPECT_EQ(back->flapsIdx, 4u);
    EXPECT_EQ(gf_findLiveByOid(50), nullptr);
    // Erasing the static at oid 52 moves the last record, hexid 4, into its slot, and the hexid
    // index must follow that move.
    ASSERT_EQ(engineLists.staticAcs.size(), 1u);
    EXPECT_EQ(gf_findStaticByHexid(4), &engineLists.staticAcs.front())
        << "the last record took the erased one's place";
}

TEST_F(SimResultsTest, ARefusedCreationErasesTheRecordAndOnlyARefusedTitleCountsAgainstTheLivery) {
    struct Case {
        std::uint32_t code;
        bool removalAsked;
        bool titleRefused;
        const char* title;
    };
    // Only CREATE_OBJECT_FAILED marks the title as refused. Every code erases the record, whether
    // its removal was asked or not, and adds one to refusedCount.
    const Case cases[] = {{SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, false, true, "Title 1"},
                          {SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, true, true, "Title 2"},
                          {SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS, false, false, "Title 3"},
                          {SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS, true, false, "Title 4"},
                          {SIMCONNECT_EXCEPTION_ERROR, true, false, "Title 5"}};
    std::uint64_t refused = 0;
    std::uint32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("code {}, removal asked {}", c.code, c.removalAsked));
        const std::string title = c.title;
        ++n;
        // n gives each row its own hexids, and a second waiting record shows that the failure
        // erases only the record it names.
        LiveAc& ac = sentLiveAc(0x4B0000 + n, "SWR1");
        ac.liveryTitle = c.title;
        if (c.removalAsked) {
            removeAircraftFromSim(ac);
            ASSERT_TRUE(ac.removePending);
        }
        sentLiveAc(0x4C0000 + n, "SWR2");
        // The failure names its record by hexid in value, with oid 0 and the exception code in a.
        post(result(SimResultKind::createFailed, 0, 0x4B0000 + n, c.code));
        drain();
        EXPECT_EQ(gf_findLiveByHexid(0x4B0000 + n), nullptr);
        const LiveAc* other = gf_findLiveByHexid(0x4C0000 + n);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->simState, SimState::adding2sim);
        EXPECT_EQ(gf_isRefusedTitle(title), c.titleRefused);
        EXPECT_EQ(engineStatus.refusedCount.load(), ++refused);
        // The bystander is erased by its index in liveAcs, so that the next row starts with no
        // records.
        gf_eraseLiveAc(static_cast<std::size_t>(other - engineLists.liveAcs.data()));
    }
}

TEST_F(SimResultsTest, TheIndexStaysInStepWithEveryChange) {
    // Many aircraft appended, bound, erased by swap and by compaction: every look-up finds its own.
    for (std::uint32_t i = 0; i < 60; ++i) {
        LiveAc& ac = liveAc(0x400000 + i, "T" + std::to_string(i));
        gf_setObjectId(ac, 100 + i);
    }
    // Swap-erases i = 0, 7, ..., 56, which is nine records.
    for (std::uint32_t i = 0; i < 60; i += 7)
        gf_eraseLiveAc(gf_findLiveByHexid(0x400000 + i) - engineLists.liveAcs.data());
    // Marks i = 3, 8, ..., 58 for compaction; 28 is already gone by the step above, so the look-up
    // can be null.
    for (std::uint32_t i = 3; i < 60; i += 5)
        if (LiveAc* ac = gf_findLiveByHexid(0x400000 + i)) ac->eraseNow = true;
    gf_compactLiveAcs();
    // Re-binding to 999 must remove oid 101 from the index as well as add 999.
    gf_setObjectId(*gf_findLiveByHexid(0x400001), 999);
    for (std::uint32_t i = 0; i < 60; ++i) {
        // The same two rules as the erasures above.
        const bool gone = i % 7 == 0 || (i >= 3 && (i - 3) % 5 == 0);
        const LiveAc* byHexid = gf_findLiveByHexid(0x400000 + i);
        EXPECT_EQ(byHexid == nullptr, gone) << i;
        if (!byHexid) continue;
        EXPECT_EQ(byHexid->hexid, 0x400000 + i);
        EXPECT_EQ(gf_findLiveByOid(byHexid->oid), byHexid) << i;
    }
    EXPECT_EQ(gf_findLiveByOid(101), nullptr) << "the old id of a re-bound record";
}

} // namespace
} // namespace enginetest
