// The indexed airport look-ups against the plain scans they replace, over random tables, positions and paths.
#include "core/units.h"
#include "refdata_fixture.h"

#include "refdata/airports.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- the plain scans
// ----------------------------------------------------------------------------------------

struct Closest {
    // The airport the scan ends with: the first one, in table order, at the smallest distance of
    // at most 5 NM; null when none lies that close.
    const Airport* best = nullptr;
    // The best that was in place when the final best replaced it, which need not be the
    // second-nearest airport: with airports 3, 1 and 2 NM away in table order it is the 3 NM one.
    const Airport* neighbour = nullptr;
};

// Walks the records in table order, which fillTable sorts by code. The strict comparison keeps the
// earlier airport on equal distances without naming a neighbour, and a NaN distance fails both
// tests and is skipped.
Closest linearClosest(const Lalo& position) {
    Closest c;
    // Any start above 5 works, since only distances up to 5 NM get past the test below.
    double best = 100.0;
    for (const Airport& airport : airportTable.records) {
        const double distance = gf_distanceNm(position, Lalo{airport.lat, airport.lon});
        if (distance <= 5.0 && distance < best) {
            best = distance;
            if (c.best != nullptr) c.neighbour = c.best;
            c.best = &airport;
        }
    }
    return c;
}

// Returns the first code, in table order and in its stored case, whose folded form occurs between
// two hyphens in the folded path; empty when none does.
std::string linearCodeInPath(const std::string& path) {
    std::string text = path;
    std::transform(text.begin(), text.end(), text.begin(), gf_foldAsciiLetter);
    for (const Airport& airport : airportTable.records) {
        // An empty code would make the pattern "--" and match any path holding a double hyphen.
        if (airport.code.empty()) continue;
        std::string pattern = "-";
        for (const char c : airport.code)
            pattern += gf_foldAsciiLetter(c);
        pattern += '-';
        if (text.find(pattern) != std::string::npos) return airport.code;
    }
    return {};
}

// ---- random tables
// -----------------------------------------------------------------------------------------

