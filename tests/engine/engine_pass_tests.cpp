// The engine pass without a simulator: the adding stack, the intake rules, the paced hand-over, the
// removal and the reset.

#include "engine/base/ac_removal.h"
#include "engine/base/engine_tables.h"
#include "engine/base/stands.h"
#include "engine/engine_requests.h"
#include "engine/engine_reset.h"
#include "engine/live/no_match.h"
#include "engine/live/traffic_intake.h"
#include "engine_fixture.h"
#include "feed/udp_readers.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace enginetest {
namespace {

using EnginePassTest = EngineTest;

// One record through the pass's intake, as a batch of its own.
IntakeResult addOrUpdate(const TrafficRecord& record) {
    // Wraps the record in a batch of one and returns that batch's single result, so the twin check
    // and the live list's bound apply exactly as they do for a pass's batch.
    return gf_addOrUpdateAll({record}).front();
}

// Five waiting records are taken 2, 2 and 1: with 200 or fewer waiting a pass takes at most two,
// so the list grows 2 → 4 → 5.
TEST_F(EnginePassTest, FiveQueuedRecordsAreTakenTwoTwoOne) {
    for (std::uint32_t i = 0; i < 5; ++i)
        queue(record(0x4B0001 + i, "SWR" + std::to_string(i + 1), "A320", 100));
    std::vector<std::size_t> known;
    for (int i = 0; i < 3; ++i) {
        pass();
        known.push_back(engineLists.liveAcs.size());
    }
    EXPECT_EQ(known, (std::vector<std::size_t>{2, 4, 5}));
    // Each pass adds one to the pass count, so three passes after the fixture's reset reach pass
    // 3.
    EXPECT_EQ(gf_enginePass(), 3);
}

// Beyond 200 waiting records a pass takes as many as bring the stack back to 200, but never more than its
// bound: a flood of new flights costs each pass a bounded time, and what is left waits for the next.
TEST_F(EnginePassTest, ABusyFeedIsTakenDownToItsBoundAFewRecordsAPass) {
    // Traced through the table: at or below 200 waiting, a pass takes up to two (1 → 1, 200 → 2);
    // above 200 it takes the excess (201 → 1, 300 → 100), capped at maxRecordsPerPass (700 would
    // need 500 but gets 100).
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0},
                                                         {1, 1},
                                                         {2, 2},
                                                         {200, 2},
                                                         {201, 1},
                                                         {300, 100},
                                                         {700, maxRecordsPerPass},
                                                         {4096, maxRecordsPerPass}};
    for (const auto& [waiting, taken] : cases)
        EXPECT_EQ(gf_recordsToTake(waiting), taken) << waiting;
    EXPECT_EQ(maxRecordsPerPass, 100u);

    // With 500 waiting, each of the first three passes takes the capped 100: 500 → 400 → 300 →
    // 200.
    for (std::uint32_t i = 0; i < 500; ++i)
        queue(record(0x400000 + i, "T" + std::to_string(i), "A320", 100));
    pass();
    EXPECT_EQ(waiting(), 400u);
    EXPECT_EQ(engineLists.liveAcs.size(), 100u);
    for (int i = 0; i < 2; ++i)
        pass();
    // After three passes, 200 records wait, which this check equates with addingStackBound, and
    // 300 are live.
    EXPECT_EQ(waiting(), addingStackBound);
    EXPECT_EQ(engineLists.liveAcs.size(), 300u);
    pass();
    // Back at the bound, the pass takes only two, leaving the bound less two and 302 records live.
    EXPECT_EQ(waiting(), addingStackBound - 2);
    EXPECT_EQ(engineLists.liveAcs.front().hexid, 0x400000u) << "in arrival order";
    // The 302nd record queued (offset 301) is the last one taken, so records leave the stack first
    // in, first out.
    EXPECT_EQ(engineLists.liveAcs.back().hexid, 0x400000u + 301);
}

