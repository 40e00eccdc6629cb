/*
 * Table-driven tests for the scenery decoder. Each Case builds file bytes with the writer helpers,
 * decodes them through decode() with a fixed path and four known codes, and checks the airports,
 * stands and notes. allNotes joins file notes and airport notes in the order the decoder reported
 * them, so the expected text can be compared whole. Separate tests cover ident unpacking, stand id
 * prefixes and the quick check that reads only the section table.
 */
#include "bgl_writer.h"
#include "core/units.h"
#include "scan/bgl_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <set>

using namespace bglw;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Only these codes count as known. A four-letter ident that unpacks but is not listed here is
// reported in a note and not kept, as with XXXX below.
const std::set<std::string> known{"LSZH", "LOWW", "EDDF", "KMCI"};

// The path is fixed because the expected note lines end with it. is2024 only sets simulatorIs2024.
BglDecodeResult decode(const Bytes& bytes, bool is2024 = false) {
    BglDecodeOptions options;
    options.simulatorIs2024 = is2024;
    options.knownAirport = [](const std::string& code) { return known.contains(code); };
    options.pathUtf8 = "/sim/Community/pkg/scenery/x.bgl";
    return gf_decodeBgl(bytes, options);
}

// Puts one airport alone in a section of type 3 with flags 0, the kind of section the cases expect
// airports to be read from.
Bytes oneAirport(const std::string& ident, std::int32_t mm, const std::vector<Bytes>& subs) {
    return file({Section{3, 0, {airport(ident, mm, subs)}}});
}

// Returns the stand ids in decoded order, so ElementsAre checks both how stands are named and
// which entries were skipped.
std::vector<std::string> ids(const BglAirport& a) {
    std::vector<std::string> out;
    for (const auto& s : a.stands)
        out.push_back(s.id);
    return out;
}

// Every line of the file and of its airports, in order.
std::string allNotes(const BglDecodeResult& r) {
    std::string text;
    // Walks the events rather than the airports, so an airport's notes appear at the point where
    // its event was raised among the file notes.
    for (const auto& e : r.events) {
        if (e.kind == BglEvent::Kind::note) text += e.note.text + "\n";
        if (e.kind == BglEvent::Kind::airport)
            for (const auto& n : r.airports[e.airport].notes)
                text += n.text + "\n";
    }
    return text;
}

// With these defaults (radius 20 m, type 8, heading 90) a stand is kept: park(10, 1) alone yields
// g1 in the cases below.
Parking park(std::uint32_t code, std::uint32_t number, float radius = 20.0F, std::uint32_t type = 8,
             float heading = 90.0F) {
    Parking p;
    p.nameCode = code;
    p.number = number;
    p.radius = radius;
    p.type = type;
    p.heading = heading;
    return p;
}

// name becomes the test's name through the instantiation below. build and check are kept apart so
// that the bytes are made fresh for each run.
struct Case {
    const char* name;
    std::function<Bytes()> build;
    bool is2024;
    std::function<void(const BglDecodeResult&)> check;
};

