/*
 * Checks reading the packed airport table and the look-ups answered from it. packInput places
 * airports.enc in the input folder; gf_readAirports reads it by way of airports.xml, which is gone
 * afterwards whether the read succeeds or fails, and fills airportTable with records sorted by
 * code and a loaded flag that stops a second read. The remaining tests fill the table directly
 * through addAirport and query it: a code at the start of a name or inside a path, the display
 * name, and the closest airport within 5 NM, where a ClosestStandQuery decides between the best
 * airport and its neighbour.
 */
#include "refdata_fixture.h"

#include "core/version.h"
#include "refdata/airports.h"

#include <gmock/gmock.h>

#include <algorithm>

using ::testing::HasSubstr;

namespace {

class AirportsTest : public RefdataTest {
protected:
    // Appends without sorting, so callers add in code order or sort afterwards, since the look-ups
    // follow table order.
    static void addAirport(const std::string& code, double lat, double lon, const std::string& iata = "") {
        airportTable.records.push_back(Airport{code, iata, lat, lon, 0.0, 0});
        airportTable.codes.insert(code);
    }

    // Runs a read that must fail with a user error and returns its message, checking that
    // airports.xml is not left behind even then; without an exception it records a failure and
    // returns an empty string.
    std::string readFailure() {
        try {
            gf_readAirports();
        } catch (const orv::UserErrorException& e) {
            EXPECT_FALSE(std::filesystem::exists(input / "airports.xml"));
            return e.what();
        }
        ADD_FAILURE() << "no exception";
        return {};
    }
};

// One degree of latitude is 60 NM.
constexpr double nm = 1.0 / 60.0;

TEST_F(AirportsTest, ReadsSortsAndSkipsIncompleteAirports) {
    // Only three of the seven airport elements are kept: a missing or unreadable stands count
    // becomes 0 and an empty IATA stays, while missing coordinates, altitude or IATA attribute
    // drop the airport with a log line; the other element is ignored.
    packInput("airports.enc", R"(<?xml version="1.0"?>
<root><airports>
  <airport code="LSZH" iata="ZRH" lat="47.4647" lon="8.5492" alt="1416" stands="12"/>
  <airport code="LOWW" iata="VIE" lat="48.1103" lon="16.5697" alt="600"/>
  <airport code="LSGG" iata="" lat="46.2381" lon="6.1089" alt="1411" stands="x"/>
  <airport code="NOLA" iata="AAA" alt="1" stands="1"/>
  <airport code="NOAL" iata="BBB" lat="1" lon="2" stands="1"/>
  <airport code="NOIA" lat="1" lon="2" alt="3" stands="1"/>
  <other code="XXXX"/>
</airports></root>)");
    ASSERT_TRUE(gf_readAirports());

    std::vector<std::string> codes;
    for (const Airport& a : airportTable.records)
        codes.push_back(a.code);
    // Read in file order, sorted by code afterwards.
    EXPECT_THAT(codes, ::testing::ElementsAre("LOWW", "LSGG", "LSZH"));
    const Airport* zurich = gf_findAirport("LSZH");
    ASSERT_NE(zurich, nullptr);
    EXPECT_EQ(zurich->iata, "ZRH");
    EXPECT_DOUBLE_EQ(zurich->lat, 47.4647);
    EXPECT_DOUBLE_EQ(zurich->lon, 8.5492);
    EXPECT_DOUBLE_EQ(zurich->alt, 1416.0);
    EXPECT_EQ(zurich->stands, 12);
    EXPECT_EQ(gf_findAirport("LOWW")->stands, 0);
    EXPECT_EQ(gf_findAirport("LSGG")->stands, 0);
    EXPECT_EQ(gf_findAirport("LSGG")->iata, "");

    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("==> Missing stands for airport 'LOWW'\n"));
    EXPECT_THAT(log, HasSubstr("==> Missing latLons for airport 'NOLA'\n"));
    EXPECT_THAT(log, HasSubstr("==> Missing alt for airport 'NOAL'\n"));
    EXPECT_THAT(log, HasSubstr("==> Missing IATA for airport 'NOIA'\n"));
    EXPECT_THAT(log, HasSubstr("3 airports read\n"));
    EXPECT_FALSE(std::filesystem::exists(input / "airports.xml"));
    EXPECT_TRUE(gf_airportExists("LSZH"));
    EXPECT_FALSE(gf_airportExists("NOIA"));

