// Who may write the engine's state: the marked worker only, checked where the owners are written.

#include "engine/base/engine_status.h"
#include "engine/base/engine_thread.h"
#include "engine/engine_requests.h"
#include "engine/engine_reset.h"
#include "engine/static/static_parking_state.h"
#include "tests/support/marked_worker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class EngineThreadTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { gf_resetEngineForTests(); }
};

TEST_F(EngineThreadTest, OnlyTheMarkedWorkerIsTheEngineThread) {
    EXPECT_TRUE(gf_onEngineThread()) << "no worker: the engine is driven from the caller's thread";
    std::optional<bool> workerSees;
    {
        const MarkedWorker worker([&] { workerSees = gf_onEngineThread(); });
        EXPECT_EQ(workerSees, std::optional<bool>(true));
        EXPECT_FALSE(gf_onEngineThread());
    }
    EXPECT_TRUE(gf_onEngineThread()) << "the worker's end takes its mark away";
}

// A restart: the next worker marks itself before the last one has quite ended.
TEST_F(EngineThreadTest, AnEndingWorkerLeavesItsSuccessorsMark) {
    auto older = std::make_unique<MarkedWorker>();
    const MarkedWorker newer;
    older.reset();
    EXPECT_FALSE(gf_onEngineThread()) << "the newer worker is still the engine's";
}

TEST_F(EngineThreadTest, ACheckOnAnotherThreadEndsTheProcess) {
    gf_checkEngineThread("engineStatus"); // no worker: anyone may
    EXPECT_DEATH(
        {
            const MarkedWorker worker;
            gf_checkEngineThread("engineStatus");
        },
        "");
}

// The owners' writers, each called from a thread other than the running worker.
TEST_F(EngineThreadTest, OwnersRefuseWritersOtherThanTheWorker) {
#ifdef NDEBUG
    GTEST_SKIP() << "the owners' thread checks are compiled out in release builds";
#endif
    const std::vector<std::pair<std::string, std::function<void()>>> writes{
        {"status text", [] { engineStatus.setCallsignChoiceText("= 1"); }},
        {"status run reset", [] { engineStatus.clearRun(); }},
        {"inbox serving", [] { gf_serveEngineRequests(); }},
        {"inbox take", [] { (void)engineRequests.takeLiveTrim(); }},
        {"renewal countdown", [] { gf_setStaticRenewalCountdown(5); }},
        {"renewal reset", [] { staticParkingState.clearRenewal(); }},
    };
    for (const auto& [name, write] : writes) {
        EXPECT_DEATH(
            {
                const MarkedWorker worker;
                write();
            },
            "")
            << name;
        // The same write on the worker itself is allowed.
        const MarkedWorker worker(write);
    }
}

} // namespace
