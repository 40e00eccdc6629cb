// The traffic radius and the user's RANGE: the saved range is in force from the start of a run, and
// neither the automatic range nor a park airport's settings ever take the user's RANGE's place in
// parameters.xml.

#include "run_fixture.h"

#include "app/controls.h"
#include "app/wiring.h"
#include "app/worker.h"
#include "core/migration.h"
#include "core/parameters.h"
#include "core/restore_parameters.h"
#include "core/version.h"
#include "engine/base/park_airport.h"
#include "engine/base/stands.h"
#include "engine/engine_reset.h"
#include "engine/static/static_driver.h"
#include "feed/feed_state.h"
#include "feed/rt_link.h"
#include "feed/udp_readers.h"
#include "liveries/livery_catalogue.h"
#include "refdata/airport_files.h"
#include "refdata/type_lookups.h"
#include "simlink/sim_link.h"
#include "tests/support/build_paths.h"
#include "tests/support/park_stands.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <array>
#include <optional>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr Lalo lszh{47.4581, 8.5481};

std::string parametersXml(const Entries& entries) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <parameters>\n";
    for (const auto& [name, value] : entries)
        text += "    <parameter name=\"" + name + "\" value=\"" + value + "\" />\n";
    return text + "  </parameters>\n</root>\n";
}

class RangeTest : public RunTest {
protected:
    fs::path parametersPath() const { return root / "user" / "parameters.xml"; }
    void writeSettings(const Entries& entries) const {
        std::ofstream(parametersPath(), std::ios::binary | std::ios::trunc) << parametersXml(entries);
    }
    std::optional<std::string> storedValue(const std::string& key) const {
        pugi::xml_document doc;
        if (!doc.load_file(parametersPath().c_str())) return std::nullopt;
        for (auto e : doc.child("root").child("parameters").children("parameter"))
            if (key == e.attribute("name").as_string()) return e.attribute("value").as_string();
        return std::nullopt;
    }
};

// ---- The saved range at the start of a run ---------------------------------------------------------

class StartUpRangeTest : public RangeTest {
protected:
    void SetUp() override {
        RangeTest::SetUp();
        fs::create_directories(root / "msfs" / "Community");
        fs::create_directories(root / "msfs" / "Official");
    }

    // Whether the traffic reader takes a flight the distance straight north of LSZH, as it judges now.
    static bool taken(double nm, std::uint32_t hexid) {
        TrafficReader reader;
        reader.setReferencePosition(lszh);
        gf_setAddingStackOpen(true);
        std::array<std::string, 29> f{"RTTFC",
                                      std::to_string(hexid),
                                      fmt::format("{:.6f}", lszh.lat + nm / 60.0),
                                      fmt::format("{:.6f}", lszh.lon),
                                      "12000",
                                      "-800",
                                      "0",
                                      "275.4",
                                      "250",
                                      "SWR123",
                                      "A320",
                                      "HB-JLT",
                                      "ZRH",
                                      "LHR",
                                      "1765370000.5",
                                      "adsb",
                                      "LX123",
                                      "adsb_icao",
                                      "12100",
                                      "240",
                                      "280",
                                      "0.5",
                                      "0",
                                      "2.5",
                                      "270",
                                      "272.5",
                                      "-768",
                                      "none",
                                      "A3"};
        std::string datagram = f[0];
        for (std::size_t i = 1; i < f.size(); ++i)
            datagram += "," + f[i];
        reader.handle(datagram);
        const bool queued = gf_addingStackSize() > 0;
        gf_clearAddingStack();
        return queued;
    }
};

// A run starts with the RANGE of parameters.xml, automatic range off: once the start-up is done (the run
// waits for the simulator) a flight inside the range is taken and one beyond it never, whatever the
// previous run's radius was.
TEST_F(StartUpRangeTest, TheSavedRangeIsTheTrafficRadiusFromTheStart) {
    struct Case {
        int range;
        double inside;
        double beyond;
    };
    for (const Case c : {Case{20, 19.0, 30.0}, Case{8, 7.0, 10.0}, Case{100, 90.0, 110.0}}) {
        resetAll();
        auto& s = gf_runSteps();
        s.now = [this] { return now; };
        s.sleep = [this](std::chrono::milliseconds d) { advance(d); };
        s.startParameters = gf_startParameters;
        s.simRunning = [] { return false; };
        writeSettings({{"PROGRAM_VERSION", gf_programVersion.toString()},
                       {"RANGE", std::to_string(c.range)},
                       {"AUTO_RANGE", "false"},
                       {"MSFS_INSTALL_PATH", (root / "msfs").string()}});
        std::optional<bool> insideTaken, beyondTaken;
        at(slept + 1s, [&] {
            insideTaken = taken(c.inside, 4921362);
            beyondTaken = taken(c.beyond, 4921363);
            gf_requestStop(StopReason::UserClosedSim, 0);
        });
        trafficThread();
        ASSERT_TRUE(insideTaken.has_value()) << "the run did not reach its wait for the simulator";
        EXPECT_TRUE(*insideTaken) << "RANGE " << c.range << ": a flight at " << c.inside << " nm";
        EXPECT_FALSE(*beyondTaken) << "RANGE " << c.range << ": a flight at " << c.beyond << " nm";
        EXPECT_EQ(trafficRadiusNm.load(), static_cast<double>(c.range));
        EXPECT_EQ(rangeMeters.load(), static_cast<std::uint32_t>(c.range) * 1852u);
    }
}

