/*
 * Checks the bundled demo replay, tools/rtfeed/replays/demo.txt, against the feed in two ways. The
 * fixture test passes each line through a TrafficReader or QnhReader, as the running feed would,
 * and takes every resulting record off the adding stack. The plain test parses each traffic line
 * with gf_readTrafficDatagram and a TrafficFilter, groups the records by hexid, and checks each
 * flight for the situations the scenario is meant to contain. Both tests read line kind 'Q' as a
 * QNH message and every other kind as traffic.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "feed/traffic_datagram.h"
#include "feed_test_support.h"
#include "tests/support/build_paths.h"
#include "tools/rtfeed/rtfeed.h"

namespace {

// The fixture supplies the temporary folder, the log that logText reads and the reset of feed
// globals around the test.
class DemoReplayTest : public FeedTest {};

// The replay that ./run.sh plays: every traffic line is accepted as a flight around Zurich and every
// QNH line publishes its value.
TEST_F(DemoReplayTest, EveryLineOfTheBundledReplayParses) {
    const auto lines = rtfeed::loadReplay(std::filesystem::path(testing_support::sourceFolder()) /
                                          "tools/rtfeed/replays/demo.txt");
    ASSERT_FALSE(lines.empty());
    // The replay time `at` is in seconds, so the last line comes after nearly three minutes.
    EXPECT_GE(lines.back().at, 170.0);

    const Lalo lszh{47.4581, 8.5481};
    TrafficReader traffic;
    traffic.setReferencePosition(lszh);
    // The park airport is given an elevation of 1416 ft and marked as chosen.
    traffic.setParkAirport({"LSZH", lszh, 1416.0, true});
    QnhReader qnh;
    // Handled traffic lines are pushed onto the adding stack only while it is open, and only then
    // can gf_takeFromAddingStack return them.
    gf_setAddingStackOpen(true);

    std::set<std::string> airborne;
    std::set<std::string> onGround;
    double lastFeedTime = 0.0;
    for (const auto& line : lines) {
        SCOPED_TRACE(line.payload);
        if (line.kind == 'Q') {
            // Both the published QNH and the reader's last value are zeroed first, so the range
            // check below proves that this line set the value and not an earlier one.
            currentQnh.store(0);
            qnh.lastQnh.store(0);
            qnh.handle(line.payload);
            EXPECT_GE(currentQnh.load(), 1010);
            EXPECT_LE(currentQnh.load(), 1025);
            continue;
        }
        traffic.handle(line.payload);
        std::vector<TrafficRecord> taken;
        // The lambda returns the waiting count unchanged, so every queued record is taken; each
        // traffic line must give exactly one.
        gf_takeFromAddingStack(taken, [](std::size_t waiting) { return waiting; });
        ASSERT_EQ(taken.size(), 1u);
        const TrafficRecord& r = taken.front();
        EXPECT_FALSE(r.type.empty());
        EXPECT_FALSE(r.cs.empty());
        // Feed times must never decrease across the whole replay, whatever the flight.
        EXPECT_GE(r.feedTime, lastFeedTime);
        lastFeedTime = r.feedTime;
        (r.pos.airborne ? airborne : onGround).insert(r.cs);
    }
    // A line that fails to parse would be logged with "exception", so any such text fails the
    // test.
    EXPECT_EQ(logText().find("exception"), std::string::npos);
    // Callsigns are counted per phase, so a flight seen both airborne and on the ground counts in
    // both sets.
    EXPECT_GE(airborne.size(), 12u);
    EXPECT_GE(onGround.size(), 3u);
}

// What the scenario promises, as the feed reads it: ten minutes; a climb and a descent through
// 10,000 ft in the first two minutes; overflights at FL300 and above, straight and turning; arrivals
// descending through 10 nm to touch-down, departures from the ground into the air, a helicopter that
// lands; a flight seen once, one whose reports stop in the air, one whose callsign changes; reports
// every 1 to 2 s; QNH now and then, not always the same.
TEST(DemoScenario, HoldsWhatItPromises) {
    const auto lines = rtfeed::loadReplay(std::filesystem::path(testing_support::sourceFolder()) /
                                          "tools/rtfeed/replays/demo.txt");
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(lines.back().at, 598.0); // ten minutes, the last reports within their spacing of the end

    const Lalo lszh{47.4647, 8.5492};
    TrafficFilter filter;
    filter.reference = lszh;
    filter.parkAirportElevation = 1416.0;
    filter.parkAirportChosen = true;
    filter.parkAirportPosition = lszh;
    filter.parkAirportElevationFt = 1416.0;

    // Flights are keyed by hexid and not by callsign, so a flight whose callsign changes stays one
    // flight.
    std::map<std::uint32_t, std::vector<TrafficRecord>> flights;
    std::set<int> qnhValues;
    double first = -1.0;
    double last = 0.0;
    for (const auto& line : lines) {
        if (line.kind == 'Q') {
            // The value is read from the raw text: 6 is the length of `"QNH":` with its quotes and
            // colon, and stoi stops at the first non-digit.
            const auto at = line.payload.find("\"QNH\":");
            ASSERT_NE(at, std::string::npos) << line.payload;
            qnhValues.insert(std::stoi(line.payload.substr(at + 6)));
            continue;
        }
        TrafficDatagramResult r = gf_readTrafficDatagram(line.payload, filter);
        // Every traffic line must pass the filter; a dropped line fails here and shows its
        // payload.
        ASSERT_EQ(r.drop, TrafficDrop::none) << line.payload;
        if (first < 0.0) first = r.record.feedTime;
        last = r.record.feedTime;
        flights[r.record.hexid].push_back(std::move(r.record));
    }
    EXPECT_GE(qnhValues.size(), 2u);

    bool climbThrough10k = false, descentThrough10k = false, seenOnce = false, callsignChange = false;
    bool stopsInTheAir = false, turningHigh = false, straightHigh = false, helicopterLands = false;
    int arrivals = 0, departures = 0;
    for (const auto& [hexid, records] : flights) {
        SCOPED_TRACE(records.front().cs);
        seenOnce |= records.size() == 1;
        std::set<std::string> callsigns;
        bool wasAirborne = false, wasOnGround = false, landed = false, tookOff = false, through10nm = false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const TrafficRecord& r = records[i];
            callsigns.insert(r.cs);
            // At FL300 and above, every record must carry a true heading. A bank of more than 0.1
            // in either direction counts as turning, and a missing or smaller bank as straight.
            if (r.pos.alt >= 30000.0) {
                EXPECT_TRUE(r.pos.hasTrueHeading);
                (r.pos.bank && std::fabs(*r.pos.bank) > 0.1 ? turningHigh : straightHigh) = true;
            }
            const double nm = gf_distanceNm(lszh, Lalo{r.pos.lat, r.pos.lon});
            // An arrival must show an airborne, descending record between 9 and 11 nm from the
            // reference, which covers the 10 nm mark.
            through10nm |= r.pos.airborne && r.pos.vs < 0.0 && nm > 9.0 && nm < 11.0;
            // wasAirborne and wasOnGround are updated only after these checks, so a landing or
            // take-off needs an earlier record in the other state.
            landed |= wasAirborne && !r.pos.airborne;
            tookOff |= wasOnGround && r.pos.airborne;
            (r.pos.airborne ? wasAirborne : wasOnGround) = true;
            // Spacing and 10,000 ft crossings compare each record with the one before it, so the
            // first record only updates the flags.
            if (i == 0) continue;
            const TrafficRecord& p = records[i - 1];
            const double gap = r.feedTime - p.feedTime;
            // The 0.01 s margins allow for rounding of feed times spaced 1 to 2 s apart.
            EXPECT_GE(gap, 0.99);
            EXPECT_LE(gap, 2.01);
            // Crossings count only when both records are airborne and the later one is within 120
            // s of the first report in the replay.
            if (p.pos.airborne && r.pos.airborne && r.feedTime - first <= 120.0) {
                climbThrough10k |= p.pos.alt < 10000.0 && r.pos.alt >= 10000.0;
                descentThrough10k |= p.pos.alt > 10000.0 && r.pos.alt <= 10000.0;
            }
        }
        callsignChange |= callsigns.size() > 1;
        // Landing alone is not enough for an arrival, and a helicopter is recognised only by its
        // first record's type EC35.
        arrivals += landed && through10nm;
        departures += tookOff;
        helicopterLands |= records.front().type == "EC35" && landed;
        const TrafficRecord& end = records.back();
        // The flight must have more than one record, so the seen-once flight cannot count. Its
        // last record must be airborne, more than 120 s before the replay's last report and within
        // 30 nm.
        stopsInTheAir |= records.size() > 1 && end.pos.airborne && end.feedTime < last - 120.0 &&
                         gf_distanceNm(lszh, Lalo{end.pos.lat, end.pos.lon}) < 30.0;
    }
    EXPECT_TRUE(climbThrough10k);
    EXPECT_TRUE(descentThrough10k);
    EXPECT_TRUE(seenOnce);
    EXPECT_TRUE(callsignChange);
    EXPECT_TRUE(stopsInTheAir);
    EXPECT_TRUE(turningHigh);
    EXPECT_TRUE(straightHigh);
    EXPECT_TRUE(helicopterLands);
    EXPECT_GE(arrivals, 3);
    EXPECT_GE(departures, 3);
}

} // namespace
