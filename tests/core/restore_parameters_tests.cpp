/*
 * Checks that gf_restoreOverriddenParameters takes savedParkingSettings into the live settings,
 * clamping each to its bounds, writes them to the user's parameters file, and brings the attached
 * controls and the two restore hooks up to date. The fixture attaches one FakeControl to each
 * setting the tests read back. It also records every showMaxFit call and every setRange argument,
 * so a test can count what the restore set off.
 */
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/parameters.h"
#include "core/restore_parameters.h"
#include "core/settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

class RestoreParameters : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        gf_saveParameters(false);
        // A deque keeps each FakeControl at its address as more are added, so the pointers handed
        // to attach stay valid.
        for (auto* c : std::vector<ControlPart*>{&MAX_LIVE_SEL, &RANGE, &AR_ABOVE_HEIGHT, &parking_percentage,
                                                 &AUTO_RANGE, &INITIAL_LOAD_ONLY, &PARK_SOFT, &WEEK})
            c->attach(&controls.emplace_back());
        auto& hooks = gf_restoreHooks();
        hooks.showMaxFit = [this] { ++showMaxFitCalls; };
        hooks.setRange = [this](std::int32_t nm) { rangeCalls.push_back(nm); };
    }
    // Only meant for the parts attached in SetUp, whose controls are FakeControls.
    FakeControl& control(ControlPart& c) { return *static_cast<FakeControl*>(c.control()); }

    std::deque<FakeControl> controls;
    int showMaxFitCalls = 0;
    std::vector<std::int32_t> rangeCalls;
};

TEST_F(RestoreParameters, PutsBackClampedValuesSavesThemAndRefreshesControls) {
    savedParkingSettings = {.maxLiveSel = 75,
                            .maxFit = 99,
                            .range = 7,
                            .parkingPercentage = 33,
                            .autoRange = true,
                            .initialLoadOnly = true,
                            .parkSoft = false,
                            .week = true};

    gf_restoreOverriddenParameters();

    EXPECT_EQ(MAX_LIVE_SEL.value.load(), 75);
    // 99 lies above MAX_FIT's bound of 47, so the restore stores and saves 47 instead.
    EXPECT_EQ(MAX_FIT.value.load(), 47);
    EXPECT_EQ(RANGE.value.load(), 7);
    EXPECT_EQ(parking_percentage.value.load(), 33);
    EXPECT_TRUE(AUTO_RANGE.value && INITIAL_LOAD_ONLY.value && !PARK_SOFT.value && WEEK.value);

    EXPECT_EQ(fileValue(file(), "MAX_LIVE_SEL"), "75");
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "47");
    EXPECT_EQ(fileValue(file(), "RANGE"), "7");
    EXPECT_EQ(fileValue(file(), "parking_percentage"), "33");
    EXPECT_EQ(fileValue(file(), "WEEK"), "true");

    EXPECT_EQ(showMaxFitCalls, 1);
    EXPECT_EQ(rangeCalls, std::vector<std::int32_t>{7});
    EXPECT_EQ(control(parking_percentage).selectCalls, 0); // 33 is no entry of its list
    EXPECT_EQ(control(MAX_LIVE_SEL).selectCalls, 0);
    EXPECT_FALSE(control(MAX_LIVE_SEL).text);
    EXPECT_EQ(control(AUTO_RANGE).checked, true);
    EXPECT_EQ(control(WEEK).checked, true);
    EXPECT_EQ(control(PARK_SOFT).checked, false);
    // With AUTO_RANGE on, the RANGE list is disabled and the AR_ABOVE_HEIGHT list enabled; the
    // next test checks the reverse.
    EXPECT_FALSE(control(RANGE).enabled);
    EXPECT_TRUE(control(AR_ABOVE_HEIGHT).enabled);
}

TEST_F(RestoreParameters, AutoRangeOffEnablesTheRangeListAndAChoiceIsSelected) {
    savedParkingSettings = {
        .maxLiveSel = 500, .maxFit = 20, .range = 40, .parkingPercentage = 35, .autoRange = false};
    gf_restoreOverriddenParameters();
    // 35 is entry 7 of parking_percentage's list 0, 5, 10, … 100, so the control ends with that
    // entry selected.
    EXPECT_EQ(control(parking_percentage).selected, 7u);
    EXPECT_TRUE(control(RANGE).enabled);
    EXPECT_FALSE(control(AR_ABOVE_HEIGHT).enabled);
    EXPECT_EQ(control(AUTO_RANGE).checked, false);
}

} // namespace