    // Once loaded, the table is not read again.
    std::filesystem::remove(input / "airports.enc");
    // Still true with the packed file gone, and the record count is unchanged.
    EXPECT_TRUE(gf_readAirports());
    EXPECT_EQ(airportTable.records.size(), 3u);
}

TEST_F(AirportsTest, LoadFailuresAreUserErrors88) {
    const std::string xmlPath = (input / "airports.xml").string();

    // Well-formed XML without an airports element gives the missing-root message.
    packInput("airports.enc", "<root><runways/></root>");
    EXPECT_EQ(readFailure(), "88: Missing <airports> root in: " + xmlPath);

    // An unclosed element gives a parse failure, reported with the XML path although the packed
    // file was the input.
    packInput("airports.enc", "<root><airports></root>");
    EXPECT_THAT(readFailure(), ::testing::StartsWith("88: " + xmlPath + " not loaded: "));

    // A missing packed file is reported the same way, and the table stays marked as not loaded.
    std::filesystem::remove(input / "airports.enc");
    EXPECT_THAT(readFailure(), ::testing::StartsWith("88: " + xmlPath + " not loaded: "));
    EXPECT_FALSE(airportTable.loaded);
}

TEST_F(AirportsTest, EmptyTableIsNoError) {
    // An empty table returns false, yet counts as loaded.
    packInput("airports.enc", "<airports/>");
    EXPECT_FALSE(gf_readAirports());
    EXPECT_TRUE(airportTable.loaded);
}

TEST_F(AirportsTest, DisplayName) {
    // The IATA code follows in parentheses when present; an empty code shows as a question mark.
    EXPECT_EQ(gf_airportDisplayName(Airport{"EDDF", "FRA"}), "EDDF (FRA)");
    EXPECT_EQ(gf_airportDisplayName(Airport{"EDDF", ""}), "EDDF");
    EXPECT_EQ(gf_airportDisplayName(Airport{"", "FRA"}), "? (FRA)");
}

TEST_F(AirportsTest, CodesInNamesAndPaths) {
    addAirport("EDDF", 50, 8);
    addAirport("EDDM", 48, 11);
    addAirport("LSZ", 47, 8); // a shorter code is a prefix test too
    // A record without code sorts first; it must not answer for every name and path.
    addAirport("", 46, 7);
    // The look-ups follow code order, so the table is sorted as gf_readAirports would leave it.
    std::sort(airportTable.records.begin(), airportTable.records.end(),
              [](const Airport& a, const Airport& b) { return a.code < b.code; });
    EXPECT_EQ(gf_airportCodeAtStartOf("eddf_scenery.bgl"), "EDDF");
    // No LSZH record exists, so the shorter code LSZ matches as a prefix.
    EXPECT_EQ(gf_airportCodeAtStartOf("lszh-apron.bgl"), "LSZ");
    // The name must hold the whole code and start with it, in either case.
    EXPECT_EQ(gf_airportCodeAtStartOf("ED"), "");
    EXPECT_EQ(gf_airportCodeAtStartOf("XEDDF"), "");
    EXPECT_EQ(gf_airportCodeInPath("Community/pub-airport-eddm-munich/scenery"), "EDDM");
    // In a path the code must be bounded by hyphens on both sides; a double hyphen before it still
    // counts.
    EXPECT_EQ(gf_airportCodeInPath("Community/pub-airport-eddmmunich/scenery"), "");
    EXPECT_EQ(gf_airportCodeInPath("Community/pub--airport-eddm-munich"), "EDDM");
    // Finding by code is exact in case.
    EXPECT_EQ(gf_findAirport("eddf"), nullptr);
}

