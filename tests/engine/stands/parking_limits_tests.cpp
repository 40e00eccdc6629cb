// The limit on parked aircraft, the parked live list and the static count with its mean.

#include "engine/base/engine_tables.h"
#include "tests/engine/stand_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace enginetest {
namespace {

using ::testing::HasSubstr;

// Each test starts with the single stand A1; the live aircraft below are all parked at stand
// number 1, and the expected log lines name them under A1.
class ParkingLimitTest : public StandTest {
protected:
    void SetUp() override {
        StandTest::SetUp();
        stand("A1", 47.45, 8.55);
    }
    // Ten parked live aircraft: hexid 20001 parked longest (100 minutes), then 99, 98, ...
    static void tenParked() {
        for (std::uint32_t i = 0; i < 10; ++i)
            parkedLive(20001 + i, "SWR" + std::to_string(i), 1, 100 - i);
    }
    // Removal only sets the state and keeps the entry in the list, so counting that state counts
    // the removals so far; gf_findLiveByHexid still finds a removed aircraft.
    static int removedLive() {
        return static_cast<int>(
            std::count_if(engineLists.liveAcs.begin(), engineLists.liveAcs.end(),
                          [](const LiveAc& ac) { return ac.simState == SimState::removingfromsim; }));
    }
};

TEST_F(ParkingLimitTest, ACreatedParkedAircraftPushesOutTheLongestParked) {
    staticPicks.wantedParkCount = 10;
    tenParked();
    // With ten parked and a wanted count of 10, an argument of 0 stays within the limit; an
    // argument of 1 makes 11, one too many, so exactly the longest parked one goes.
    gf_enforceMaxPark(0); // the tenth arrived at its stand
    EXPECT_EQ(removedLive(), 0);
    gf_enforceMaxPark(1); // one more created parked
    EXPECT_EQ(removedLive(), 1);
    EXPECT_EQ(gf_findLiveByHexid(20001)->simState, SimState::removingfromsim);
    EXPECT_THAT(logText(), HasSubstr("A1      : SWR0 live max park exceeded, removed"));
}

TEST_F(ParkingLimitTest, NoLimitWithoutAWantedNumber) {
    // A wanted count of 0 turns the limit off for live and static aircraft alike.
    staticPicks.wantedParkCount = 0;
    tenParked();
    staticAt(1, "XYZ1*", 1, WeekSlot{1, 1});
    gf_enforceMaxPark(1);
    EXPECT_EQ(removedLive(), 0);
    EXPECT_EQ(engineLists.staticAcs[0].simState, SimState::active);
}

// With INITIAL_LOAD_ONLY set, the live aircraft are kept and the static parked earliest goes
// instead: day 1 half hour 40 comes before day 2 half hour 5.
TEST_F(ParkingLimitTest, InitialLoadOnlyKeepsLiveAircraftButNotStatics) {
    staticPicks.wantedParkCount = 10;
    INITIAL_LOAD_ONLY.value = true;
    tenParked();
    staticAt(1, "XYZ1*", 1, WeekSlot{2, 5});
    staticAt(2, "XYZ2*", 1, WeekSlot{1, 40}); // parked earliest
    gf_enforceMaxPark(1);
    EXPECT_EQ(removedLive(), 0);
    EXPECT_EQ(engineLists.staticAcs[0].simState, SimState::active);
    EXPECT_EQ(engineLists.staticAcs[1].simState, SimState::removingfromsim);
    EXPECT_THAT(logText(), HasSubstr("XYZ2* static max park exceeded, removed"));
    // The earliest is already going: nothing more this call.
    gf_enforceMaxPark(1);
    EXPECT_EQ(engineLists.staticAcs[0].simState, SimState::active);
}

TEST_F(ParkingLimitTest, TheLongestParkedGoOnRequest) {
    // gf_parkedLiveByTime lists the longest parked first, so removing 3 takes 20001 to 20003 (100
    // to 98 minutes) and leaves 20004 at 97.
    tenParked();
    std::vector<ParkedLive> byTime;
    gf_parkedLiveByTime(byTime);
    ASSERT_EQ(byTime.size(), 10u);
    EXPECT_EQ(byTime.front(), (ParkedLive{20001, std::chrono::minutes(100)}));
    gf_removeLongestParkedLive(3);
    EXPECT_EQ(removedLive(), 3);
    EXPECT_EQ(gf_findLiveByHexid(20003)->simState, SimState::removingfromsim);
    EXPECT_EQ(gf_findLiveByHexid(20004)->simState, SimState::active);
    EXPECT_THAT(logText(), HasSubstr("live parked "));
}

TEST_F(ParkingLimitTest, ParkedTimeLimitsOfTheLiveParkedList) {
    // Each type has its own limit, and a time equal to the limit is kept: B77W at 181 goes and at
    // 180 stays, A320 at 91 goes and at 90 stays.
    parkedLive(20001, "SWR1", 1, 181, "B77W");
    parkedLive(20002, "SWR2", 1, 180, "B77W");
    parkedLive(20003, "SWR3", 1, 91, "A320");
    parkedLive(20004, "SWR4", 1, 90, "A320");
    gf_buildLiveParkedList();
    EXPECT_EQ(removedLive(), 2);
    ASSERT_EQ(staticPicks.liveParkedList.size(), 2u);
    EXPECT_EQ(staticPicks.liveParkedList[0].cs, "SWR4"); // shortest parked first
    EXPECT_EQ(staticPicks.liveParkedList[1].minutes, 180);

    // The stands, the live list and its index are cleared so the second half starts empty;
    // reindexing after the clear keeps hexid look-ups in step with the empty list.
    lf_resetStands();
    engineLists.liveAcs.clear();
    gf_reindexAircraft();
    // Under INITIAL_LOAD_ONLY the time limit removes nothing, even at 500 minutes.
    INITIAL_LOAD_ONLY.value = true;
    parkedLive(20001, "SWR1", 1, 500, "B77W");
    gf_buildLiveParkedList();
    EXPECT_EQ(removedLive(), 0);
    EXPECT_EQ(staticPicks.liveParkedList.size(), 1u);
}

TEST_F(ParkingLimitTest, TheStaticCountAndItsMean) {
    // Now is day 3 half hour 10. XYZ1 has stood 4 half hours (2 hours), and the buffered XYZ4 is
    // not counted, which leaves 3 aircraft. 2 hours over 3 gives 4/6, and the expected mean adds
    // half an hour to that.
    currentWeekSlot = WeekSlot{3, 10}.packed();
    staticAt(1, "XYZ1*", 1, WeekSlot{3, 6});  // 4 half hours
    staticAt(2, "XYZ2*", 1, WeekSlot{3, 10}); // just now
    staticAt(3, "XYZ3*", 1, WeekSlot{5, 2});  // before the week wrapped: counts, adds nothing
    staticAt(4, "XYZ4*", 1, WeekSlot{3, 1}).simState = SimState::buffer;
    EXPECT_EQ(gf_countStaticParked(true), 3u);
    EXPECT_FLOAT_EQ(engineStatus.staticMeanHours.load(), 4.0f / 6.0f + 0.5f);
    // With lastParkingWasWeek set, moving XYZ2's parked slot back to day 1 must leave both the
    // count and the mean as they were.
    staticPicks.lastParkingWasWeek = true;
    engineLists.staticAcs[1].parkedSince = WeekSlot{1, 1}.packed();
    EXPECT_EQ(gf_countStaticParked(true), 3u);
    EXPECT_FLOAT_EQ(engineStatus.staticMeanHours.load(), 4.0f / 6.0f + 0.5f); // unchanged
    // currentWeekSlot is global, so it is set back for the later tests.
    currentWeekSlot = 0;
}

} // namespace
} // namespace enginetest
