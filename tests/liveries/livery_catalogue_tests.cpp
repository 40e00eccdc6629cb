// The processing of the scanned liveries at start-up, the rebuild request, the reference data's hooks
// and the matching summary.

#include "livery_test_support.h"

#include <gtest/gtest.h>

namespace livery_testing {
namespace {

// The fixture adds a data set where A320 and A321 are large and similar to each other, and it
// keeps every livery count the processing shows, in the order shown.
class LiveryCatalogueTest : public LiveryTest {
protected:
    void SetUp() override {
        LiveryTest::SetUp();
        dbase.large = {"A320", "A321"};
        dbase.similarLists = {{"A320", "A321"}};
        gf_liveryHooks().showLiveryCount = [this](std::uint64_t count) { shownCounts.push_back(count); };
    }
    std::vector<std::uint64_t> shownCounts;
};

TEST_F(LiveryCatalogueTest, ProcessingBuildsTheTablesOncePerProcess) {
    // The third livery is marked as a house livery with the trailing flag, and it is the one model
    // counted as having a generic livery below.
    writeScannedFile({livery("BAW", "A320", "BA 1", "G-EUUA"), livery("DLH", "A321", "LH 1"),
                      livery("ZZZ", "A320", "house", "", true)});
    gf_processScannedLiveries();
    EXPECT_TRUE(liveriesProcessed.load());
    EXPECT_TRUE(liveryTablesReady.load());
    EXPECT_TRUE(scannedLiveries.empty());
    // One processing of three liveries shows the count of three twice.
    EXPECT_EQ(shownCounts, (std::vector<std::uint64_t>{3, 3}));
    EXPECT_TRUE(gf_airlineHasModel("DLH", "A321"));
    // Only the first livery carries a registration (G-EUUA), so one registration title is kept.
    EXPECT_EQ(regcodeTitles.size(), 1u);
    EXPECT_TRUE(logHas("1 registration codes"));
    EXPECT_TRUE(logHas("3 airlines, 2 pax aircraft models and 1 cargo aircraft models"));
    EXPECT_TRUE(logHas("1 model have a generic livery"));
    // The reference data's similar types see the installed liveries through the hooks.
    EXPECT_EQ(gf_airlineSimilarTypesOf("BAW", "A321"), std::vector<std::string>{"A320"});

    // A restart of the run in the same process keeps the tables.
    writeScannedFile({livery("KLM", "B738", "KLM 1")});
    // The in-memory list is filled again, so the skipped run is still seen to empty it.
    scannedLiveries = {livery("KLM", "B738", "KLM 1")};
    gf_processScannedLiveries();
    EXPECT_TRUE(logHas("Processing scanned liveries skipped; already done in previous start-up"));
    EXPECT_TRUE(scannedLiveries.empty());
    EXPECT_TRUE(gf_airlineHasModel("DLH", "A321"));
    // The tables from the first run stand, so the KLM livery in the new file is not added.
    EXPECT_FALSE(gf_airlineHasModel("KLM", "B738"));
}

TEST_F(LiveryCatalogueTest, RebuildRequestIsCarriedOutByTheNextStartUp) {
    writeScannedFile({livery("BAW", "A320", "BA 1")});
    gf_processScannedLiveries();
    // The view points into the current tables; the checks below compare its data pointer to show
    // that the tables are not rebuilt under a running aircraft.
    const TitleView held = lf_findTitleView("BA 1"); // an aircraft of the running run holds this view

    // The window thread only asks; the tables stay as they are until the worker's next start-up.
    gf_requestLiveryTablesRebuild();
    EXPECT_FALSE(liveriesProcessed.load());
    EXPECT_FALSE(liveryTablesReady.load());
    EXPECT_EQ(lf_findTitleView("BA 1").data(), held.data());
    EXPECT_EQ(held, "BA 1");

    writeScannedFile({livery("KLM", "B738", "KLM 1")});
    gf_processScannedLiveries();
    EXPECT_TRUE(liveriesProcessed.load());
    EXPECT_FALSE(gf_airlineHasModel("BAW", "A320"));
    EXPECT_TRUE(gf_airlineHasModel("KLM", "B738"));
    // The next start-up rebuilds from the new file only, so the old title no longer resolves.
    EXPECT_TRUE(lf_findTitleView("BA 1").empty());
}

// Without the scanned file, processing throws user error 51 and leaves liveriesProcessed false, so
// the next start-up tries again.
TEST_F(LiveryCatalogueTest, MissingFileEndsTheStartUpAndIsTriedAgainNextTime) {
    try {
        gf_processScannedLiveries();
        FAIL() << "no exception";
    } catch (const orv::UserErrorException& e) {
        EXPECT_EQ(std::string(e.what()),
                  fmt::format("51: File {} not found", gf_liveriesScannedPath().string()));
    }
    EXPECT_FALSE(liveriesProcessed.load());
    writeScannedFile({livery("BAW", "A320", "BA 1")});
    gf_processScannedLiveries();
    EXPECT_TRUE(liveriesProcessed.load());
}

TEST_F(LiveryCatalogueTest, HooksAnswerFromTheTables) {
    writeScannedFile({livery("ABCD", "C172", "c1"), livery("ZZZ", "R44", "r1")});
    dbase.rotorcraft = {"R44"};
    gf_processScannedLiveries();
    const LiveryCatalogueHooks& hooks = gf_liveryCatalogueHooks();
    std::vector<std::string> airlines = hooks.liveryAirlines();
    std::sort(airlines.begin(), airlines.end());
    // The four-letter code ABCD is listed as ABC, while airlineHasModel below still answers for
    // ABCD.
    EXPECT_EQ(airlines, (std::vector<std::string>{"ABC", "ZZZ"}));
    EXPECT_TRUE(hooks.airlineHasModel("ABCD", "C172"));
    EXPECT_EQ(hooks.randomLightModel(), "C172");
    // Neither scanned type is a buzjet model, so this hook answers with an empty string.
    EXPECT_EQ(hooks.randomBuzjetModel(), "");
    // R44 counts as rotorcraft only because it is put in dbase.rotorcraft before processing.
    EXPECT_EQ(hooks.randomRotorcraftModel(), "R44");
    EXPECT_TRUE(hooks.isInstalledType("R44"));
}

TEST_F(LiveryCatalogueTest, SummaryListsEveryStepAndTheRefusedModels) {
    // The refusal is kept and is printed later as model then airline: "A320 BAW".
    gf_liveryNotCreated("CS1", "BAW", "A320", "t1");
    const std::size_t before = logLines().size();
    gf_logLiveryMatchSummary(); // no livery given yet: nothing, even with refusals
    EXPECT_EQ(logLines().size(), before);

    // Seven counts give the lines for steps 0 to 6, zeros included.
    matchStepCounts = {3, 0, 7, 0, 1, 0, 2};
    gf_logLiveryMatchSummary();
    const std::vector<std::string> lines = logLines();
    const std::vector<std::string> tail(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    const std::string stars31(31, '*');
    const std::vector<std::string> expected{
        "",
        stars31 + " live traffic livery matching summary " + stars31,
        "Matches at step: ",
        "  0: 3",
        "  1: 0",
        "  2: 7",
        "  3: 0",
        "  4: 1",
        "  5: 0",
        "  6: 2",
        "",
        "Could not be created by MSFS:",
        "  A320 BAW",
        std::string(100, '*'),
        "",
    };
    EXPECT_EQ(tail, expected);
    // The title line is 31 stars, 38 characters of text and 31 stars, 100 in all, so it matches
    // the closing row of 100 stars.
    EXPECT_EQ(expected[1].size(), 100u);
    EXPECT_EQ(matchStepCounts[2], 7u); // not reset
}

} // namespace
} // namespace livery_testing