// Answers each code from a table of stand distances and stand ids and records every code asked; an
// unknown code gets 100 NM and its id is left as it was.
struct StandQueryFake {
    std::map<std::string, std::pair<double, std::string>> stands;
    std::vector<std::string> asked;
    ClosestStandQuery query() {
        return [this](const std::string& code, const Lalo&, std::string& id) {
            asked.push_back(code);
            const auto found = stands.find(code);
            if (found == stands.end()) return 100.0;
            id = found->second.second;
            return found->second.first;
        };
    }
};

TEST_F(AirportsTest, ClosestAirportWithinFiveNm) {
    // With one degree taken as 60 NM, this lies just past the 5 NM limit.
    addAirport("AAAA", 5.0001 * nm, 0);
    EXPECT_EQ(gf_closestAirport(Lalo{0, 0}, {}), nullptr);
    // South of the point at 4.9999 NM, inside the limit.
    addAirport("BBBB", -4.9999 * nm, 0);
    const Airport* found = gf_closestAirport(Lalo{0, 0}, {});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, "BBBB");
}

TEST_F(AirportsTest, NeighbourIsThePreviousBestInCodeOrder) {
    // 3, 1 and 2 NM away in code order: BBBB is best and AAAA (not CCCC) its neighbour.
    addAirport("AAAA", 3 * nm, 0);
    addAirport("BBBB", 1 * nm, 0);
    addAirport("CCCC", -2 * nm, 0);
    StandQueryFake fake;
    // CCCC comes after the 1 NM best and is not closer, so it never becomes best or neighbour and
    // is never asked, although its stand is nearest.
    fake.stands = {{"BBBB", {0.3, "B1"}}, {"AAAA", {0.1, "A7"}}, {"CCCC", {0.01, "C1"}}};

    const Airport* found = gf_closestAirport(Lalo{0, 0}, fake.query());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->code, "AAAA");
    EXPECT_THAT(fake.asked, ::testing::UnorderedElementsAre("BBBB", "AAAA"));
    const std::string log = logText();
    EXPECT_THAT(log, HasSubstr("Airport BBBB is closest, neighbour is AAAA\n"));
    // 0.1 NM is logged as 185 meters (0.1 × 1852 = 185.2).
    EXPECT_THAT(log, HasSubstr("Airport BBBB is closest, but stand A7 at neighbouring airport AAAA is closer "
                               "at 185 meters ...\n"));
}

TEST_F(AirportsTest, NeighbourStandNotCloserKeepsTheBest) {
    addAirport("AAAA", 3 * nm, 0);
    addAirport("BBBB", 1 * nm, 0);
    StandQueryFake fake;
    // Equal stand distances keep the best, since the neighbour must be strictly closer.
    fake.stands = {{"BBBB", {0.2, "B1"}}, {"AAAA", {0.2, "A1"}}};
    EXPECT_EQ(gf_closestAirport(Lalo{0, 0}, fake.query())->code, "BBBB");

    // Without parking data both answers are 100 NM.
    EXPECT_EQ(gf_closestAirport(Lalo{0, 0}, {})->code, "BBBB");
}

TEST_F(AirportsTest, EqualDistancesKeepTheSmallerCodeWithoutNeighbour) {
    addAirport("AAAA", 2 * nm, 0);
    // Both lie 2 NM away; the later BBBB is not strictly closer, so AAAA stays best with no
    // neighbour and the stand query is never asked.
    addAirport("BBBB", -2 * nm, 0);
    StandQueryFake fake;
    EXPECT_EQ(gf_closestAirport(Lalo{0, 0}, fake.query())->code, "AAAA");
    EXPECT_TRUE(fake.asked.empty());
}

} // namespace