// The twin check within one pass's records (the intake's batch) finds what it found record by record: the
// callsign and type of a live aircraft, of one created earlier in the same batch, or one a known aircraft
// took from its record earlier in the batch; a callsign a known aircraft gave up is no twin any more.
TEST_F(EnginePassTest, TwinsAreFoundWithinOnePassAsAcrossPasses) {
    // One known aircraft without a callsign and one whose callsign OLD9 it will give up later in
    // the batch.
    liveAc(0x4B0010, "", "A320");
    liveAc(0x4B0012, "OLD9", "A320");
    // The first new flight makes the batch look at the live list; the known aircraft change afterwards.
    const struct {
        const char* what;
        TrafficRecord record;
        bool live;
    } cases[] = {
        {"a new flight", record(0x4B0022, "SWR8", "A320", 100), true},
        {"a known aircraft takes its callsign", record(0x4B0010, "NEW1", "A320", 1010, 3), true},
        {"another known one changes its callsign", record(0x4B0012, "NEW9", "A320", 1010, 3), true},
        {"the callsign the first took", record(0x4B0020, "NEW1", "A320", 100), false},
        {"the callsign the other took", record(0x4B0021, "NEW9", "A320", 100), false},
        {"the new flight's twin", record(0x4B0023, "SWR8", "A320", 100), false},
        {"its callsign with another type", record(0x4B0024, "SWR8", "B77W", 100), true},
        {"the callsign given up", record(0x4B0025, "OLD9", "A320", 100), true},
    };
    std::vector<TrafficRecord> records;
    for (const auto& c : cases)
        records.push_back(c.record);
    gf_addOrUpdateAll(records);
    // The two known aircraft, plus SWR8 A320, SWR8 B77W and OLD9 A320; the three NEW1, NEW9 and
    // SWR8 A320 twins are dropped.
    EXPECT_EQ(engineLists.liveAcs.size(), 5u) << "two known, three created";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LiveAc* ac = gf_findLiveByHexid(c.record.hexid);
        // The record's own hexid shows whether it became or stayed live; a dropped twin leaves no
        // record under its hexid.
        ASSERT_EQ(ac != nullptr, c.live);
        if (ac != nullptr) {
            // For the two known aircraft, this proves the record's callsign was taken over in the
            // batch.
            EXPECT_EQ(ac->cs, c.record.cs);
        }
    }
}

// The live list's twin index against one built afresh from the list, and the twin check's answers against
// a walk of the list (what the check compared before the list had an index), for every callsign in the
// list or in `more` with each type the test uses.
void expectTwinIndexInStep(const std::string& step, const std::vector<std::string>& more = {}) {
    SCOPED_TRACE(step);
    // A fresh index built from the whole list is the reference; the kept index must compare equal
    // to it after every change.
    LiveTwinIndex rebuilt;
    rebuilt.rebuild(engineLists.liveAcs);
    EXPECT_TRUE(engineLists.liveTwins == rebuilt) << "the index differs from a rebuild";
    // Callsigns from `more` that have left the list are still checked, so a stale entry in the
    // index shows up as a mismatch.
    std::vector<std::string> callsigns = more;
    for (const LiveAc& ac : engineLists.liveAcs)
        callsigns.push_back(ac.cs);
    for (const std::string& cs : callsigns)
        for (const std::string type : {"A320", "A333", "B77W"}) {
            // The linear walk over the list is the answer the index must give for each callsign
            // and type.
            const bool walked = std::any_of(engineLists.liveAcs.begin(), engineLists.liveAcs.end(),
                                            [&](const LiveAc& ac) { return ac.cs == cs && ac.type == type; });
            EXPECT_EQ(engineLists.liveTwins.contains(cs, type), walked) << cs << " " << type;
        }
}

