/*
 * Checks how traffic datagrams are read: comma-separated records of 29 fields, built from one
 * accepted baseline, go either through TrafficReader::handle or straight to the pure
 * gf_readTrafficDatagram. Before each test the fixture points the reader at LSZH and opens the
 * adding stack. parse clears that stack, hands one datagram to the reader and takes back whatever
 * was queued. filter() rebuilds the filter from one reader context plus the global radius and
 * airborne-only settings, so a test that stores into those globals changes how the next datagram
 * is judged.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/outside_text.h"
#include "core/units.h"
#include "feed/traffic_datagram.h"
#include "feed_test_support.h"

namespace {

constexpr Lalo lszh{47.4581, 8.5481};

// A traffic datagram of 29 fields: an airborne A320 near Zurich, as RealTraffic sends it.
struct Datagram {
    // Indices as the tests use them: 1 hex id, 2/3 lat/lon, 4 altitude, 5 vertical speed, 7 track,
    // 8 ground speed, 9 callsign, 10 type, 11 registration, 12/13 origin/destination, 14
    // timestamp, 17 source, 20 TAS, 23 roll, 25 true heading, 28 category.
    std::array<std::string, 29> f{
        "RTTFC", "4921362", "47.5", "8.6", "12000",        "-800",  "0",     "275.4",     "250",   "SWR123",
        "A320",  "HB-JLT",  "ZRH",  "LHR", "1765370000.5", "adsb",  "LX123", "adsb_icao", "12100", "240",
        "280",   "0.5",     "0",    "2.5", "270",          "272.5", "-768",  "none",      "A3"};
    // at() throws std::out_of_range for an index past 28 instead of writing beyond the array;
    // returning *this lets several set calls chain on one temporary.
    Datagram& set(std::size_t i, std::string value) {
        f.at(i) = std::move(value);
        return *this;
    }
    // Joins with commas and no trailing comma, so an empty field shows as two adjacent commas,
    // e.g. "a","","b" gives "a,,b".
    std::string text() const {
        std::string s = f[0];
        for (std::size_t i = 1; i < f.size(); ++i)
            s += "," + f[i];
        return s;
    }
};

class TrafficDatagramTest : public FeedTest {
protected:
    // The open stack is what lets parse see a queued record; ClosedStackStillAdvancesTheFeedTime
    // closes it to check the feed time alone.
    void SetUp() override {
        FeedTest::SetUp();
        reader.setReferencePosition(lszh);
        gf_setAddingStackOpen(true);
    }

    // Parses one datagram; the record it queued, if any.
    std::optional<TrafficRecord> parse(const std::string& datagram) {
        // Clearing first keeps a record queued by an earlier call from being counted as this
        // datagram's.
        gf_clearAddingStack();
        reader.handle(datagram);
        std::vector<TrafficRecord> taken;
        // The callback is given the number waiting and returns it unchanged, asking for all of
        // them.
        gf_takeFromAddingStack(taken, [](std::size_t waiting) { return waiting; });
        if (taken.empty()) return std::nullopt;
        // A single datagram may queue at most one record; a second one would mean it was queued
        // twice.
        EXPECT_EQ(taken.size(), 1u);
        return std::move(taken.front());
    }

    // The filter the reader judges by now.
    TrafficFilter filter() const {
        // The context is read once, so every park airport field comes from the same snapshot; the
        // radius and airborne-only flag are read from their globals at this call.
        const TrafficFilterContext ctx = reader.filterContext();
        return TrafficFilter{ctx.reference,
                             trafficRadiusNm.load(),
                             ctx.parkAirportElevation,
                             ctx.parkAirportChosen,
                             ctx.parkAirportPosition,
                             ctx.parkAirportElevationFt,
                             AIRBORNE_ONLY.value.load()};
    }

    // A park airport at LSZH with the elevation of its airport file.
    void parkAtZurich(std::optional<double> fileElevation = 1416.0) {
        // With no argument the elevation is marked as coming from the airport file; nullopt keeps
        // 1416 ft but marks it as not from the file, i.e. {"LSZH", lszh, 1416.0, false}.
        reader.setParkAirport({"LSZH", lszh, fileElevation.value_or(1416.0), fileElevation.has_value()});
    }

    TrafficReader reader;
};

TEST_F(TrafficDatagramTest, AcceptedFlightIsQueuedWithItsFieldsAndDuePass) {
    // A fixed engine pass makes the due pass predictable: 1234 plus 3000 gives 4234.
    gf_feedHooks().enginePass = [] { return std::int64_t{1234}; };
    const auto r = parse(Datagram{}.text());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hexid, 4921362u);
    EXPECT_EQ(r->type, "A320");
    EXPECT_EQ(r->cs, "SWR123");
    EXPECT_EQ(r->reg, "HB-JLT");
    EXPECT_EQ(r->orig, "ZRH");
    EXPECT_EQ(r->dest, "LHR");
    EXPECT_TRUE(r->airl.empty());
    EXPECT_DOUBLE_EQ(r->pos.lat, 47.5);
    EXPECT_DOUBLE_EQ(r->pos.lon, 8.6);
    EXPECT_DOUBLE_EQ(r->pos.alt, 12000.0);
    EXPECT_DOUBLE_EQ(r->pos.gs, 250.0);
    EXPECT_DOUBLE_EQ(r->pos.track, 275.4);
    EXPECT_DOUBLE_EQ(r->pos.vs, -800.0);
    EXPECT_DOUBLE_EQ(r->pos.tas, 280.0);
    EXPECT_EQ(r->pos.duePass, 1234 + 3000);
    EXPECT_TRUE(r->pos.airborne);
    EXPECT_FALSE(r->pos.standing);
    EXPECT_TRUE(r->pos.hasTrueHeading);
    // 272.5 degrees comes back in radians; the roll of 2.5 degrees comes back as a bank of -2.5
    // degrees in radians, so its sign is flipped.
    ASSERT_TRUE(r->pos.trueHeading);
    EXPECT_NEAR(*r->pos.trueHeading, 272.5 * pi / 180.0, 1e-12);
    ASSERT_TRUE(r->pos.bank);
    EXPECT_NEAR(*r->pos.bank, -2.5 * pi / 180.0, 1e-12);
    EXPECT_DOUBLE_EQ(r->feedTime, 1765370000.5);
    // Accepting a datagram also moves the reader's feed clock to the datagram's timestamp.
    EXPECT_DOUBLE_EQ(reader.feedTimestamp.load(), 1765370000.5);
}

// Checks that accept, drop silently, or end the datagram with an error, read by the pure function.
TEST_F(TrafficDatagramTest, ChecksAndFilters) {
    const std::string tooLongCs(32, 'C');
    // The table shows the thresholds and rules kept: hex ids up to 10000 are dropped silently
    // while 10001 and 2^32-1 are kept, only leading digits are read, a leading letter, sign or
    // blank is an error, registrations of 13 characters are dropped while 12 are kept, and a
    // number with trailing text such as "250kt" still reads.
    const struct {
        const char* what;
        std::string datagram;
        TrafficDrop drop;
        std::string error; // the start of the error text (drop error)
    } cases[] = {
        {"vehicle", Datagram{}.set(10, "GRND VEH").text(), TrafficDrop::vehicle, ""},
        {"vehicle anywhere", Datagram{}.text() + ", VEHICLE", TrafficDrop::vehicle, ""},
        {"28 fields", Datagram{}.text().substr(0, Datagram{}.text().rfind(',')), TrafficDrop::tooFewFields,
         ""},
        {"hexid 10000", Datagram{}.set(1, "10000").text(), TrafficDrop::hexid, ""},
        {"hexid 10001", Datagram{}.set(1, "10001").text(), TrafficDrop::none, ""},
        {"hexid with letters after a digit", Datagram{}.set(1, "4b1812").text(), TrafficDrop::hexid,
         ""}, // reads as 4
        {"hexid starts with letter", Datagram{}.set(1, "a4b1812").text(), TrafficDrop::error,
         "hexid incorrecta4b1812"},
        {"hexid beyond 32 bits", Datagram{}.set(1, "4294967296").text(), TrafficDrop::error,
         "hexid incorrect4294967296"},
        {"hexid largest", Datagram{}.set(1, "4294967295").text(), TrafficDrop::none, ""},
        {"hexid with a sign", Datagram{}.set(1, "-4921362").text(), TrafficDrop::error,
         "hexid incorrect-4921362"},
        {"hexid after a blank", Datagram{}.set(1, " 4921362").text(), TrafficDrop::error,
         "hexid incorrect 4921362"},
        {"position near 0,0", Datagram{}.set(2, "0.00005").set(3, "0.00005").text(), TrafficDrop::error,
         "invalid lalo: 0.000050,0.000050"},
        {"latitude above 90", Datagram{}.set(2, "90.5").text(), TrafficDrop::error,
         "invalid lalo: 90.500000,8.600000"},
        {"latitude empty", Datagram{}.set(2, "").text(), TrafficDrop::error, "lat:"},
        {"out of range", Datagram{}.set(2, "48.5").text(), TrafficDrop::outOfRange, ""}, // about 63 nm north
        {"registration of 13", Datagram{}.set(11, "ABCDEFGHIJKLM").text(), TrafficDrop::registration, ""},
        {"registration of 12", Datagram{}.set(11, "ABCDEFGHIJKL").text(), TrafficDrop::none, ""},
        {"type ZZZZ", Datagram{}.set(10, "ZZZZ").text(), TrafficDrop::noType, ""},
        {"type ZZZZ without category", Datagram{}.set(10, "ZZZZ").set(28, "").text(), TrafficDrop::noType,
         ""},
        {"type null", Datagram{}.set(10, "null").text(), TrafficDrop::noType, ""},
        {"type 0", Datagram{}.set(10, "0").text(), TrafficDrop::noType, ""},
        {"glider with category", Datagram{}.set(10, "GLID").set(28, "A1").text(), TrafficDrop::notAnAircraft,
         ""},
        {"glider without category", Datagram{}.set(10, "GLID").set(28, "").text(), TrafficDrop::none, ""},
        {"glider with null category", Datagram{}.set(10, "GLID").set(28, "null").text(), TrafficDrop::none,
         ""},
        {"category B1", Datagram{}.set(28, "B1").text(), TrafficDrop::category, ""},
        {"category C2", Datagram{}.set(28, "C2").text(), TrafficDrop::category, ""},
        {"heading 400", Datagram{}.set(25, "400").text(), TrafficDrop::error, "trueheading: 400.00"},
        {"heading 400 not read without adsb_icao", Datagram{}.set(17, "mlat").set(25, "400").text(),
         TrafficDrop::none, ""},
        {"callsign placeholder", Datagram{}.set(9, "ERARMTR1").text(), TrafficDrop::callsign, ""},
        {"callsign 00000000", Datagram{}.set(9, "00000000").text(), TrafficDrop::callsign, ""},
        {"callsign with @ and no registration", Datagram{}.set(9, "AB@C").set(11, "null").text(),
         TrafficDrop::noIdentity, ""},
        {"no callsign, registration only", Datagram{}.set(9, "null").text(), TrafficDrop::none, ""},
        {"altitude text", Datagram{}.set(4, "high").text(), TrafficDrop::error,
         "altitude high incorrect, from: "},
        {"track text", Datagram{}.set(7, "north").text(), TrafficDrop::error, "track incorrect north"},
        {"speed text", Datagram{}.set(8, "fast").text(), TrafficDrop::error, "gs:fast"},
        {"TAS text", Datagram{}.set(20, "x").text(), TrafficDrop::error, "TAS incorrectx"},
        {"number with unit", Datagram{}.set(8, "250kt").text(), TrafficDrop::none, ""},
        {"number with a plus sign", Datagram{}.set(8, "+250").text(), TrafficDrop::error, "gs:+250"},
        {"number after a blank", Datagram{}.set(2, " 47.5").text(), TrafficDrop::error, "lat: 47.5"},
        // Values that are no finite number never reach the queue.
        {"latitude nan", Datagram{}.set(2, "nan").text(), TrafficDrop::error, "lat:nan"},
        {"longitude inf", Datagram{}.set(3, "inf").text(), TrafficDrop::error, "lon:inf"},
        {"timestamp infinity", Datagram{}.set(14, "infinity").text(), TrafficDrop::error,
         "timestamp:infinity"},
        {"altitude INF", Datagram{}.set(4, "INF").text(), TrafficDrop::error,
         "altitude INF incorrect, from: "},
        {"vertical speed -inf", Datagram{}.set(5, "-inf").text(), TrafficDrop::error, "vs:-inf"},
        {"track NaN", Datagram{}.set(7, "NaN").text(), TrafficDrop::error, "track incorrect NaN"},
        {"ground speed nan", Datagram{}.set(8, "nan").text(), TrafficDrop::error, "gs:nan"},
        {"TAS inf", Datagram{}.set(20, "inf").text(), TrafficDrop::error, "TAS incorrectinf"},
        {"roll nan", Datagram{}.set(23, "nan").text(), TrafficDrop::error, "roll:nan"},
        {"true heading nan", Datagram{}.set(25, "nan").text(), TrafficDrop::error, "trueheading:nan"},
        {"number overflow", Datagram{}.set(5, "1e999").text(), TrafficDrop::error, "vs:1e999"},
        // The simulator's ATC id holds 31 characters.
        {"callsign of 32", Datagram{}.set(9, tooLongCs).text(), TrafficDrop::callsign, ""},
        {"callsign of 31", Datagram{}.set(9, tooLongCs.substr(1)).text(), TrafficDrop::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case goes to the pure function with a filter built fresh from the fixture's state,
        // so no reader state between cases affects the result.
        const TrafficDatagramResult r = gf_readTrafficDatagram(c.datagram, filter());
        EXPECT_EQ(r.drop, c.drop);
        // The traffic clock never takes inf or nan.
        EXPECT_TRUE(!r.feedTime || std::isfinite(*r.feedTime));
        if (c.error.empty()) {
            EXPECT_EQ(r.error, "");
        } else {
            // rfind with position 0 matches only at the start, so this checks that the error
            // begins with the expected text.
            EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
        }
        if (r.drop != TrafficDrop::none) {
            // A dropped result carries a default record, so no field of a dropped flight can leak
            // out.
            EXPECT_EQ(r.record.hexid, 0u); // nothing of a dropped flight is handed on
            EXPECT_TRUE(r.record.type.empty());
        }
    }
}

// The reader queues what the pure function accepts and logs its errors, each as one line.
TEST_F(TrafficDatagramTest, ReaderQueuesAcceptedFlightsAndLogsErrors) {
    EXPECT_TRUE(parse(Datagram{}.text()));
    // An accepted datagram writes no exception line to the log.
    EXPECT_EQ(logText().find("processLineSub"), std::string::npos);
    EXPECT_FALSE(parse(Datagram{}.set(8, "fast").text()));
    // A hex id of 10000 is a silent drop: nothing is queued and nothing is logged.
    EXPECT_FALSE(parse(Datagram{}.set(1, "10000").text())); // silent
    EXPECT_NE(logText().find("\nexception in processLineSub: gs:fast\n"), std::string::npos);
    // Searching past the logged gs:fast finds no further exception line, which proves the silent
    // drop logged nothing.
    EXPECT_EQ(logText().find("exception in processLineSub: ", logText().find("gs:fast")), std::string::npos);
}

// A field of kilobytes that cannot be read: the error quotes no more of it (or of the datagram) than the
// log takes, and the log line is still the usual cut one.
TEST_F(TrafficDatagramTest, AnErrorQuotesOnlyTheStartOfAHugeField) {
    // The leading "x" makes the field unreadable as a number, whichever numeric field it is put
    // in.
    const std::string huge = "x" + std::string(15000, '7');
    const struct {
        const char* what;
        std::size_t field;
        const char* start;
    } cases[] = {
        {"altitude", 4, "altitude x777"}, {"track", 7, "track incorrect x777"},  {"speed", 8, "gs:x777"},
        {"TAS", 20, "TAS incorrectx777"}, {"address", 1, "hexid incorrectx777"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string datagram = Datagram{}.set(c.field, huge).text();
        const TrafficDatagramResult r = gf_readTrafficDatagram(datagram, filter());
        ASSERT_EQ(r.drop, TrafficDrop::error);
        EXPECT_EQ(r.error.rfind(c.start, 0), 0u) << r.error.substr(0, 60);
        // The quoted field is cut, so even a 15001-byte field keeps the error within three times
        // outsideTextLimit.
        EXPECT_LE(r.error.size(), 3 * outsideTextLimit) << "the error holds " << r.error.size() << " bytes";
    }
    // Through the reader, the same huge field still gives one log line that starts with the cut
    // quote.
    EXPECT_FALSE(parse(Datagram{}.set(8, huge).text()));
    EXPECT_NE(logText().find("\nexception in processLineSub: gs:x777"), std::string::npos);
}

TEST_F(TrafficDatagramTest, PositionJustOffZeroIsValid) {
    // A reference at 0,0 keeps the datagram in range; 0.0002,0 is then accepted, while
    // 0.00005,0.00005 is rejected as an invalid position in ChecksAndFilters.
    reader.setReferencePosition({0.0, 0.0});
    const auto r = parse(Datagram{}.set(2, "0.0002").set(3, "0").text());
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->pos.lat, 0.0002);
}

TEST_F(TrafficDatagramTest, RangeFollowsTheRadius) {
    // At 100 nm the datagram about 63 nm north is kept; at 2 nm even the baseline, about 3.3 nm
    // away, is dropped.
    trafficRadiusNm.store(100.0);
    EXPECT_TRUE(parse(Datagram{}.set(2, "48.5").text()));
    trafficRadiusNm.store(2.0);
    EXPECT_FALSE(parse(Datagram{}.text()));
}

TEST_F(TrafficDatagramTest, TextFields) {
    // "SW@123" empties the callsign, and with no registration either the flight has no identity
    // and is dropped.
    const auto r = parse(Datagram{}.set(11, "null").set(9, "SW@123").set(10, "B38M").text());
    EXPECT_FALSE(r); // no registration and the callsign emptied

    const auto kept = parse(Datagram{}.set(9, "SW@123").text());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->cs, "");
    EXPECT_EQ(kept->reg, "HB-JLT");

    // Airport codes go into flight plans: up to four letters and digits.
    const struct {
        const char* field;
        const char* code;
    } codes[] = {{"LSZH", "LSZH"}, {"ZRH", "ZRH"}, {"null", ""}, {"", ""},
                 {"LSZH1", ""},    {"L<Z", ""},    {"Z\"H", ""}, {"K1G4", "K1G4"}};
    for (const auto& c : codes) {
        const auto rec = parse(Datagram{}.set(12, c.field).set(13, c.field).text());
        ASSERT_TRUE(rec) << c.field;
        EXPECT_EQ(rec->orig, c.code) << c.field;
        EXPECT_EQ(rec->dest, c.code) << c.field;
    }
}

// The simulator marks static aircraft with a "*" at the end of their ATC id: a live flight never keeps
// one, and a callsign of stars alone is none.
TEST_F(TrafficDatagramTest, CallsignRule) {
    // 31 characters, the longest callsign accepted.
    const std::string longest(31, 'C');
    const struct {
        const char* field;
        // An empty optional means gf_trafficCallsign rejects the field and the datagram is dropped
        // as TrafficDrop::callsign; an empty string means the callsign is only emptied.
        std::optional<std::string> callsign; // empty: the flight is dropped
    } cases[] = {
        {"SWR123", "SWR123"}, {"SWR123*", "SWR123"}, {"SWR1**", "SWR1"}, {"*", ""},        {"***", ""},
        {"AB*C", "AB*C"},     {"null", ""},          {"AB@C*", ""},      {"ERARMTR1", {}}, {"ERARMTR1*", {}},
        {"AIRPORT1", {}},     {"00000000", {}},      {"", ""},           {"C*", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        const auto cs = gf_trafficCallsign(c.field);
        ASSERT_EQ(cs.has_value(), c.callsign.has_value());
        if (cs) {
            EXPECT_EQ(*cs, *c.callsign);
        }
        const auto r = gf_readTrafficDatagram(Datagram{}.set(9, c.field).text(), filter());
        // The pure function agrees with gf_trafficCallsign: rejected fields drop the flight, and
        // any accepted one is kept with the stripped callsign.
        EXPECT_EQ(r.drop, c.callsign ? TrafficDrop::none : TrafficDrop::callsign);
        if (c.callsign) {
            EXPECT_EQ(r.record.cs, *c.callsign);
        }
    }
    // Trailing stars are stripped before the length check: 31 C's plus "*" is accepted, but 32 C's
    // plus "*" is rejected.
    EXPECT_EQ(gf_trafficCallsign(longest + "*"), std::optional<std::string_view>(longest));
    EXPECT_FALSE(gf_trafficCallsign(longest + "C*"));
    // Stars alone and no registration leave the flight without identity.
    EXPECT_EQ(gf_readTrafficDatagram(Datagram{}.set(9, "**").set(11, "null").text(), filter()).drop,
              TrafficDrop::noIdentity);
}

TEST_F(TrafficDatagramTest, GroundRule) {
    // 3/60 degree of latitude is 3 nm north, inside the 5 nm ground limit shown in
    // GroundFlightsOnlyNearTheParkAirport.
    const Lalo threeNmNorth{lszh.lat + 3.0 / 60.0, lszh.lon};
    const struct {
        const char* what;
        // An expected altitude of 0 means the flight is kept as a ground record. The 1000 ft park
        // airport cases show how the limit falls: at 50 ft above the field 70 kn is ground and 100
        // kn is airborne; at 100 ft above, 40 kn is ground and 50 kn is airborne; 20000 ft at 30
        // kn is ground and at 36 kn is airborne.
        std::optional<double> fileElevation; // empty: no park airport chosen at all
        double alt;
        double gs;
        std::optional<double> expectedAlt; // empty: dropped
    } cases[] = {
        {"no park airport, fast", std::nullopt, 30, 100, 30},
        {"no park airport, slow: ground, dropped", std::nullopt, 30, 30, std::nullopt},
        {"below the reference", std::nullopt, -50, 200, std::nullopt},
        {"1050 ft at 70 kn", 1000.0, 1050, 70, 0},
        {"1050 ft at 100 kn", 1000.0, 1050, 100, 1050},
        {"1100 ft at 40 kn", 1000.0, 1100, 40, 0},
        {"1100 ft at 50 kn", 1000.0, 1100, 50, 1100},
        {"1042 ft at 120 kn", 1000.0, 1042, 120, 0},
        {"at the reference", 1000.0, 1000, 250, 0},
        {"20000 ft at 30 kn", 1000.0, 20000, 30, 0},
        {"20000 ft at 36 kn", 1000.0, 20000, 36, 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fileElevation) {
            reader.setParkAirport({"LSZH", lszh, *c.fileElevation, true});
        } else {
            reader.setParkAirport({});
        }
        // fmt's "{}" writes the shortest text that reads back as the same double, so the datagram
        // holds exactly the case's values.
        const auto r = parse(Datagram{}
                                 .set(2, fmt::format("{}", threeNmNorth.lat))
                                 .set(3, fmt::format("{}", threeNmNorth.lon))
                                 .set(4, fmt::format("{}", c.alt))
                                 .set(8, fmt::format("{}", c.gs))
                                 .text());
        ASSERT_EQ(r.has_value(), c.expectedAlt.has_value());
        if (r) {
            EXPECT_DOUBLE_EQ(r->pos.alt, *c.expectedAlt);
            // The record counts as airborne only when its altitude is above zero.
            EXPECT_EQ(r->pos.airborne, *c.expectedAlt > 0);
        }
    }
}

TEST_F(TrafficDatagramTest, GroundFlightsOnlyNearTheParkAirport) {
    parkAtZurich();
    // The ground limit around the park airport falls between 4.99 and 5.01 nm north.
    for (const auto& [nm, kept] : {std::pair{4.99, true}, std::pair{5.01, false}}) {
        // The roll of a flight on the ground is not read.
        const auto r = parse(Datagram{}
                                 .set(2, fmt::format("{}", lszh.lat + nm / 60.0))
                                 .set(3, "8.5481")
                                 .set(4, "0")
                                 .set(23, "junk")
                                 .text());
        EXPECT_EQ(r.has_value(), kept) << nm;
        if (r) {
            EXPECT_FALSE(r->pos.airborne);
            EXPECT_FALSE(r->pos.bank);
        }
    }
}

TEST_F(TrafficDatagramTest, AirborneOnly) {
    // Without a park airport, 300 ft is dropped and 301 ft kept; with one at 1416 ft, 1700 ft (284
    // ft above) is dropped and 1750 ft (334 ft above) kept.
    AIRBORNE_ONLY.value.store(true);
    EXPECT_FALSE(parse(Datagram{}.set(4, "300").text()));
    EXPECT_TRUE(parse(Datagram{}.set(4, "301").text()));
    parkAtZurich(std::nullopt);
    EXPECT_FALSE(parse(Datagram{}.set(4, "1700").text())); // 284 ft above LSZH
    EXPECT_TRUE(parse(Datagram{}.set(4, "1750").text()));
}

TEST_F(TrafficDatagramTest, TrueAirspeedWhenNotGiven) {
    parkAtZurich();
    const struct {
        const char* alt;
        double tas;
    } cases[] = {{"0", 180},    {"2000", 180},  {"2000.5", 220}, {"5000", 220},
                 {"9000", 250}, {"20000", 350}, {"20001", 430},  {"45000", 430}};
    for (const auto& c : cases) {
        // Latitude 47.46 keeps the flight within 5 nm of the park airport, so even the altitude-0
        // case is kept.
        const auto r = parse(Datagram{}.set(2, "47.46").set(4, c.alt).set(20, "-1").text());
        ASSERT_TRUE(r) << c.alt;
        EXPECT_DOUBLE_EQ(r->pos.tas, c.tas) << c.alt;
    }
}

TEST_F(TrafficDatagramTest, RollBecomesBank) {
    const auto five = parse(Datagram{}.set(23, "5").text());
    ASSERT_TRUE(five && five->pos.bank);
    // A roll of 5 degrees gives -5 degrees in radians, -0.0872664626; a roll of 0 or -1 gives no
    // bank at all.
    EXPECT_NEAR(*five->pos.bank, -0.0872664626, 1e-10);
    for (const char* none : {"0", "-1"}) {
        const auto r = parse(Datagram{}.set(23, none).text());
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->pos.bank) << none;
    }
}

TEST_F(TrafficDatagramTest, TrueHeadingAndTrack) {
    // A true heading of 0 is stored as 2π, and an empty track then reads as 360.
    const auto zero = parse(Datagram{}.set(25, "0").set(7, "").text());
    ASSERT_TRUE(zero && zero->pos.trueHeading);
    EXPECT_DOUBLE_EQ(*zero->pos.trueHeading, 2 * pi);
    EXPECT_DOUBLE_EQ(zero->pos.track, 360.0);

    // With a true heading of 90 and a track of 0, the track becomes 90.
    const auto track0 = parse(Datagram{}.set(25, "90").set(7, "0").text());
    ASSERT_TRUE(track0);
    EXPECT_NEAR(track0->pos.track, 90.0, 1e-12);

    const auto negative = parse(Datagram{}.set(25, "-5").text());
    ASSERT_TRUE(negative);
    EXPECT_FALSE(negative->pos.trueHeading);
    EXPECT_FALSE(negative->pos.hasTrueHeading);

    // For any source other than adsb_icao the true heading is not read, so "junk" passes and the
    // empty track stays 0.
    const auto otherSource = parse(Datagram{}.set(17, "mode_s").set(25, "junk").set(7, "").text());
    ASSERT_TRUE(otherSource);
    EXPECT_FALSE(otherSource->pos.trueHeading);
    EXPECT_DOUBLE_EQ(otherSource->pos.track, 0.0);
}

TEST_F(TrafficDatagramTest, ClosedStackStillAdvancesTheFeedTime) {
    gf_setAddingStackOpen(false);
    // With the stack closed nothing is queued, yet the feed time still moves to the datagram's
    // timestamp.
    EXPECT_FALSE(parse(Datagram{}.set(14, "1765370099").text()));
    EXPECT_DOUBLE_EQ(reader.feedTimestamp.load(), 1765370099.0);
    // A later drop leaves the feed time advanced as well.
    EXPECT_FALSE(parse(Datagram{}.set(14, "1765370100").set(1, "5").text()));
    EXPECT_DOUBLE_EQ(reader.feedTimestamp.load(), 1765370100.0);
}

TEST_F(TrafficDatagramTest, CallsignsAreCollectedOnlyWhileAsked) {
    // Sent before collecting starts, so EDW12 must not appear in the set.
    parse(Datagram{}.set(9, "EDW12").text());
    reader.startCollectingCallsigns();
    for (const char* cs : {"SWR1", "null", "AB@C", "DLH4AB", "EZY9*", "**", "ERARMTR1"})
        parse(Datagram{}.set(9, cs).text());
    parse(Datagram{}.set(9, "EZS99").set(10, "ZZZZ").text()); // collected before the type drops it
    // Stars are stripped before collecting (EZY9), and null, AB@C, ** and ERARMTR1 give no
    // callsign to collect.
    EXPECT_EQ(reader.takeCollectedCallsigns(),
              (std::unordered_set<std::string>{"SWR1", "DLH4AB", "EZY9", "EZS99"}));
    // Taking the set also ends collecting, so AUA7 afterwards is not kept.
    EXPECT_FALSE(reader.collectingCallsigns());
    parse(Datagram{}.set(9, "AUA7").text());
    EXPECT_TRUE(reader.takeCollectedCallsigns().empty());
}

// The filter's context changes on other threads while datagrams are judged: each datagram sees one
// whole state, either before or after a change.
TEST_F(TrafficDatagramTest, ContextChangesAreSeenWhole) {
    const std::string codeA = "LSZH-airport-with-a-long-name-A";
    const std::string codeB = "LSGG-airport-with-a-long-name-B";
    std::atomic<bool> done{false};
    // The writer alternates between two park airports with distinct elevations, so an elevation
    // identifies the position that must be read along with it.
    std::thread writer([&] {
        for (int i = 0; !done.load(); ++i) {
            if (i % 2 == 0) {
                reader.setParkAirport({codeA, lszh, 1416.0, false});
            } else {
                reader.setParkAirport({codeB, {46.2381, 6.1090}, 1411.0, false});
            }
            trafficRadiusNm.store(i % 2 == 0 ? 40.0 : 60.0);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        const auto ctx = reader.filterContext();
        // A torn read would pair one airport's elevation with the other's latitude.
        if (ctx.parkAirportElevationFt == 1416.0) {
            ASSERT_DOUBLE_EQ(ctx.parkAirportPosition.lat, lszh.lat);
        } else if (ctx.parkAirportElevationFt == 1411.0) {
            ASSERT_DOUBLE_EQ(ctx.parkAirportPosition.lat, 46.2381);
        }
        const std::string code = reader.parkAirport().code;
        ASSERT_TRUE(code.empty() || code == codeA || code == codeB);
        // Datagrams are judged while the writer runs, so handle also reads the context during the
        // changes.
        reader.handle(Datagram{}.text());
    }
    done.store(true);
    writer.join();
}

} // namespace