const Case cases[] = {
    {"ReadOnlyWithBit16Clear",
     [] {
         // Setting bit 16 (0x10000) in the section flags means the airport inside is not read at
         // all.
         return file({Section{3, 0x10000, {airport("LSZH", 0, {parkingList({park(10, 1)})})}}});
     },
     false, [](const BglDecodeResult& r) { EXPECT_TRUE(r.airports.empty()); }},
    {"IdentsWithBlankOrQuestionDigitAndThreeLettersVanishUnknownFourLettersReported",
     [] {
         // Blank and question-mark idents and the three-letter one vanish without a note. XXXX
         // unpacks but is unknown, so it leaves only a note. LSZH alone is kept.
         return file({Section{3,
                              0,
                              {airport("LS Z", 0, {}), airport("LS?Z", 0, {}), airport("ZRH", 0, {}),
                               airport("XXXX", 0, {}), airport("LSZH", 0, {})}}});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         EXPECT_EQ(r.airports[0].code, "LSZH");
         EXPECT_EQ(allNotes(r), "XXXX is not an airport supported by RealTraffic \n");
     }},
    {"ElevationInFeetWithinItsRange",
     [] {
         // Elevations are given in millimetres. For example, -3000 mm is -9.84 ft, which rounds to
         // -10, and 432000 mm is 1417.3 ft, which gives 1417. The values -7000 mm (-23 ft) and
         // 3100000 mm (10171 ft) fall outside the accepted range and come out as 0.
         return file({Section{3,
                              0,
                              {airport("LSZH", -3000, {}), airport("LOWW", -7000, {}),
                               airport("EDDF", 3100000, {}), airport("KMCI", 432000, {})}}});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 4u);
         EXPECT_EQ(r.airports[0].altitudeFt, -10);
         EXPECT_EQ(r.airports[1].altitudeFt, 0);
         EXPECT_EQ(r.airports[2].altitudeFt, 0);
         EXPECT_EQ(r.airports[3].altitudeFt, 1417);
     }},
    {"DuplicateIdsGetLettersAndTheTwelfthIsDropped",
     [] {
         // Twelve stands share name code 12 and number 1 but differ in latitude. The first keeps
         // A1, the next ten get the suffixes a to j, and the twelfth is dropped with one warning.
         std::vector<Parking> list;
         for (int i = 0; i < 12; ++i) {
             Parking p = park(12, 1);
             p.lat = 47.0 + i * 0.001;
             list.push_back(p);
         }
         return oneAirport("LSZH", 0, {parkingList(list)});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         EXPECT_THAT(ids(r.airports[0]),
                     ElementsAre("A1", "A1a", "A1b", "A1c", "A1d", "A1e", "A1f", "A1g", "A1h", "A1i", "A1j"));
         EXPECT_EQ(allNotes(r),
                   "===> Warning: more than 10 duplicate IDs A1 in /sim/Community/pkg/scenery/x.bgl\n");
     }},
    {"RadiusStrictlyBetweenOneAndTwoHundredHeadingZeroIsTwoPiAndTypes",
     [] {
         // Radii of 1.0 and 200.0 are skipped with a note, while 1.1 and 199.9 are kept. Types 12
         // and 13 leave no stand and no note. Name codes 0, 11 and 40 give bare numbers, and code
         // 3 gives np.
         return oneAirport(
             "LSZH", 0,
             {parkingList({park(10, 1, 1.0F), park(10, 2, 200.0F), park(10, 3, 1.1F), park(10, 4, 199.9F),
                           park(10, 5, 20.0F, 12), park(10, 6, 20.0F, 13), park(10, 7, 20.0F, 5),
                           park(10, 8, 20.0F, 9), park(1, 9, 20.0F, 1, 0.0F), park(0, 7, 20.0F, 14),
                           park(11, 8), park(3, 2), park(40, 3)})});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         const auto& s = r.airports[0].stands;
         EXPECT_THAT(ids(r.airports[0]), ElementsAre("g3", "g4", "g7", "g8", "r9", "7", "8", "np2", "3"));
         EXPECT_EQ(allNotes(r), "Skipped position with radius 1.0 m in /sim/Community/pkg/scenery/x.bgl\n"
                                "Skipped position with radius 200.0 m in /sim/Community/pkg/scenery/x.bgl\n");
         EXPECT_TRUE(s[2].cargo && s[2].ramp);
         EXPECT_FALSE(s[3].cargo || s[3].ramp);
         EXPECT_TRUE(s[4].ramp);
         EXPECT_TRUE(s[5].ramp); // type 14
         // The heading of 90 degrees is stored in radians. A heading of 0 is stored as 2 pi, not
         // 0.
         EXPECT_NEAR(s[0].heading, pi / 2, 1e-6);
         EXPECT_DOUBLE_EQ(s[4].heading, 2 * pi);
         EXPECT_NEAR(s[0].radiusMetres, 1.1, 1e-6);
     }},
    {"RecordOf2024StopsTheFileAfterTheAirportsBeforeIt",
     [] {
         // Under 2024 the record of type 0x0113 ends the decoding. The airport before it is kept,
         // and the second of the two events marks the file as not recognised.
         return file({Section{3,
                              0,
                              {airport("LSZH", 0, {parkingList({park(10, 1)})}), record(0x0113, Bytes(10, 0)),
                               airport("LOWW", 0, {parkingList({park(10, 1)})})}}});
     },
     true,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         EXPECT_TRUE(r.notRecognised);
         ASSERT_EQ(r.events.size(), 2u);
         EXPECT_EQ(r.events[1].kind, BglEvent::Kind::notRecognised);
     }},
    {"RecordOf2024IsPassedOverUnder2020",
     [] {
         // These are the same bytes as the case above, but under 2020 the record is passed over
         // and both airports are decoded.
         return file({Section{3,
                              0,
                              {airport("LSZH", 0, {parkingList({park(10, 1)})}), record(0x0113, Bytes(10, 0)),
                               airport("LOWW", 0, {parkingList({park(10, 1)})})}}});
     },
     false,
     [](const BglDecodeResult& r) {
         EXPECT_EQ(r.airports.size(), 2u);
         EXPECT_FALSE(r.notRecognised);
     }},
    {"HelipadsBeforeTheParkingListOnlyDuplicatesSkipped",
     [] {
         // The second helipad repeats the first's position and radius, so it is skipped with a
         // note. The helipad after the parking list is not counted. The helipad radius of 30
         // becomes 15.0 m, and the heading stays 0.
         return oneAirport("LSZH", 0,
                           {helipad(47.1, 8.1, 30.0F), helipad(47.1, 8.1, 30.0F), helipad(47.2, 8.2, 20.0F),
                            parkingList({park(10, 1)}), helipad(47.3, 8.3, 20.0F)});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         EXPECT_THAT(ids(r.airports[0]), ElementsAre("helipad1", "helipad2", "g1"));
         EXPECT_EQ(r.airports[0].helipads, 2);
         EXPECT_TRUE(r.airports[0].stands[0].heli);
         EXPECT_DOUBLE_EQ(r.airports[0].stands[0].radiusMetres, 15.0);
         EXPECT_DOUBLE_EQ(r.airports[0].stands[0].heading, 0.0);
         EXPECT_EQ(allNotes(r), "double helipad  (skipped) 47.100000,8.100000\n");
     }},
    {"PositionsAndAirlineCodes",
     [] {
         // A position within 0.00001 degrees of 0,0 is dropped as invalid. The three airline codes
         // of the first entry must not shift how the next entry is read.
         Parking a = park(10, 1);
         a.lat = -33.946111;
         a.lon = 151.177222;
         a.airlineCodes = 3;
         Parking b = park(10, 2);
         b.lat = 64.1300;
         b.lon = -21.9406;
         Parking zero = park(10, 3);
         zero.lat = 0.00001;
         zero.lon = -0.00001;
         return oneAirport("LSZH", 0, {parkingList({a, b, zero})});
     },
     false,
     [](const BglDecodeResult& r) {
         ASSERT_EQ(r.airports.size(), 1u);
         const auto& s = r.airports[0].stands;
         ASSERT_EQ(s.size(), 2u);
         EXPECT_NEAR(s[0].lat, -33.946111, 1e-6);
         EXPECT_NEAR(s[0].lon, 151.177222, 1e-6);
         EXPECT_NEAR(s[1].lat, 64.13, 1e-6);
         EXPECT_NEAR(s[1].lon, -21.9406, 1e-6);
         EXPECT_THAT(allNotes(r), HasSubstr("invalid (skipped)"));
     }},
};

