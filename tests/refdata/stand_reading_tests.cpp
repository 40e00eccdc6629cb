// Reading the stands of a parking file: numbers and half hours read as the general readers read them,
// the first attribute of a name counts, repeated ids are found however many ids there are, and the
// neighbour search gives the pair rule's lists for crowded, sparse, scattered and mixed layouts.

#include "core/geodesy.h"
#include "refdata/stand_neighbours.h"
#include "refdata/stand_reading.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The stands of a section made of the given stand elements.
ParkingFileStands readSection(const std::string& elements, std::size_t expected = 0) {
    // The elements are wrapped in a parkpositions root so the reader gets a section node. A text
    // that fails to parse is reported but still read, and expected is passed on to the reader
    // unchanged.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(("<parkpositions>" + elements + "</parkpositions>").c_str()));
    return gf_readStandsOf(doc.child("parkpositions"), expected);
}

// Tabs and line breaks become character references because XML normalises literal ones in an
// attribute value to spaces; "\t-5.5\n" would otherwise reach the reader as " -5.5 ".
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text)
        out += c == '\t' ? std::string("&#9;") : c == '\n' ? std::string("&#10;") : std::string(1, c);
    return out;
}

// The latitude a stand reads from the text: the general reader's number, a stand only on the earth.
void expectLatitudeRead(const std::string& text) {
    const ParkingFileStands read =
        readSection(fmt::format(R"(<parkpos id="A" latitude="{}" longitude="1"/>)", escaped(text)));
    // A text the general reader refuses is expected to leave the stand at latitude 0.0: "abc" and
    // "5x" give a stand at 0.0 rather than no stand.
    const double want = gf_finiteNumber(text).value_or(0.0);
    // Any value beyond ±90 drops the stand: "360" and "1e3" (1000) give an empty list, as does
    // "179.99999999999".
    if (std::abs(want) > 90.0) {
        EXPECT_TRUE(read.stands.empty()) << "'" << text << "'";
        return;
    }
    ASSERT_EQ(read.stands.size(), 1u) << "'" << text << "'";
    // The bits are compared rather than the values, so "-0" must give negative zero exactly as the
    // general reader does; EXPECT_EQ would take -0.0 and 0.0 as equal.
    EXPECT_EQ(std::memcmp(&read.stands[0].lat, &want, sizeof(double)), 0)
        << "'" << text << "' " << read.stands[0].lat << " " << want;
}

TEST(StandReading, NumbersReadAsTheGeneralReaderReadsThem) {
    // Signs, blanks, exponents, hex, non-finite and overflowing forms, and digit strings beyond
    // double precision, where rounding must match bit for bit.
    const std::vector<std::string> texts{"47.450000",
                                         "-8.550800",
                                         "0",
                                         "-0",
                                         "-0.0",
                                         "25.0",
                                         "360",
                                         "12.",
                                         ".5",
                                         "-.5",
                                         "1e3",
                                         "12.5e",
                                         "12.5E-2",
                                         " 5",
                                         "5 ",
                                         "\t-5.5\n",
                                         "+5",
                                         "+-5",
                                         "-+5",
                                         "-",
                                         "",
                                         "abc",
                                         "5x",
                                         "1.5.3",
                                         "0x10",
                                         "nan",
                                         "inf",
                                         "-inf",
                                         "1e400",
                                         "123456789012345",
                                         "1234567890123456",
                                         "0.1234567890123456789",
                                         "000000000000001.5",
                                         "9007199254740993",
                                         "0.1",
                                         "0.3",
                                         "2.675",
                                         "179.99999999999"};
    for (const std::string& text : texts)
        expectLatitudeRead(text);

    // Decimal texts of every length up to 17 digits and every place of the point.
    std::mt19937_64 engine(5);
    for (int i = 0; i < 20000; ++i) {
        // Between 1 and 17 digits, the most that a double's shortest decimal needs.
        const int digits = 1 + static_cast<int>(engine() % 17);
        // Odd rounds are negative, so both signs are drawn about equally.
        std::string text = i % 2 ? "-" : "";
        for (int d = 0; d < digits; ++d)
            text += static_cast<char>('0' + engine() % 10);
        // A point at 0 or at digits inserts nothing. Otherwise it goes that many digits from the
        // end: digits 5, "12345" and point 2 give "123.45". Counting from the end keeps the point
        // after any sign.
        const auto point = engine() % (digits + 1);
        // Many of these texts exceed 90 and so test that the stand is dropped.
        if (point > 0 && static_cast<int>(point) < digits) text.insert(text.size() - point, ".");
        expectLatitudeRead(text);
    }
}

