// The engine's timetable, driven second by second as the main run calls it, with recorders in place of
// its duties.

#include "engine/static/static_parking_state.h"
#include "engine_fixture.h"

#include <map>
#include <set>
#include <string>

namespace enginetest {
namespace {

class EngineCycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto& d = gf_engineDuties();
        d.updateStaticParking = [this](bool initial) {
            fired[initial ? "parking0" : "16"].insert(runSecond);
        };
        d.removeStaticTwinOfLive = [this] { fired["61"].insert(runSecond); };
        d.logLiveryMatchSummary = [this] { ++summaries; };
        d.clearLiveryCache = [this] { ++cacheClears; };
        d.logNoMatchList = [this] { ++noMatchLogs; };
    }

    void TearDown() override {
        gf_resetEngineDuties();
        EngineTest::TearDown();
    }

    // The run's second `seconds` as the main run hands it to the timetable: the every-second step, then on
    // the fifth and fifteenth seconds their steps.
    void second(std::int32_t seconds) {
        runSecond = seconds;
        gf_engineEverySecond(seconds);
        if (seconds % 5 != 0) return;
        gf_engineEvery5Seconds(seconds);
        if (seconds % 15 == 0) gf_engineEvery15Seconds(seconds);
    }

    std::int32_t runSecond = 0;
    int summaries = 0;
    int cacheClears = 0;
    int noMatchLogs = 0;
    std::map<std::string, std::set<int>> fired;
};

TEST_F(EngineCycleTest, ScheduleRunsEachDutyOnItsSeconds) {
    for (int s = 1; s <= 130; ++s)
        second(s);
    // 80 is a multiple of 16 and of 5: only the 5-second duties run then.
    EXPECT_EQ(fired["16"], (std::set<int>{16, 32, 48, 64, 96, 112, 128}));
    EXPECT_FALSE(fired["16"].contains(80));
    EXPECT_EQ(fired["61"], (std::set<int>{61, 122}));
}

TEST_F(EngineCycleTest, StaticParkingWaitsWhileARenewalCollects) {
    staticParkingState.renewalCollecting = true;
    second(16);
    EXPECT_TRUE(fired["16"].empty());
}

TEST_F(EngineCycleTest, DayEndLogsTheSummaryAndEmptiesTheLiveryCache) {
    second(engineDaySeconds);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(noMatchLogs, 1);
    EXPECT_EQ(cacheClears, 1) << "the livery cache is emptied at the day's end";
    // The main run starts the seconds again after the day's end.
    second(1);
    EXPECT_EQ(summaries, 1);
    EXPECT_EQ(cacheClears, 1) << "and kept through the next day";
}

} // namespace
} // namespace enginetest