class BglDecoderCases : public ::testing::TestWithParam<Case> {};

// Builds and decodes each case afresh; the check lambda does all the asserting.
TEST_P(BglDecoderCases, Decodes) {
    const Case& c = GetParam();
    c.check(decode(c.build(), c.is2024));
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, BglDecoderCases, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// packIdent and gf_decodeAirportIdent round-trip letters and digits. A blank letter or a zero word
// unpacks with false. Among stand prefixes, code 2 gives p, 9 gives nwp, 37 gives Z, and 63 gives
// none.
TEST(BglIdent, DecodesBase38AndStandPrefixes) {
    EXPECT_EQ(gf_decodeAirportIdent(packIdent("LSZH")), std::make_pair(std::string("LSZH"), true));
    EXPECT_EQ(gf_decodeAirportIdent(packIdent("K2W9")), std::make_pair(std::string("K2W9"), true));
    EXPECT_FALSE(gf_decodeAirportIdent(packIdent("L ZH")).second);
    EXPECT_EQ(gf_decodeAirportIdent(0), std::make_pair(std::string(" "), false));
    EXPECT_EQ(gf_bglStandId(2, 5), "p5");
    EXPECT_EQ(gf_bglStandId(9, 5), "nwp5");
    EXPECT_EQ(gf_bglStandId(37, 4095), "Z4095");
    EXPECT_EQ(gf_bglStandId(63, 1), "1");
}

// A type 3 entry anywhere in the table is enough, whatever its flags. The count 0x33333334 times
// 20 bytes per entry comes to 4294967376, which exceeds 32 bits, and the check still fails. A
// table cut 2 bytes short of its second 20-byte entry fails as well.
TEST(BglQuickCheck, ReadsOnlyTheSectionTable) {
    auto check = [](const Bytes& b) { return gf_bglHasAirportSection(b, b.size()); };
    EXPECT_TRUE(check(file({Section{9, 0, {}}, Section{3, 0x10000, {}}})));
    EXPECT_FALSE(check(file({Section{9, 0, {}}})));
    EXPECT_FALSE(check(Bytes(56, 0)));
    Bytes huge = file({Section{3, 0, {}}}, 0x33333334);
    EXPECT_FALSE(check(huge));
    Bytes cut = file({Section{9, 0, {}}, Section{3, 0, {}}});
    cut.resize(56 + 20 + 18); // the second entry is cut
    EXPECT_FALSE(check(cut));
}

} // namespace