// Every way a live record comes, goes or changes its callsign or type keeps the twin index equal to a
// rebuild: new flights (one with its registration's type), a callsign a known aircraft takes from its
// record, a type a pass takes from the registration, the two erasures and the reset.
TEST_F(EnginePassTest, TheTwinIndexFollowsEveryChangeOfTheLiveList) {
    // Includes callsigns that are given up, arrive later or leave, so their absence is checked at
    // every step.
    const std::vector<std::string> seen{"SWR1", "SWR2", "SWR3", "NEW2", "SWR7", "SWR12"};
    // The fixture's database maps HB-JXA to B77W, so this A333 flight is created as a B77W.
    auto withReg = record(0x4B0007, "SWR7", "A333", 100);
    withReg.reg = "HB-JXA";
    const std::vector<IntakeResult> created = gf_addOrUpdateAll({
        record(0x4B0001, "SWR1", "A320", 100),
        record(0x4B0002, "SWR2", "A320", 100),
        record(0x4B0003, "SWR3", "A320", 100),
        record(0x4B0004, "SWR1", "A320", 100), // a twin
        withReg,
        record(0x4B0008, "SWR7", "B77W", 100), // a twin of the registration's type
        record(0x4B0009, "SWR7", "A320", 100),
    });
    // Traced: SWR1, SWR2 and SWR3 are created; the second SWR1 A320 is a twin; SWR7 becomes B77W;
    // SWR7 B77W is then its twin; SWR7 A320 differs in type and is created.
    EXPECT_EQ(created,
              (std::vector<IntakeResult>{IntakeResult::created, IntakeResult::created, IntakeResult::created,
                                         IntakeResult::dropped, IntakeResult::created, IntakeResult::dropped,
                                         IntakeResult::created}));
    expectTwinIndexInStep("new flights", seen);

    // Ten feed seconds later and moved, so the thinning and same-place rules don't drop it; only
    // the callsign changes.
    auto renamed = record(0x4B0002, "NEW2", "A320", 110);
    // Without the shift, the record's position would equal the first sample's and be dropped.
    renamed.pos.lat += 0.01;
    EXPECT_EQ(addOrUpdate(renamed), IntakeResult::accepted);
    ASSERT_EQ(gf_findLiveByHexid(0x4B0002)->cs, "NEW2");
    expectTwinIndexInStep("a callsign taken from the record", seen);
    // SWR2 was given up by the renamed aircraft, so it is free again, while NEW2 A320 is now a
    // twin.
    EXPECT_EQ(addOrUpdate(record(0x4B0020, "SWR2", "A320", 102)), IntakeResult::created) << "given up";
    EXPECT_EQ(addOrUpdate(record(0x4B0021, "NEW2", "A320", 102)), IntakeResult::dropped) << "taken";

    // A buffered aircraft due now: the pass spawns it with its registration's type (the others wait).
    LiveAc& due = liveAc(0x4B0030, "SWR12", "A333");
    due.reg = "HB-JXA";
    due.liveryTitle = "Boeing 777 Swiss";
    // A second sample 0.01° further on, so the aircraft has movement to follow.
    due.samples.push_back(due.samples.front());
    due.samples.back().lat += 0.01;
    expectTwinIndexInStep("appended", seen);
    // The pass replaces the type A333 with the registration's B77W; the index must move the entry
    // from one type to the other.
    gf_updateLiveAircraft();
    ASSERT_NE(gf_findLiveByHexid(0x4B0030), nullptr);
    ASSERT_EQ(gf_findLiveByHexid(0x4B0030)->type, "B77W");
    expectTwinIndexInStep("a type taken in a pass", seen);
    // SWR12 is now held under B77W, so a B77W record is a twin and an A320 one is not.
    EXPECT_EQ(addOrUpdate(record(0x4B0031, "SWR12", "B77W", 102)), IntakeResult::dropped);
    EXPECT_EQ(addOrUpdate(record(0x4B0032, "SWR12", "A320", 102)), IntakeResult::created);

    // Erases the first record, SWR1 from the first batch, and moves the last into its slot; both
    // index entries must follow.
    gf_eraseLiveAc(0);
    expectTwinIndexInStep("one erased, the last in its place", seen);
    // Both flags mark a record for compaction, which returns how many went: two here.
    gf_findLiveByHexid(0x4B0003)->eraseNow = true;
    gf_findLiveByHexid(0x4B0030)->eraseDropped = true;
    EXPECT_EQ(gf_compactLiveAcs(), 2u);
    expectTwinIndexInStep("two compacted", seen);
    // With the B77W SWR12 compacted away, its callsign and type are free for a new address.
    EXPECT_EQ(addOrUpdate(record(0x4B0033, "SWR12", "B77W", 102)), IntakeResult::created) << "gone";

    // The reset empties the list, and the index must end empty with it, so NEW2 is no twin
    // afterwards.
    gf_clearLiveState();
    expectTwinIndexInStep("the reset", seen);
    EXPECT_EQ(addOrUpdate(record(0x4B0040, "NEW2", "A320", 102)), IntakeResult::created);
    expectTwinIndexInStep("after the reset", seen);
}

