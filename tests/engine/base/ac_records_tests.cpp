// The aircraft records: type data per category, callsign rules, names and log texts.

#include "core/units.h"
#include "tests/engine/engine_fixture.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <set>
#include <stdexcept>

namespace enginetest {
namespace {

constexpr double rad = pi / 180.0;

using AcRecordsTest = EngineTest;

// Each case pairs a type with the values its category gives. The record is built from a
// FlightIdent holding only a type and a callsign, so every field checked comes from the type's
// category alone. The two factors are looked up by category, not read from the record.
TEST_F(AcRecordsTest, TypeDataFollowsTheCategoryOfTheType) {
    struct Case {
        const char* type;
        SizeCategory cat;
        std::uint32_t slotsA, onGround, rotation, slotsD;
        double rateADeg, factorA, factorB;
    } const cases[] = {
        {"C172", SizeCategory::Light, 250, 250, 100, 200, 0.15, 0.5, 5.0},
        {"C56X", SizeCategory::Buzjets, 300, 300, 200, 250, 0.1, 0.75, 4.5},
        {"A320", SizeCategory::Large, 400, 350, 200, 300, 0.07, 0.6, 4.0},
        {"B77W", SizeCategory::Heavy, 450, 450, 250, 400, 0.05, 0.5, 3.0},
        {"F16", SizeCategory::HighPerf, 150, 150, 100, 200, 0.1, 1.0, 4.5},
        {"EC35", SizeCategory::Rotorcraft, 100, 100, 100, 100, 0.2, 0.75, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        FlightIdent ident;
        ident.type = c.type;
        ident.cs = "ABC123";
        const AcData data(ident);
        EXPECT_EQ(data.cs, "ABC123");
        EXPECT_EQ(data.sizeCat, c.cat);
        EXPECT_EQ(data.slotsA, c.slotsA);
        EXPECT_EQ(data.onGroundSlots, c.onGround);
        EXPECT_EQ(data.rotationSlots, c.rotation);
        EXPECT_EQ(data.slotsD, c.slotsD);
        // The record holds this rate in radians. For the light case the expected value is 0.15
        // times rad; the 1e-15 tolerance absorbs the rounding of that product.
        EXPECT_NEAR(data.rateA, c.rateADeg * rad, 1e-15);
        EXPECT_DOUBLE_EQ(gf_factorAOf(c.cat), c.factorA);
        EXPECT_DOUBLE_EQ(gf_factorBOf(c.cat), c.factorB);
        // Whatever the category, both of these start at exactly zero.
        EXPECT_EQ(data.cgHeight, 0.0);
        EXPECT_EQ(data.staticPitch, 0.0);
    }
}

// Every record of this type draws its take-off pitch and climb pitch anew, so 200 records are
// built and the distinct values are collected.
TEST_F(AcRecordsTest, TakeOffPitchOfARotorcraftIsVariedByExactlyTwoAndAHalfPercent) {
    FlightIdent ident;
    ident.type = "EC35";
    std::set<double> pitches, climbs;
    for (int i = 0; i < 200; ++i) {
        const AcData data(ident);
        // Rounding to 1e-9 degree merges values that differ only by floating error, so the set
        // keeps one entry per variation.
        pitches.insert(std::round(data.takeoffPitch / rad * 1e9) / 1e9);
        climbs.insert(std::round(data.pitchB / rad * 1e9) / 1e9);
    }
    // Exactly two values each: pitches 0.5 degree either side of -20 and climbs 1.5 degrees either
    // side of -30. The variation is a choice between two ends, never a value in between.
    EXPECT_EQ(pitches, (std::set<double>{-20.5, -19.5}));
    EXPECT_EQ(climbs, (std::set<double>{-31.5, -28.5}));
}

TEST_F(AcRecordsTest, NewRecordsStartWithTheirDocumentedState) {
    // The fixture's liveAc gives a fresh record for the hex id and callsign, so every field below
    // shows the constructor's starting state.
    LiveAc& ac = liveAc(0x4B0001, "SWR12");
    EXPECT_EQ(ac.simState, SimState::buffer);
    EXPECT_EQ(ac.phase, AcPhase::birth);
    EXPECT_EQ(ac.throttleIdx, 5u);
    EXPECT_EQ(ac.flapsIdx, 4u);
    EXPECT_EQ(ac.samples.size(), 1u);
    EXPECT_EQ(ac.move.rotationCountdown, 1);
    EXPECT_EQ(ac.move.lagBound, 1000);
    EXPECT_EQ(ac.move.leadBound, 1000);
    // NaN never compares equal to itself, so the unset latitude of the fourth curve point is
    // checked with isnan.
    EXPECT_TRUE(std::isnan(ac.move.curve[3].lat));
    EXPECT_EQ(ac.move.heightAboveGround, 2500.0);
    // The first call moves birth into prevPhase. The second names the phase already set, so it
    // must leave prevPhase alone; if it did not, prevPhase would read taxi.
    ac.setPhase(AcPhase::taxi);
    ac.setPhase(AcPhase::taxi);
    EXPECT_EQ(ac.prevPhase, AcPhase::birth) << "a repeated phase keeps the previous one";
}

// Validity and airline prefix are checked together. "swr1234" still yields "SWR", so the prefix
// comes back in upper case. "SWRA123" and "HBJXA" are valid but give no airline. "12345678" is
// valid while the nine-character "ABCD12345" is not.
TEST_F(AcRecordsTest, CallsignRules) {
    struct Case {
        const char* cs;
        bool valid;
        std::optional<std::string> airline;
    } const cases[] = {
        {"SWR1234", true, "SWR"},           {"swr1234", true, "SWR"},
        {"EZY12AB", true, "EZY"},           {"HBJXA", true, std::nullopt},
        {"SWRA123", true, std::nullopt},    {"SW1", true, std::nullopt},
        {"", false, std::nullopt},          {"@@@@@@@@", false, std::nullopt},
        {"ABCD12345", false, std::nullopt}, {"12345678", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cs);
        FlightIdent f;
        f.cs = c.cs;
        // gf_isValidCallsign takes the whole FlightIdent, while gf_airlineFromCallsign takes only
        // the callsign text.
        EXPECT_EQ(gf_isValidCallsign(f), c.valid);
        EXPECT_EQ(gf_airlineFromCallsign(c.cs), c.airline);
    }
}

// Each name table turns an enum value into its text. An integer cast to an enum that the table has
// no entry for throws out_of_range instead of returning an empty name.
TEST_F(AcRecordsTest, NameTablesAndTheirUnknownValue) {
    EXPECT_EQ(gf_simStateName(SimState::buffer), "buffer");
    EXPECT_EQ(gf_simStateName(SimState::liveryrespawn), "liveryrespawn");
    EXPECT_EQ(gf_simStateName(SimState::removingfromsim), "removingfromsim");
    EXPECT_EQ(gf_acPhaseName(AcPhase::pushing_back), "pushing_back");
    EXPECT_EQ(gf_acPhaseName(AcPhase::take_off), "take_off");
    EXPECT_EQ(gf_acPhaseName(AcPhase::birth), "birth");
    EXPECT_THROW(gf_simStateName(static_cast<SimState>(5)), std::out_of_range);
    EXPECT_THROW(gf_acPhaseName(static_cast<AcPhase>(8)), std::out_of_range);
    EXPECT_EQ(gf_sizeCategoryName(SizeCategory::Rotorcraft), "Rotorcraft");
}

// The log texts are fixed-width columns, so the padding is part of what is checked.
TEST_F(AcRecordsTest, LogTextsKeepTheirColumns) {
    FlightIdent f;
    f.airl = "SWR";
    f.type = "A320";
    f.cs = "SWR12";
    f.reg = "HB-JLT";
    EXPECT_EQ(gf_routeText(f), "        ") << "a flight without a route keeps eight blanks";
    // Without a route the text begins with the eight route blanks and one space, followed by the
    // same callsign, registration, airline and type columns that gf_acLogTextWithReg gives below.
    EXPECT_EQ(gf_acLogText(f), "         SWR12    HB-JLT SWR A320");
    f.orig = "LSZH";
    f.dest = "EGLL";
    EXPECT_EQ(gf_routeText(f), "LSZH->EGLL");
    f.orig = "ZH";
    f.dest = "";
    // A two-letter origin is padded to three characters and a missing destination becomes three
    // blanks, so the arrow stays in its column. The four-letter codes above are not padded.
    EXPECT_EQ(gf_routeText(f), "ZH ->   ");
    EXPECT_EQ(gf_acLogTextWithReg(f), "SWR12    HB-JLT SWR A320");
    f.airl = "EZ";
    f.type = "B38M";
    // The two-letter airline is padded to three characters plus a separating space before the type
    // and the registration.
    EXPECT_EQ(gf_matchKey(f), "EZ  B38M HB-JLT");
    EXPECT_TRUE(gf_isSameAirlType("EZ", "B38M", f));
    // Airline and type must match exactly: "B38" is not taken as a prefix of "B38M".
    EXPECT_FALSE(gf_isSameAirlType("EZ", "B38", f));
}

} // namespace
} // namespace enginetest