class AirportIndexTest : public RefdataTest {
protected:
    // A fixed seed makes every run draw the same tables, positions and paths, so a failure
    // repeats.
    std::mt19937 rng{20261210};

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }
    // Draws from 0 to n - 1 inclusive, so n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::string randomCode() {
        // Lower-case letters and digits are mixed in so that the folding on both sides of the
        // comparison is exercised.
        static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdez0123456789";
        std::string code;
        const int length = 1 + pick(5);
        for (int i = 0; i < length; ++i)
            code += letters[static_cast<std::size_t>(pick(static_cast<int>(letters.size())))];
        // About one code in 40 gets a hyphen before one of its characters, never at the end, so
        // patterns with inner hyphens are compared too.
        if (pick(40) == 0) code.insert(static_cast<std::size_t>(pick(static_cast<int>(code.size()))), "-");
        return code;
    }

    // Airports in clusters (so that several lie within 5 NM of one point), around the poles and the date
    // line, with duplicate codes, codes that differ only in case, codes with hyphens, no code, and a few
    // positions no grid holds.
    void fillTable(int count) {
        // Forty random centres away from the poles, then two near the poles and two on either side
        // of the date line.
        std::vector<Lalo> centres;
        for (int i = 0; i < 40; ++i)
            centres.push_back(Lalo{uniform(-70, 70), uniform(-180, 180)});
        centres.push_back(Lalo{89.98, 10});
        centres.push_back(Lalo{-89.95, -100});
        centres.push_back(Lalo{12, 179.99});
        centres.push_back(Lalo{-30, -179.99});
        for (int i = 0; i < count; ++i) {
            Airport a;
            // Out of 100: 0-2 copy an earlier code, 3-5 copy one with its case swapped, 6 leaves
            // the code empty and the rest draw one; for the position, 99 gets an invalid latitude,
            // 0-79 a clustered one and 80-98 one anywhere.
            const int kind = pick(100);
            if (kind < 3 && !airportTable.records.empty()) {
                // pick(i) chooses among the records added so far; the emptiness test keeps i at
                // least 1.
                a.code = airportTable.records[static_cast<std::size_t>(pick(i))].code; // duplicate
            } else if (kind < 6 && !airportTable.records.empty()) {
                a.code = airportTable.records[static_cast<std::size_t>(pick(i))].code;
                for (char& c : a.code)
                    c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                                      : std::tolower(c));
            } else if (kind < 7) {
                a.code = "";
            } else {
                a.code = randomCode();
            }
            if (kind == 99) {
                // Half get a latitude beyond the pole, half NaN.
                a.lat = pick(2) == 0 ? 95.0 : std::nan("");
                a.lon = uniform(-180, 180);
            } else if (kind < 80) {
                const Lalo& c = centres[static_cast<std::size_t>(pick(static_cast<int>(centres.size())))];
                // Within 0.3 degrees of a centre, so airports crowd together; the latitude is
                // clamped at the poles but the longitude may pass 180.
                a.lat = std::clamp(c.lat + uniform(-0.3, 0.3), -90.0, 90.0);
                // One clustered airport in 20 is moved by a full turn, the same place under a
                // longitude above 180.
                a.lon = c.lon + uniform(-0.3, 0.3) + (pick(20) == 0 ? 360.0 : 0.0);
            } else {
                a.lat = uniform(-90, 90);
                a.lon = uniform(-180, 180);
            }
            airportTable.records.push_back(a);
            airportTable.codes.insert(a.code);
        }
        // Both the scan and the look-ups follow this code order, on which the choice among equals
        // and the neighbour depend; the index is built after the sort, from the table in its final
        // order.
        std::sort(airportTable.records.begin(), airportTable.records.end(),
                  [](const Airport& x, const Airport& y) { return x.code < y.code; });
        gf_indexAirports();
    }

    // A point near an airport, often just inside the 5 NM limit, or anywhere.
    Lalo randomPosition() {
        const int kind = pick(10);
        if (kind < 7) {
            const Airport& a =
                airportTable
                    .records[static_cast<std::size_t>(pick(static_cast<int>(airportTable.records.size())))];
            // An airport with an invalid latitude is asked about at its own position, since no
            // point can be derived from it.
            if (!std::isfinite(a.lat) || std::abs(a.lat) > 90) return Lalo{a.lat, a.lon};
            // Kinds 0-2 land 4.97 to 5 NM away, on the edge; kinds 3-6 land 0 to 6 NM away, on
            // both sides of the limit. The distance is passed in feet.
            const double distanceFeet = (kind < 3 ? uniform(4.97, 5.0) : uniform(0, 6)) * feetPerNm;
            // The bearing is drawn over a full turn, 0 to 2π.
            return gf_destinationPoint(Lalo{a.lat, a.lon}, uniform(0, 6.283185307179586), distanceFeet);
        }
        // Near the north pole, where the longitudes crowd together.
        if (kind == 7) return Lalo{uniform(89.9, 90), uniform(-180, 180)};
        // Anywhere, with longitudes up to 20 degrees outside ±180.
        return Lalo{uniform(-90, 90), uniform(-200, 200)};
    }

    std::string randomPath() {
        static const std::vector<std::string> words{"community", "scenery", "airport",
                                                    "pub",       "global",  "x.bgl"};
        // The hyphen is listed twice so that it is drawn most often; the other separators and the
        // double hyphen give paths where a code is not bounded by single hyphens.
        static const std::vector<std::string> separators{"-", "-", "-", "/", "_", "--", " "};
        std::string path;
        const int parts = 1 + pick(8);
        for (int i = 0; i < parts; ++i) {
            // Half the parts are table codes with some letters lowered, the rest plain words; each
            // part is followed by a separator, so a code in the last part can still be bounded.
            if (pick(2) == 0) {
                std::string code = airportTable
                                       .records[static_cast<std::size_t>(
                                           pick(static_cast<int>(airportTable.records.size())))]
                                       .code;
                for (char& c : code)
                    if (pick(2) == 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                path += code;
            } else {
                path += words[static_cast<std::size_t>(pick(static_cast<int>(words.size())))];
            }
            path += separators[static_cast<std::size_t>(pick(static_cast<int>(separators.size())))];
        }
        return path;
    }
};