// The live list has a bound: beyond it new flights are refused and the refusals are logged with their
// count at most once a minute, while the known aircraft still take their records.
TEST_F(EnginePassTest, TheLiveListRefusesNewFlightsAtItsBound) {
    // Fills the list to its bound, which the log line below gives as 4096.
    for (std::uint32_t i = 0; i < liveAcsBound; ++i)
        liveAc(0x400000 + i, "T" + std::to_string(i));
    // A known pass count gives the once-a-minute log window a fixed start.
    gf_setEnginePassForTests(1000);
    EXPECT_EQ(addOrUpdate(record(0x4B0001, "SWR1", "A320", 100)), IntakeResult::dropped);
    // The second refusal, in the same minute, is only counted, not logged.
    EXPECT_EQ(addOrUpdate(record(0x4B0002, "SWR2", "A320", 100)), IntakeResult::dropped);
    EXPECT_EQ(engineLists.liveAcs.size(), liveAcsBound);
    EXPECT_EQ(gf_findLiveByHexid(0x4B0001), nullptr);
    // A known aircraft's later, moved record is still accepted with the list full: only new
    // flights are refused.
    auto known = record(0x400000, "T0", "A320", 1010, 3);
    known.pos.lat += 0.01;
    EXPECT_EQ(addOrUpdate(known), IntakeResult::accepted);

    const std::string first = "The live list is full (4096 aircraft): 1 new flights refused\n";
    EXPECT_NE(logText().find(first), std::string::npos) << logText();
    EXPECT_EQ(logText().find("new flights refused", logText().find(first) + first.size()), std::string::npos)
        << "the second within the minute is only counted";
    // The one held back is logged once its minute is over, at the next pass, without a further refusal.
    gf_setEnginePassForTests(1000 + 60 * enginePassesPerSecond - 1);
    gf_addOrUpdateAll({});
    EXPECT_EQ(logText().find(first + first), std::string::npos);
    // Exactly a minute later, an empty batch logs the held refusal with its count of one, so the
    // same line appears twice in a row.
    gf_setEnginePassForTests(1000 + 60 * enginePassesPerSecond);
    gf_addOrUpdateAll({});
    EXPECT_NE(logText().find(first + first), std::string::npos) << logText();

    // Erasing one record makes room, so the next new flight is created.
    gf_eraseLiveAc(0);
    EXPECT_EQ(addOrUpdate(record(0x4B0004, "SWR4", "A320", 100)), IntakeResult::created) << "room again";
}