TEST(StandReading, HalfHoursReadAsTheGeneralReaderReadsThem) {
    for (const char* text :
         {"5",    "0",  "47", "48",  "99", "1:5", "5:1",   "0:47",  "47:47", "0:48", "05", "005",
          "0005", "1:", ":5", "3,7", " 5", "5 ",  "1 : 5", "1:2:3", "a",     "1:a",  "-1", "4:4"}) {
        // The hh text goes in unescaped, and day 1 is constant, so only the half-hour reading
        // varies.
        const ParkingFileStands read = readSection(fmt::format(
            R"(<parkpos id="A" latitude="1" longitude="1"><opt day="1" hh="{}"/></parkpos>)", text));
        ASSERT_EQ(read.stands.size(), 1u);
        ASSERT_EQ(read.stands[0].opts.size(), 1u) << "'" << text << "'";
        // Whatever gf_hours2bitset makes of a form, valid or not ("1:a", "-1", "1:2:3"), the
        // stand's option must hold the same set.
        EXPECT_EQ(read.stands[0].opts[0].hh, gf_hours2bitset(text)) << "'" << text << "'";
    }
}

TEST(StandReading, TheFirstAttributeOfANameCounts) {
    // Repeated names: id A over B, latitude 1 over 2, heli true over false. The unknown x="" is
    // ignored.
    const ParkingFileStands read =
        readSection(R"(<parkpos id="A" latitude="1" x="" latitude="2" heli="true" heli="false" id="B">)"
                    R"(<opt day="2" hh="4" day="3" hh="5" cs="X" cs="Y"/></parkpos>)");
    ASSERT_EQ(read.stands.size(), 1u);
    const ParkPos& stand = read.stands[0];
    EXPECT_EQ(stand.id, "A");
    EXPECT_EQ(stand.lat, 1.0);
    EXPECT_TRUE(stand.heli);
    // The stand is still kept when longitude is missing, at 0.0.
    EXPECT_EQ(stand.lon, 0.0) << "no longitude";
    ASSERT_EQ(stand.opts.size(), 1u);
    EXPECT_EQ(stand.opts[0].day, 2u);
    // The first hh "4" gives bit 4 alone; the later "5" adds nothing.
    EXPECT_EQ(stand.opts[0].hh, HalfHourSet().set(4));
    EXPECT_EQ(stand.opts[0].cs, "X");
}

TEST(StandReading, RepeatedIdsAreFoundBeyondTheExpectedCount) {
    std::string distinct;
    for (int i = 0; i < 5000; ++i)
        distinct += fmt::format(R"(<parkpos id="S{}" latitude="47" longitude="8"/>)", i);
    // The expected count is only a hint: with 0, and with exactly 5000 while 5001 stands arrive,
    // duplicates must still be found.
    for (const std::size_t expected : {std::size_t{0}, std::size_t{5000}}) {
        // S5000 is new, so all 5001 stands are kept and nothing is refused.
        const ParkingFileStands all =
            readSection(distinct + R"(<parkpos id="S5000" latitude="47" longitude="8"/>)", expected);
        EXPECT_FALSE(all.refused());
        EXPECT_EQ(all.stands.size(), 5001u);
        for (const auto& [text, id] :
             {std::pair{"S0", "S0"}, {"S2500", "S2500"}, {"S4999", "S4999"}, {" S17 ", "S17"}}) {
            const ParkingFileStands read = readSection(
                distinct + fmt::format(R"(<parkpos id="{}" latitude="47" longitude="8"/>)", text), expected);
            EXPECT_EQ(read.errorNumber, 94) << id;
            EXPECT_EQ(read.refusal, fmt::format("Parking position '{}' appears more than once.", id)) << id;
            // The duplicate stand is not added to the list.
            EXPECT_EQ(read.stands.size(), 5000u) << id;
        }
    }
}

// Stands of a layout: position in degrees, radius in metres.
struct Spot {
    double lat;
    double lon;
    double radius;
};