TEST_F(AirportIndexTest, ClosestAirportMatchesThePlainScan) {
    fillTable(2000);
    // The stand query decides between best and neighbour by code, so that both outcomes occur.
    std::vector<std::string> asked;
    // Gives each code a fixed stand distance from 0.00 to 0.99 NM taken from its hash, so the
    // choice between best and neighbour goes either way across codes.
    const ClosestStandQuery query = [&](const std::string& code, const Lalo&, std::string& id) {
        asked.push_back(code);
        id = "S1";
        return static_cast<double>(Fnv1aHash{}(code) % 100) / 100.0;
    };
    int found = 0, withNeighbour = 0;
    for (int i = 0; i < 8000; ++i) {
        const Lalo position = randomPosition();
        const Closest expected = linearClosest(position);
        asked.clear();
        const Airport* got = gf_closestAirport(position, query);
        // With no airport within 5 NM the look-up must return null.
        if (expected.best == nullptr) {
            ASSERT_EQ(got, nullptr) << position.lat << "," << position.lon;
            continue;
        }
        ++found;
        // With no neighbour the best is returned without asking the stand query.
        if (expected.neighbour == nullptr) {
            ASSERT_EQ(got, expected.best) << position.lat << "," << position.lon;
            ASSERT_TRUE(asked.empty());
            continue;
        }
        ++withNeighbour;
        // With a neighbour the query is asked for the best and then the neighbour, and the best is
        // kept unless the neighbour's stand is strictly closer: hashes ending in 30 and 10 give
        // 0.30 and 0.10, and the neighbour wins; equal values keep the best.
        ASSERT_EQ(asked, (std::vector<std::string>{expected.best->code, expected.neighbour->code}))
            << position.lat << "," << position.lon;
        const double bestNm = static_cast<double>(Fnv1aHash{}(expected.best->code) % 100) / 100.0;
        const double neighbourNm = static_cast<double>(Fnv1aHash{}(expected.neighbour->code) % 100) / 100.0;
        ASSERT_EQ(got, neighbourNm >= bestNm ? expected.best : expected.neighbour);
    }
    // The table makes every case common enough to count.
    EXPECT_GT(found, 2000) << found;
    EXPECT_GT(withNeighbour, 500) << withNeighbour;
}

TEST_F(AirportIndexTest, CodeInPathMatchesThePlainScan) {
    fillTable(2000);
    int found = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string path = randomPath();
        const std::string expected = linearCodeInPath(path);
        ASSERT_EQ(gf_airportCodeInPath(path), expected) << path;
        found += expected.empty() ? 0 : 1;
    }
    EXPECT_GT(found, 5000);
}

TEST_F(AirportIndexTest, LookUpsFollowTheTableWhenItChanges) {
    airportTable.records.push_back(Airport{"LSZH", "ZRH", 47.4647, 8.5492, 1416, 0});
    gf_indexAirports();
    EXPECT_EQ(gf_airportCodeInPath("a-lszh-b"), "LSZH");
    EXPECT_EQ(gf_closestAirport(Lalo{47.46, 8.55}, {})->code, "LSZH");
    // A table filled further by hand is indexed anew before the next look-up.
    airportTable.records.push_back(Airport{"LSZB", "BRN", 46.9141, 7.4971, 1674, 0});
    EXPECT_EQ(gf_airportCodeInPath("a-lszb-b"), "LSZB");
    EXPECT_EQ(gf_closestAirport(Lalo{46.91, 7.50}, {})->code, "LSZB");
    // A NaN latitude lies within 5 NM of nothing, so no airport is returned.
    EXPECT_EQ(gf_closestAirport(Lalo{std::nan(""), 7.50}, {}), nullptr);
}

} // namespace