// ---- A visit to a park airport with the automatic range on ------------------------------------------

class VisitRangeTest : public RangeTest {
protected:
    void SetUp() override {
        RangeTest::SetUp();
        resetModules();
        gf_attachControls();
        gf_wireProgram();
        previousFolder_ = fs::current_path();
        fs::current_path(root / "work"); // the airport files are read relative to the working folder
        fs::create_directories(fs::path(reference).parent_path());
        fs::copy_file(fs::path(testing_support::sourceFolder()) / "data/LSZH.xml", reference,
                      fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        fs::current_path(previousFolder_);
        gf_unwireProgram();
        resetModules();
        savedParkingSettings = SavedParkingSettings{};
        learnedSettingsInForce = false;
        RangeTest::TearDown();
    }
    static void resetModules() {
        gf_resetFeedForTests();
        gf_resetSimLinkForTests();
        gf_resetLiveriesForTests();
        gf_resetTypeLookups();
        gf_resetParkAirportForTests();
        gf_resetEngineForTests();
    }

    // The user's settings as the start-up loads them.
    void startWith(const Entries& entries) {
        writeSettings(entries);
        gf_readParameters();
        gf_applyLoadedRange();
    }

    // The park airport LSZH chosen, its file read and installed.
    void visitZurich() {
        parkAirport.stateForTests().airport.code = "LSZH";
        parkAirport.stateForTests().airport.lat = lszh.lat;
        parkAirport.stateForTests().airport.lon = lszh.lon;
        ASSERT_EQ(testing_support::loadParkStands(reference), "");
    }

    const std::string reference = "airports/my_thirdparty/LSZH.xml";

private:
    fs::path previousFolder_;
};

// RANGE 65 saved with the automatic range on; on the ground at LSZH the automatic range is 10 nm. After
// the visit and the leave parameters.xml still holds 65, and switching the automatic range off gives 65.
// With a learned file of Zurich its own range and automatic range are in force during the visit only.
TEST_F(VisitRangeTest, AVisitAndALeaveKeepTheUsersRange) {
    struct Case {
        const char* name;
        Entries learnedHeader; // empty: no learned file, a first visit
    };
    const Case cases[] = {
        {"first visit", {}},
        {"learned file, automatic range on", {{"RANGE", "30"}, {"AUTO_RANGE", "true"}}},
        {"learned file, automatic range off", {{"RANGE", "30"}, {"AUTO_RANGE", "false"}}},
    };
    const fs::path learned = gf_learnedPathOf("LSZH", "Skyloom demo");
    ASSERT_FALSE(learned.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("airports/learned");
        if (!c.learnedHeader.empty()) {
            Entries header{{"airport_name", "Zurich (Skyloom demo layout)"}};
            header.insert(header.end(), c.learnedHeader.begin(), c.learnedHeader.end());
            std::string params;
            for (const auto& [name, value] : header)
                params += "<parameter name=\"" + name + "\" value=\"" + value + "\"/>";
            fs::create_directories(learned.parent_path());
            std::ofstream(learned, std::ios::binary)
                << "<?xml version=\"1.0\"?>\n<root><meta><info name=\"author\" value=\"Skyloom\"/><info "
                   "name=\"version\" value=\"12.0.0\"/><info name=\"copyright\" value=\"Copyright "
                   "Skyloom\"/><info name=\"sim\" value=\"1\"/></meta><parameters>"
                << params << "</parameters><parkpositions></parkpositions></root>\n";
        }
        startWith({{"RANGE", "65"}, {"AUTO_RANGE", "true"}});
        userOnGroundKnown = true;
        userOnGround = true;
        gf_autoRange();
        ASSERT_EQ(RANGE.value.load(), 10) << "on the ground the automatic range is 10 nm";

        // Written afresh from the settings in memory (the file was lost meanwhile), parameters.xml keeps
        // the user's range, not the automatic one.
        fs::remove(parametersPath());
        MAIN_WINDOW_X.save();
        EXPECT_EQ(storedValue("RANGE"), "65");

        visitZurich();
        gf_autoRange(); // the automatic range goes on during the visit
        gf_leaveParkAirport();
        EXPECT_FALSE(learnedSettingsInForce.load());
        EXPECT_EQ(storedValue("RANGE"), "65");
        EXPECT_EQ(storedValue("AUTO_RANGE"), "true");

        // The next visit takes the user's own range again.
        gf_autoRange();
        visitZurich();
        EXPECT_EQ(savedParkingSettings.range, 65);
        gf_leaveParkAirport();
        EXPECT_EQ(storedValue("RANGE"), "65");

        AUTO_RANGE.value = false;
        AUTO_RANGE.save();
        gf_applyAutoRange();
        EXPECT_EQ(RANGE.value.load(), 65);
        EXPECT_EQ(trafficRadiusNm.load(), 65.0);
    }
}

} // namespace