void expectPairRule(std::vector<Spot> spots, const std::string& what) {
    std::vector<ParkPos> stands;
    std::uint32_t sid = 0;
    for (const Spot& s : spots) {
        // Ids start at S0 while sid starts at 1, because sid is incremented after the id is
        // formatted.
        stands.emplace_back(fmt::format("S{}", sid), std::vector<ParkOpt>{}, s.lat, s.lon, 0.0, s.radius,
                            false, false, false);
        stands.back().sid = ++sid;
    }
    gf_setNeighbours(stands);
    for (const ParkPos& a : stands) {
        // A brute-force check of every pair: b is a's neighbour when the radii sum is strictly
        // greater than 1.1 times the distance. Building the list in stand order means adjacent
        // must be in ascending sid, without a itself.
        std::vector<std::uint32_t> expected;
        for (const ParkPos& b : stands)
            if (a.sid != b.sid && a.radius + b.radius > 1.1 * gf_distanceNm({a.lat, a.lon}, {b.lat, b.lon}))
                expected.push_back(b.sid);
        // ASSERT stops at the first stand whose list differs, so one bad layout does not flood the
        // output.
        ASSERT_EQ(a.adjacent, expected) << what << ": " << a.id;
    }
}

TEST(StandReading, NeighboursAreThoseOfThePairRuleInEveryLayout) {
    std::mt19937 engine(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Spots fall uniformly in a square spread degrees wide north-east of (lat, lon), with radii
    // uniform in [0, maxRadius).
    const auto scatter = [&](double lat, double lon, double spread, int count, double maxRadius) {
        std::vector<Spot> spots;
        for (int i = 0; i < count; ++i)
            spots.push_back(
                {lat + spread * unit(engine), lon + spread * unit(engine), maxRadius * unit(engine)});
        return spots;
    };
    // Edge cases: no stands, and one stand with no other to pair with.
    expectPairRule({}, "no stands");
    expectPairRule({{47.0, 8.0, 20.0}}, "one stand");
    expectPairRule(scatter(47.45, 8.55, 0.004, 400, 40.0), "crowded");
    // Enough stands for the search to be shared out among threads.
    expectPairRule(scatter(47.45, 8.55, 0.016, 1600, 40.0), "a large airport");
    // Two groups far apart: the block of cells between them would be far larger than the stands.
    auto groups = scatter(47.45, 8.55, 0.003, 200, 30.0);
    const auto far = scatter(48.9, 2.3, 0.003, 200, 30.0);
    groups.insert(groups.end(), far.begin(), far.end());
    expectPairRule(groups, "two groups");
    // The stands are spread over latitudes -60 to -40 and longitudes -170 to -150.
    expectPairRule(scatter(-60.0, -170.0, 20.0, 300, 30.0), "scattered over a continent");
    // Near 89.5 degrees, where a degree of longitude covers little distance.
    expectPairRule(scatter(89.5, 10.0, 0.01, 200, 40.0), "at the pole");
    // Longitudes reach up to 180.003. Those past 180 are wrapped, so 180.002 becomes -179.998, and
    // neighbours across the line must be found by distance, not by longitude.
    auto dateLine = scatter(-17.0, 179.997, 0.006, 300, 40.0);
    for (Spot& s : dateLine)
        if (s.lon > 180.0) s.lon -= 360.0;
    expectPairRule(dateLine, "across the date line");
    // Large stands beside ordinary ones, and stands of no or negative radius.
    auto mixed = scatter(47.45, 8.55, 0.004, 300, 40.0);
    // One large stand, one of radius 0 and one of negative radius, which needs another stand's
    // radius to exceed the gap.
    mixed[10].radius = 500.0;
    mixed[20].radius = 0.0;
    mixed[30].radius = -30.0;
    // A 9000 radius stand placed inside the cluster.
    mixed.push_back({47.452, 8.552, 9000.0});
    expectPairRule(mixed, "large and empty stands");
    // Stands of every size side by side: radii from nothing to beyond a kilometre, many of them large.
    std::vector<Spot> sizes;
    for (int i = 0; i < 1500; ++i) {
        // Every fifth radius lies in (-20, 0]. The others are 2 raised to 12u, from 1 to under
        // 4096, so small and large stands mix.
        const double radius = i % 5 == 0 ? -20.0 * unit(engine) : std::pow(2.0, 12.0 * unit(engine));
        sizes.push_back({47.45 + 0.03 * unit(engine), 8.55 + 0.04 * unit(engine), radius});
    }
    expectPairRule(sizes, "stands of every size");
}

} // namespace