// Gaps of 0.5 and 1.0 s are dropped and 1.5 s taken, so a record must come more than a second
// after the last one taken; an older one is always dropped. Jumps of 87 to 90 kn are refused and
// one of 50 kn accepted, each with an airborne flip at 30 kn.
TEST_F(EnginePassTest, FeedTimeAndSpeedRulesForAKnownAircraft) {
    struct Case {
        const char* what;
        double dt, gsBefore, gsAfter;
        bool taken;
    } const cases[] = {
        {"0.5 s later", 0.5, 250, 250, false},  {"1.0 s later", 1.0, 250, 250, false},
        {"1.5 s later", 1.5, 250, 260, true},   {"an older record", -3, 250, 260, false},
        {"3 kn to 90 kn", 2, 3, 90, false},     {"90 kn to 3 kn", 2, 90, 3, false},
        {"10 kn to 100 kn", 2, 10, 100, false}, {"10 kn to 60 kn", 2, 10, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty engine, so one case's aircraft can't meet the next case's
        // record.
        gf_resetEngineForTests();
        ASSERT_EQ(addOrUpdate(record(0x4B0001, "SWR1", "A320", 100, c.gsBefore, 90, c.gsBefore > 30)),
                  IntakeResult::created);
        auto second = record(0x4B0001, "SWR1", "A320", 100 + c.dt, c.gsAfter, 120, c.gsAfter > 30);
        second.pos.lat += 0.01; // a sample at the same place would be dropped by the movement's intake
        EXPECT_EQ(addOrUpdate(second), c.taken ? IntakeResult::accepted : IntakeResult::dropped);
        // The sample count shows whether the second record was stored or only judged.
        EXPECT_EQ(engineLists.liveAcs.front().samples.size(), c.taken ? 2u : 1u);
        if (c.taken) {
            EXPECT_EQ(engineLists.liveAcs.front().lastFeedTime, 100 + c.dt);
        }
    }
}

TEST_F(EnginePassTest, ThinningKeepsFewSamplesOfSteadyMovement) {
    struct Case {
        const char* what;
        double gs, track2;
        bool airborne;
        double dropAfter, takeAfter;
    } const cases[] = {
        {"450 kn straight", 450, 90.5, true, 1.9, 2.0},   {"450 kn turning", 450, 95, true, 1.1, 1.1},
        {"100 kn straight", 100, 90, true, 1.1, 1.1},     {"taxi at 10 kn", 10, 91, false, 3.8, 3.95},
        {"standing", 0, 90, false, 14.9, 15.1},           {"taxi at 10 kn turning", 10, 95, false, 1.1, 1.1},
        {"track across north", 450, 0.5, true, 1.9, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 359.8° to 0.5° is a change of 0.7°, so crossing north must count as flying straight,
        // like the 90° to 90.5° case.
        const double track1 = std::string(c.what) == "track across north" ? 359.8 : 90;
        for (const double dt : {c.dropAfter, c.takeAfter}) {
            gf_resetEngineForTests();
            addOrUpdate(record(0x4B0001, "SWR1", "A320", 100, c.gs, track1, c.airborne));
            auto second = record(0x4B0001, "SWR1", "A320", 100 + dt, c.gs, c.track2, c.airborne);
            second.pos.lat += 0.01;
            const bool taken = addOrUpdate(second) == IntakeResult::accepted;
            EXPECT_EQ(taken, dt == c.takeAfter) << "after " << dt << " s";
        }
    }
}

TEST_F(EnginePassTest, ADeadReckoningAircraftIsNotThinned) {
    addOrUpdate(record(0x4B0001, "SWR1", "A320", 100, 450));
    // Marks the aircraft as dead reckoning, with extrapolations counted.
    engineLists.liveAcs.front().move.extrapolationCount = 3;
    // 1.5 s at 450 kn, straight on, would be thinned away by the previous test's 2.0 s rule; here
    // it must be taken.
    auto second = record(0x4B0001, "SWR1", "A320", 101.5, 450);
    second.pos.lat += 0.01;
    EXPECT_EQ(addOrUpdate(second), IntakeResult::accepted);
}

TEST_F(EnginePassTest, NewFlightsTypeCategoryAndTwins) {
    auto r = record(0x4B0001, "SWR12", "A333", 100);
    r.reg = "HB-JXA";
    EXPECT_EQ(addOrUpdate(r), IntakeResult::created);
    // The registration's type overrides the feed's A333, and the size category follows the B77W's
    // place in the heavy list.
    EXPECT_EQ(engineLists.liveAcs.back().type, "B77W") << "the type the database knows for the registration";
    EXPECT_EQ(engineLists.liveAcs.back().sizeCat, SizeCategory::Heavy);
    // The callsign as the feed gave it is kept alongside.
    EXPECT_EQ(engineLists.liveAcs.back().feedCs, "SWR12");
    EXPECT_DOUBLE_EQ(engineLists.liveAcs.back().factorB, 3.0);
    EXPECT_DOUBLE_EQ(engineLists.liveAcs.back().rateB, engineLists.liveAcs.back().rateA);

    // ZZZZ is not in the fixture's list of aircraft types.
    EXPECT_EQ(addOrUpdate(record(0x4B0002, "X1", "ZZZZ", 100)), IntakeResult::dropped) << "unknown type";
    EXPECT_EQ(addOrUpdate(record(0x4B0003, "SWR12", "B77W", 100)), IntakeResult::dropped)
        << "same callsign and type under another address";
    // Same callsign under another type is no twin.
    EXPECT_EQ(addOrUpdate(record(0x4B0004, "SWR12", "A320", 100)), IntakeResult::created);

    struct Case {
        const char* type;
        CheckBoxParameter* setting;
    } const switched[] = {{"C172", &LIGHT_AIRCRAFT}, {"EC35", &HELICOPTERS}, {"F16", &HIGH_PERF_AIRCRAFT}};
    std::uint32_t hexid = 0x4C0000;
    for (const Case& c : switched) {
        SCOPED_TRACE(c.type);
        c.setting->value = false;
        EXPECT_EQ(addOrUpdate(record(++hexid, "", c.type, 100)), IntakeResult::dropped);
        c.setting->value = true;
        EXPECT_EQ(addOrUpdate(record(++hexid, "", c.type, 100)), IntakeResult::created);
    }
    // All three settings off still leave bizjet, large and heavy types created. The fixture's
    // teardown restores the settings.
    for (const char* type : {"C56X", "A320", "B77W"}) {
        LIGHT_AIRCRAFT.value = HELICOPTERS.value = HIGH_PERF_AIRCRAFT.value = false;
        EXPECT_EQ(addOrUpdate(record(++hexid, "", type, 100)), IntakeResult::created) << type;
    }
}

TEST_F(EnginePassTest, AFlightAtTheParkAirportsElevationIsLeftOut) {
    auto onField = record(0x4B0001, "SWR1", "A320", 100, 140, 90, true);
    onField.pos.alt = 1450;
    // Without a park airport elevation the check has nothing to compare with.
    EXPECT_EQ(addOrUpdate(onField), IntakeResult::created) << "no park airport";
    // As the park airport's file gave it.
    parkAirport.stateForTests().airport.alt = 1416.0;
    // The elevation only applies once marked as read.
    parkAirport.stateForTests().elevationRead = true;
    onField.hexid = 0x4B0002;
    onField.cs = "SWR2";
    // 1450 ft, 34 ft above the 1416 ft field, is left out; 1600 ft below is kept.
    EXPECT_EQ(addOrUpdate(onField), IntakeResult::dropped);
    onField.pos.alt = 1600;
    EXPECT_EQ(addOrUpdate(onField), IntakeResult::created);
}

TEST_F(EnginePassTest, APendingSpawnWhoseRecordWentIsDroppedSilently) {
    LiveAc& ac = liveAc(0x4B0001, "SWR1");
    ac.simState = SimState::adding2sim;
    ac.liveryTitle = "Airbus A320 Swiss";
    // 0x4B0099 has no live record; it is skipped without a log line, and only 0x4B0001 is queued
    // for creation.
    engineLists.pendingSpawns = {0x4B0099, 0x4B0001};
    pass();
    ASSERT_EQ(engineLists.liveCreateQueue.size(), 1u);
    EXPECT_EQ(engineLists.liveCreateQueue.front().callsign, "SWR1");
    EXPECT_EQ(engineLists.liveCreateQueue.front().title, "Airbus A320 Swiss");
    // The second pass finds the pending list emptied by the first and queues nothing more.
    pass();
    EXPECT_TRUE(engineLists.pendingSpawns.empty());
    EXPECT_EQ(engineLists.liveCreateQueue.size(), 1u);
    EXPECT_EQ(logCount("==>"), 0u);
}

// Live creations are handed over 50 passes apart and removals 10 apart; the static creation waits
// until the live queue is empty, at pass 100.
TEST_F(EnginePassTest, CreationsAndRemovalsAreHandedOverAtTheirPace) {
    for (std::uint32_t i = 0; i < 2; ++i) {
        AiCreateRecord live;
        live.callsign = "L" + std::to_string(i);
        engineLists.liveCreateQueue.push_back(live);
    }
    AiCreateRecord parked;
    parked.callsign = "S1*";
    engineLists.staticCreateQueue.push_back(parked);
    engineLists.removalQueue = {31, 32};

    std::vector<std::pair<std::int64_t, std::string>> creates;
    std::vector<std::pair<std::int64_t, std::uint32_t>> removals;
    // 160 passes are enough to see all three creations and both removals handed over.
    for (int i = 0; i < 160; ++i) {
        // The pass count before the pass, the pass that does the handing over.
        const std::int64_t at = gf_enginePass();
        pass();
        // The link's command queues are shared under simCommandMutex, so they are read and cleared
        // under it.
        std::lock_guard lock(simCommandMutex);
        for (const AiCreateRecord& r : simCreateQueue)
            creates.emplace_back(at, r.callsign);
        for (const std::uint32_t oid : simRemoveQueue)
            removals.emplace_back(at, oid);
        // Cleared so that each handover is recorded only at the pass that made it.
        simCreateQueue.clear();
        simRemoveQueue.clear();
    }
    EXPECT_EQ(creates,
              (std::vector<std::pair<std::int64_t, std::string>>{{0, "L0"}, {50, "L1"}, {100, "S1*"}}))
        << "no static aircraft while a live one waits";
    EXPECT_EQ(removals, (std::vector<std::pair<std::int64_t, std::uint32_t>>{{0, 31}, {10, 32}}));
}

TEST_F(EnginePassTest, RemovalFollowsTheAircraftsState) {
    LiveAc& buffered = liveAc(0x4B0001, "SWR1");
    // A record never sent to the simulator (the fixture's default state) is only marked for
    // erasure.
    removeAircraftFromSim(buffered);
    EXPECT_TRUE(buffered.eraseNow);

    // Two aircraft share a callsign: the removal withdraws only its own creation.
    LiveAc& queued = liveAc(0x4B0002, "SWR2");
    queued.simState = SimState::adding2sim;
    // Same callsign, different hexids: the removal must match its entry by hexid.
    for (const std::uint32_t hexid : {0x4B0002u, 0x3C0002u}) {
        AiCreateRecord r;
        r.callsign = "SWR2";
        r.hexid = hexid;
        engineLists.liveCreateQueue.push_back(r);
    }
    removeAircraftFromSim(queued);
    EXPECT_TRUE(queued.eraseDropped);
    ASSERT_EQ(engineLists.liveCreateQueue.size(), 1u);
    EXPECT_EQ(engineLists.liveCreateQueue.front().hexid, 0x3C0002u);

    LiveAc& spawned = liveAc(0x4B0003, "SWR3");
    spawned.simState = SimState::adding2sim;
    engineLists.pendingSpawns = {0x4B0003};
    // Still waiting in pendingSpawns: it is withdrawn there and marked erased-as-dropped.
    removeAircraftFromSim(spawned);
    EXPECT_TRUE(spawned.eraseDropped);
    EXPECT_TRUE(engineLists.pendingSpawns.empty());

    LiveAc& sent = liveAc(0x4B0004, "SWR4");
    sent.simState = SimState::adding2sim;
    // Creating, but neither queued nor pending, so its creation is taken to be already sent: the
    // removal waits for it.
    removeAircraftFromSim(sent);
    EXPECT_TRUE(sent.removePending);
    EXPECT_FALSE(sent.eraseDropped);

    LiveAc& active = liveAc(0x4B0005, "SWR5");
    active.simState = SimState::active;
    // The object id enters the callsign-to-object map, which the removal empties again.
    gf_setObjectId(active, 40);
    engineLists.selectedObjectId = 40;
    removeAircraftFromSim(active);
    EXPECT_EQ(active.simState, SimState::removingfromsim);
    EXPECT_EQ(engineLists.removalQueue, (std::deque<std::uint32_t>{40}));
    // The selection pointed at the removed object and is cleared; a selection on another object
    // would stay.
    EXPECT_EQ(engineLists.selectedObjectId.load(), 0u);
    EXPECT_TRUE(CALLSIGN_2_OBJECTID.value().empty());

    LiveAc& noObject = liveAc(0x4B0006, "SWR6");
    noObject.simState = SimState::active;
    // Active but without an object id: logged, erased at once, its state left unchanged.
    removeAircraftFromSim(noObject);
    EXPECT_EQ(logCount("removing act"), 1u);
    EXPECT_TRUE(noObject.eraseNow) << "no removal notice will come for it: it goes at once";
    EXPECT_EQ(noObject.simState, SimState::active);

    pass();
    // Six records less the buffered, the two withdrawn and the object-less one leaves the sent and
    // the active one.
    EXPECT_EQ(engineLists.liveAcs.size(), 2u)
        << "the buffered, the withdrawn and the object-less records are erased";
    EXPECT_EQ(gf_findLiveByHexid(0x4B0006), nullptr);
    // The oid lookup is rebuilt after compaction, so it still finds the moved record.
    EXPECT_EQ(gf_findLiveByHexid(0x4B0005)->oid, 40u) << "the index follows the compaction";
}

TEST_F(EnginePassTest, TheFarthestActiveAircraftGoesFirst) {
    // With no aircraft, nothing is beyond any distance, and the call reports that with true.
    EXPECT_TRUE(gf_removeFarthestLiveAc(-1));
    engineLists.engineUserState.latitude = 47.45;
    engineLists.engineUserState.longitude = 8.56;
    const double lats[] = {47.5, 48.5, 47.9, 49.0};
    std::uint32_t hexid = 0x4B0000, oid = 50;
    for (const double lat : lats) {
        ++hexid;
        LiveAc& ac = liveAc(hexid, "T" + std::to_string(hexid));
        ac.simState = lat == 49.0 ? SimState::adding2sim : SimState::active;
        ac.pos.latitude = lat;
        gf_setObjectId(ac, ++oid);
    }
    // Of three active aircraft, the trim leaves only the nearest (47.5°, oid 51); the creating one
    // at 49.0° is never chosen despite being farthest.
    engineRequests.requestLiveTrim(1);
    pass();
    const auto state = [](std::uint32_t oid) { return gf_findLiveByOid(oid)->simState; };
    EXPECT_EQ(state(51), SimState::active);
    EXPECT_EQ(state(52), SimState::removingfromsim);
    EXPECT_EQ(state(53), SimState::removingfromsim);
    EXPECT_EQ(state(54), SimState::adding2sim);
    {
        std::lock_guard lock(simCommandMutex);
        // The first removal is handed over in the same pass; the second waits its pace in
        // removalQueue.
        EXPECT_EQ(simRemoveQueue, (std::vector<std::uint32_t>{52})) << "48.5 first, handed over at once";
    }
    EXPECT_EQ(engineLists.removalQueue, (std::deque<std::uint32_t>{53}));
    // 47.5° still lies beyond a distance of 5, so something is removed and the call returns false.
    EXPECT_FALSE(gf_removeFarthestLiveAc(5.0));
    EXPECT_TRUE(gf_removeFarthestLiveAc(100.0)) << "nobody beyond the given distance";
}

TEST_F(EnginePassTest, TheResetEmptiesEveryListButKeepsThePassCountAndTheCapacities) {
    // Reserved again so the capacity compared below is the one the reset must keep.
    gf_reserveTrafficContainers();
    pass(3);
    liveAc(0x4B0001, "SWR1");
    staticAc(1, "SWR1*");
    engineLists.liveCreateQueue.emplace_back();
    engineLists.staticCreateQueue.emplace_back();
    engineLists.removalQueue.push_back(3);
    engineLists.pendingSpawns.push_back(1);
    engineLists.setupList.emplace_back();
    engineLists.coupledSearchQueue.push_back(1);
    engineLists.liveryCache[1] = "title";
    gf_addNoMatch("SWR A320 HB-JLT");
    engineLists.ghostList.emplace_back("SWR1");
    engineLists.selectedObjectId = 5;
    currentQnh = 1020;
    // A waiting record on the adding stack, which the reset must also empty.
    queue(record(0x4B0002, "SWR2", "A320", 1));
    trafficReader.setParkAirport({"LSZH", Lalo{47.46, 8.55}, 1416, true});
    const std::size_t liveCapacity = engineLists.liveAcs.capacity();

    gf_clearLiveState();
    EXPECT_TRUE(engineLists.liveAcs.empty() && engineLists.staticAcs.empty() &&
                engineLists.liveCreateQueue.empty() && engineLists.staticCreateQueue.empty());
    EXPECT_TRUE(engineLists.removalQueue.empty() && engineLists.pendingSpawns.empty() &&
                engineLists.setupList.empty() && engineLists.coupledSearchQueue.empty());
    EXPECT_TRUE(engineLists.liveryCache.empty() && engineLists.noMatchSet.empty() &&
                engineLists.ghostList.empty());
    EXPECT_EQ(waiting(), 0u);
    EXPECT_EQ(engineLists.selectedObjectId.load(), 0u);
    // The QNH returns to 1013 however it was set.
    EXPECT_EQ(currentQnh.load(), 1013);
    EXPECT_TRUE(trafficReader.parkAirport().code.empty());
    EXPECT_FALSE(trafficReader.filterContext().parkAirportElevation.has_value());
    // The pass count of the three passes survives the reset.
    EXPECT_EQ(gf_enginePass(), 3);
    EXPECT_GE(engineLists.liveAcs.capacity(), 512u);
    // The reset keeps the reserved capacity, at least 512.
    EXPECT_EQ(engineLists.liveAcs.capacity(), liveCapacity);
    EXPECT_EQ(gf_findLiveByHexid(0x4B0001), nullptr);
}

TEST_F(EnginePassTest, ThePassCountAndDueTimesGoOnPastTheThirtyTwoBitRange) {
    // Months of running: the count passes 2^31, and a parked aircraft's sample lies weeks ahead of it.
    static_assert(std::is_same_v<decltype(gf_enginePass()), std::int64_t>);
    static_assert(std::is_same_v<decltype(PosSample::duePass), std::int64_t>);
    // Three passes from INT32_MAX − 1 cross 2^31.
    const std::int64_t start = std::numeric_limits<std::int32_t>::max() - 1;
    gf_setEnginePassForTests(start);
    pass(3);
    EXPECT_EQ(gf_enginePass(), start + 3);
    PosSample parked;
    // A due pass far ahead must still compare above the current count in 64 bits.
    parked.duePass = gf_enginePass() + 60'480'000;
    EXPECT_GT(parked.duePass, gf_enginePass());
    EXPECT_EQ(addOrUpdate(record(0x4B0001, "SWR1", "A320", 100)), IntakeResult::created);
    // A new flight's first sample is due feedDelayPasses after the current pass, beyond the 32-bit
    // range.
    EXPECT_EQ(engineLists.liveAcs.front().samples.front().duePass, start + 3 + feedDelayPasses);
}

TEST_F(EnginePassTest, NoMatchListIsLoggedAndCleared) {
    gf_addNoMatch("SWR A320 HB-JLT");
    // With no registration, the key keeps its trailing space.
    gf_addNoMatch("EZY A320 ");
    gf_logNoMatchList();
    // Logged in sorted order, not the order added: EZY, added second, comes first.
    EXPECT_THAT(logText(), ::testing::HasSubstr("\nNo match found for:\nEZY A320 \nSWR A320 HB-JLT\n"));
    gf_clearNoMatchList();
    // After clearing, the key is no longer known as unmatched.
    EXPECT_FALSE(gf_isNoMatch("SWR A320 HB-JLT"));
}

} // namespace
} // namespace enginetest
