// Stand ids and callsigns that begin with (or hold) a line break: read through the real readers (an
// airport file with its learned file, the traffic datagram) and written by the engine's own lines, they
// stay inside the line that names them and start no line of their own.

#include "engine/base/park_airport.h"
#include "engine/base/stands.h"
#include "engine/sim_results.h"
#include "feed/traffic_datagram.h"
#include "refdata/airport_files.h"

#include "tests/engine/engine_fixture.h"
#include "tests/support/park_stands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// Hostile texts as a file or a datagram carries them, and how the XML file spells them.
struct Hostile {
    std::string text;
    std::string xml;
};
const Hostile hostiles[] = {
    {"\nExiting: FORGED by a stand id", "&#10;Exiting: FORGED by a stand id"},
    {"\rExiting: FORGED", "&#13;Exiting: FORGED"},
    {"\nExiting:", "&#10;Exiting:"},
    {"A1\nExiting: FORGED", "A1&#10;Exiting: FORGED"},
};

class LogLineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        previousFolder_ = fs::current_path();
        fs::current_path(folder_);
        parkAirport.stateForTests().airport.code = "LSZH";
    }

    void TearDown() override {
        gf_clearParkStands();
        gf_resetStandIndexForTests();
        gf_resetParkAirportForTests();
        fs::current_path(previousFolder_);
        EngineTest::TearDown();
    }

    // An airport file whose stands have the hostile ids, and a learned file with a flight at each.
    static void writeAirportFiles() {
        std::string stands;
        std::string learned;
        for (std::size_t i = 0; i < std::size(hostiles); ++i) {
            const std::string position =
                fmt::format(R"(latitude="47.45{}" longitude="8.55{}" heading="145.0")", i, i);
            stands += fmt::format(R"(    <parkpos id="{}" {} radius="20.0" cargo="false" ramp="false"/>
)",
                                  hostiles[i].xml, position);
            learned += fmt::format(R"(    <parkpos id="{}" {} radius="20.0" cargo="false" ramp="false">
      <opt reg="HB-JX{}" airl="SWR" type="A320" day="3" hh="20" cs="SWR{}"/>
    </parkpos>
)",
                                   hostiles[i].xml, position, i, i);
        }
        const auto file = [](const std::string& parkpos) {
            return fmt::format(R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <meta>
    <info name="author" value="Acme"/>
    <info name="version" value="1.0.0"/>
    <info name="copyright" value="Acme"/>
    <info name="sim" value="1"/>
  </meta>
  <parameters>
    <parameter name="airport_name" value="Zurich"/>
    <parameter name="publisher" value="Acme"/>
    <parameter name="altitude" value="1416"/>
  </parameters>
  <parkpositions>
{}  </parkpositions>
</root>
)",
                               parkpos);
        };
        const fs::path airportFile = "airports/my_thirdparty/LSZH.xml";
        const fs::path learnedFile = gf_learnedPathOf("LSZH", "Acme");
        ASSERT_FALSE(learnedFile.empty());
        for (const auto& [path, content] :
             {std::pair{airportFile, file(stands)}, {learnedFile, file(learned)}}) {
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << content;
        }
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // A datagram of a flight near Zurich with the callsign.
    static std::string datagram(std::uint32_t hexid, const std::string& cs) {
        return fmt::format(
            "RTTFC,{},47.5,8.6,12000,-800,0,275.4,250,{},A320,HB-JLT,ZRH,LHR,1765370000.5,adsb,"
            "LX123,adsb_icao,12100,240,280,0.5,0,2.5,270,272.5,-768,none,A3",
            hexid, cs);
    }

private:
    fs::path previousFolder_;
};

TEST_F(LogLineTest, StandIdsAndCallsignsThatBeginWithABreakStartNoLine) {
    writeAirportFiles();
    ASSERT_EQ(testing_support::loadParkStands("airports/my_thirdparty/LSZH.xml"), "");
    ASSERT_EQ(parkPositions.size(), std::size(hostiles));

    // The callsigns come in through the datagram reader as they were sent.
    TrafficFilter filter;
    filter.reference = Lalo{47.45, 8.55};
    std::uint32_t hexid = 4921362;
    std::vector<std::string> callsigns;
    for (const Hostile& cs : hostiles) {
        const TrafficDatagramResult read = gf_readTrafficDatagram(datagram(++hexid, cs.text), filter);
        ASSERT_EQ(read.drop, TrafficDrop::none) << read.error;
        ASSERT_EQ(read.record.cs, cs.text);
        callsigns.push_back(read.record.cs);
    }

    // Each flight parks at each stand: the engine's line starts with the stand's id, then the callsign.
    const std::size_t logBefore = logText().size();
    std::uint32_t staticHexid = 0;
    std::uint32_t oid = 900;
    const auto post = [](SimResult r) {
        std::lock_guard lock(simResultMutex);
        simResults.push_back(r);
    };
    for (const ParkPos& stand : parkPositions) {
        for (const std::string& cs : callsigns) {
            StaticAc& ac = staticAc(++staticHexid, cs);
            ac.sid = stand.sid;
            ac.simState = SimState::adding2sim;
            post(SimResult{++oid, ac.hexid, 0, SimResultKind::staticObjectFound, 0, 0});
            for (int pass = 0; pass < 201 && ac.simState != SimState::active; ++pass)
                gf_drainSimResults();
            ASSERT_EQ(ac.simState, SimState::active);
        }
    }
    // Each flight touches down without ground slots: the engine's line starts with the callsign.
    for (const std::string& cs : callsigns) {
        LiveAc& ac = liveAc(++hexid, cs);
        gf_setObjectId(ac, ++oid);
        ac.simState = SimState::active;
        ac.move.landing = true;
        ac.onGroundSlots = 0;
        post(SimResult{oid, 1, 0, SimResultKind::groundData, 1400, 2});
        gf_drainSimResults();
        ASSERT_TRUE(ac.onGround);
    }

    // Every line written meanwhile is one of these events, whole: a break that started a line of its own
    // would leave a blank line and a line of neither kind.
    const std::string log = logText().substr(logBefore);
    std::size_t parked = 0;
    std::size_t touchdowns = 0;
    for (const std::string& line : lines(log)) {
        EXPECT_TRUE(line.ends_with(" parked") || line.ends_with(" ! onGround slots 0.0"))
            << "forged: " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        parked += line.ends_with(" parked");
        touchdowns += line.ends_with(" ! onGround slots 0.0");
    }
    EXPECT_EQ(parked, std::size(hostiles) * std::size(hostiles)) << log;
    EXPECT_EQ(touchdowns, std::size(hostiles)) << log;
}

} // namespace
} // namespace enginetest
