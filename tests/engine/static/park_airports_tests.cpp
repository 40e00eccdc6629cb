// The park-airport list: reading my_park_airports.txt and the my_thirdparty folder, saving the first
// entry, and the destination put in front.

#include "engine/base/stands.h"
#include "engine/static/park_airports.h"

#include "core/strings.h"
#include "engine/base/park_airport.h"
#include "feed/udp_readers.h"
#include "platform/os/folders.h"
#include "refdata/airports.h"

#include "tests/engine/engine_fixture.h"
#include "tests/support/links.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace enginetest {
namespace {

namespace fs = std::filesystem;

class ParkAirportsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The list is reset before the table is rebuilt, so no entry from an earlier test is left
        // for lf_readMyParkAirports or gf_saveMyParkAirport to see.
        gf_resetParkAirportsForTests();
        airportTable = AirportTable{};
        // These four codes are the only ones a lookup finds; the first test expects a lower-case
        // "eham" line to be reported as unknown.
        for (const char* code : {"EHAM", "LSZH", "EDDF", "LOWW"})
            addAirport(code);
        fs::create_directories(os::inWorkingFolder("airports"));
    }

    void TearDown() override {
        gf_resetParkAirportsForTests();
        gf_resetParkAirportForTests();
        // The traffic reader also holds a park airport, which gf_setParkAirport sets in
        // SettingTheParkAirport, so it is cleared here as well.
        trafficReader.setParkAirport({});
        airportTable = AirportTable{};
        EngineTest::TearDown();
    }

    static void addAirport(const std::string& code) {
        Airport a;
        a.code = code;
        // Each new record sits 0.001 degrees north of the one before it: EHAM at 47.0, LSZH at
        // 47.001, and so on. The first test checks the front entry's latitude against the value
        // found for it.
        a.lat = 47.0 + static_cast<double>(airportTable.records.size()) * 0.001;
        a.lon = 8.0;
        airportTable.records.push_back(a);
        airportTable.codes.insert(code);
    }

    fs::path parkFile() const { return os::inWorkingFolder(fs::path("airports") / "my_park_airports.txt"); }

    void writeParkFile(const std::string& content) const {
        // Binary mode writes each byte as given, so the "\n" line ends of the cases reach the file
        // unchanged on every platform.
        std::ofstream out(parkFile(), std::ios::binary);
        out << content;
    }

    std::string readParkFile() const {
        // Reading in binary mode as well lets a test compare the saved text byte for byte, line
        // ends included.
        std::ifstream in(parkFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Renders each entry as "CODE" or "CODE,STAND", the shape of a file line, so the expected
    // lists can be plain strings.
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const ParkAirportEntry& e : parkAirport.parkAirports)
            out.push_back(e.stand.empty() ? e.code : e.code + "," + e.stand);
        return out;
    }
};

TEST_F(ParkAirportsTest, ReadingTheFileAndTheThirdpartyFolder) {
    struct Case {
        const char* name;
        const char* file; // nullptr: no file
        std::vector<std::string> thirdparty;
        // The expected return of lf_readMyParkAirports; the one case whose file has skipped lines
        // expects false.
        bool result;
        std::vector<std::string> entries;
        std::vector<std::string> logLines;
    };
    // The first case shows the reading rules: blanks around fields and blank lines are ignored, a
    // third field is wrong syntax, a second line with a code already read is a double, and an
    // unknown code is left out.
    const std::vector<Case> cases{
        {"stands, a third field, a double, lower case",
         "EHAM, B12\n\nLSZH\nEDDF,A1,X\n  \nLSZH,C3\neham\n",
         {},
         false,
         {"EHAM,B12", "LSZH"},
         {"==> my_park_airports.txt:EDDF,A1,X wrong syntax, skipped",
          "==> my_park_airports.txt:LSZH double, skipped",
          "2 park airports read from 'my_park_airports.txt'"}},
        {"no file: the my_thirdparty airports",
         nullptr,
         {"EDDF.xml", "XXXX.xml"},
         true,
         {"EDDF"},
         {"my_park_airports.txt not found", "1 park airport added from my_thirdparty folder(-s)"}},
        {"my_thirdparty adds only what the file does not name",
         "EHAM,C3\n",
         {"EHAM.xml", "LOWW.txt"},
         true,
         {"EHAM,C3", "LOWW"},
         {"1 park airport read from 'my_park_airports.txt'",
          "1 park airport added from my_thirdparty folder(-s)"}},
    };
    // Each case starts with neither the file nor the my_thirdparty folder, so nothing from the
    // case before it is read.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(parkFile());
        fs::remove_all(os::inWorkingFolder("airports/my_thirdparty"));
        if (c.file != nullptr) writeParkFile(c.file);
        for (const std::string& name : c.thirdparty) {
            fs::create_directories(os::inWorkingFolder("airports/my_thirdparty"));
            // One byte of content is enough. The cases show that the code comes from the name
            // before the extension, that .xml and .txt names both count, and that XXXX, which is
            // not in the table, adds nothing.
            std::ofstream(os::inWorkingFolder("airports/my_thirdparty") / name) << "x";
        }
        // Only log text written after this point is searched, so lines logged by an earlier case
        // cannot satisfy this one.
        const std::size_t logged = logText().size();
        EXPECT_EQ(lf_readMyParkAirports(), c.result);
        std::vector<std::string> got = listed();
        // In the cases with a folder, the one entry at index 0 stays where it is. The entries
        // after it come in directory order, so they are sorted before the comparison.
        if (!c.thirdparty.empty()) std::sort(got.begin() + 1, got.end()); // directory order
        EXPECT_EQ(got, c.entries);
        const std::string log = logText().substr(logged);
        for (const std::string& line : c.logLines)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    // These checks run after all cases: the unknown-code message from the first case was shown to
    // the user, and the front entry left by the last case, EHAM, carries EHAM's latitude from the
    // table.
    const std::vector<std::string> shown = messages();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "airport eham is unknown"), shown.end());
    EXPECT_DOUBLE_EQ(parkAirport.parkAirports.front().pos.lat, gf_findAirport("EHAM")->lat);
}

TEST_F(ParkAirportsTest, ManyAirportsWarn) {
    std::string file;
    // Codes X0000 to X3000 are each added to the table, so every one of the 3001 lines is a valid
    // entry.
    for (int i = 0; i < 3001; ++i) {
        const std::string code = fmt::format("X{:04}", i);
        addAirport(code);
        file += code + "\n";
    }
    const std::string warning =
        "Warning: There are a lot of airports (3001), that will cost Skyloom much cpu time "
        "and may cause stutters";
    // Each line is five characters plus a newline. Dropping the last six bytes removes exactly the
    // line X3000, which leaves 3000 lines and gives no warning; the full 3001 lines give one.
    writeParkFile(file.substr(0, file.size() - 6)); // 3000 lines
    EXPECT_TRUE(lf_readMyParkAirports());
    EXPECT_EQ(parkAirport.parkAirports.size(), 3000u);
    EXPECT_TRUE(messages().empty());
    writeParkFile(file);
    EXPECT_TRUE(lf_readMyParkAirports());
    EXPECT_EQ(messages(), std::vector<std::string>{warning});
}

TEST_F(ParkAirportsTest, SavingTheFirstEntry) {
    struct Case {
        const char* name;
        const char* before; // nullptr: no file
        // The entry put at the front of the list, the only one the cases expect to reach the file.
        ParkAirportEntry first;
        std::string after;
        std::string logLine;
    };
    // Taken together, the cases show how a save works. It rewrites only the first line whose code,
    // after trimming blanks, matches the front entry. When no line matches, it puts a new line
    // first. Without a file, the new file holds that single line.
    const std::vector<Case> cases{
        {"created", nullptr, {"EHAM", "C3"}, "EHAM,C3\n", "my_park_airports.txt created with EHAM,C3"},
        {"stand replaced in the user's order",
         "LSZH\nEHAM\n",
         {"EHAM", "C3"},
         "LSZH\nEHAM,C3\n",
         "my_park_airports.txt:EHAM,C3 updated stand"},
        {"entry with blanks found",
         "LSZH\n EHAM , B1\n",
         {"EHAM", ""},
         "LSZH\nEHAM\n",
         "my_park_airports.txt:EHAM updated stand"},
        {"new entry first, every other line kept",
         "LSZH\nLOWW\nLSZH\n",
         {"EDDF", ""},
         "EDDF\nLSZH\nLOWW\nLSZH\n",
         "my_park_airports.txt:EDDF new entry"},
        {"only the airport's first line changes",
         "EHAM,D7\nLSZH\nEHAM,A1\n EHAM\n",
         {"EHAM", "B2"},
         "EHAM,B2\nLSZH\nEHAM,A1\n EHAM\n",
         "my_park_airports.txt:EHAM,B2 updated stand"},
        {"blank lines and the user's order kept",
         "LSZH\n\nLOWW\n\n\nEHAM,A1\n",
         {"EHAM", "C4"},
         "LSZH\n\nLOWW\n\n\nEHAM,C4\n",
         "my_park_airports.txt:EHAM,C4 updated stand"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(parkFile());
        if (c.before != nullptr) writeParkFile(c.before);
        // LOWW,X9 stays second in the list in every case, yet no expected file contains X9: the
        // entries after the front one are never written.
        parkAirport.parkAirports = {c.first, {"LOWW", "X9"}};
        EXPECT_TRUE(gf_saveMyParkAirport());
        EXPECT_EQ(readParkFile(), c.after);
        EXPECT_EQ(logCount(c.logLine), 1u);
    }
}

// A reserved stand's id comes from an outside airport file: whatever it holds, it is read back as it
// was saved, and saving one airport leaves what the file says of every other airport as it was.
TEST_F(ParkAirportsTest, AnyStandIdRoundTripsAndOtherAirportsKeepTheirStands) {
    // Each id holds something the CODE,STAND syntax could misread: a comma, a line break followed
    // by what looks like another entry, quotes, blanks at the ends, backslashes, control bytes,
    // 200 characters, non-ASCII bytes or an embedded NUL.
    const std::vector<std::string> ids{"B,12",
                                       "B12\nEDDF,V1",
                                       "B12\r\nLOWW",
                                       "\"B12\"",
                                       "\"",
                                       " B12 ",
                                       "B\\12",
                                       "B\\x41",
                                       "B\t12\x7f",
                                       std::string(200, 'x'),
                                       "\xc3\xa9 12",
                                       std::string("B\0"
                                                   "12",
                                                   4)};
    for (const std::string& id : ids) {
        SCOPED_TRACE(::testing::PrintToString(id));
        // EDDF is named twice. Reading keeps its first line, V9, and that stand must still be
        // there after the save.
        writeParkFile("EDDF,V9\nLSZH\nEDDF,A1\nLOWW,B2\n");
        ASSERT_TRUE(lf_readMyParkAirports());
        const auto lszh = std::find_if(parkAirport.parkAirports.begin(), parkAirport.parkAirports.end(),
                                       [](const ParkAirportEntry& e) { return e.code == "LSZH"; });
        ASSERT_NE(lszh, parkAirport.parkAirports.end());
        // splice relinks the LSZH node to the front of the list, which makes it the entry
        // gf_saveMyParkAirport writes.
        parkAirport.parkAirports.splice(parkAirport.parkAirports.begin(), parkAirport.parkAirports, lszh);
        ASSERT_EQ(parkAirport.parkAirports.front().code, "LSZH");
        parkAirport.parkAirports.front().stand = id;
        ASSERT_TRUE(gf_saveMyParkAirport());

        // The file must read back into exactly three entries, so the saved id must not have become
        // extra lines or fields.
        ASSERT_TRUE(lf_readMyParkAirports()) << readParkFile();
        std::map<std::string, std::string> stands;
        for (const ParkAirportEntry& e : parkAirport.parkAirports)
            stands[e.code] = e.stand;
        EXPECT_EQ(stands, (std::map<std::string, std::string>{{"EDDF", "V9"}, {"LOWW", "B2"}, {"LSZH", id}}))
            << readParkFile();
        EXPECT_EQ(parkAirport.parkAirports.size(), 3u);
    }
}

TEST_F(ParkAirportsTest, FailedSaveIsAnErrorLineAndKeepsTheOldFile) {
    // The airports folder is gone: nothing can be written, and nothing is said to be created.
    fs::remove_all(os::inWorkingFolder("airports"));
    parkAirport.parkAirports = {{"EHAM", "C3"}};
    EXPECT_FALSE(gf_saveMyParkAirport());
    EXPECT_EQ(logCount("created with"), 0u);
    // The failed write is logged once, under the file's full path.
    EXPECT_EQ(logCount("==> " + path_to_utf8(parkFile()) + " could not be written"), 1u);

    // A file that is there but cannot be read is not replaced by one line.
    fs::create_directories(parkFile());
    EXPECT_FALSE(gf_saveMyParkAirport());
    EXPECT_TRUE(fs::is_directory(parkFile()));
    // Each of the two failed saves logs "not saved" once.
    EXPECT_EQ(logCount("not saved"), 2u);
}

// Nor is a link to a file that is missing (a folder not mounted, a moved file): it stays as it is.
TEST_F(ParkAirportsTest, ALinkToAMissingFileIsLeftAsItIs) {
    fs::remove(parkFile());
    parkAirport.parkAirports = {{"EHAM", "C3"}};
    // The link points at a relative path that does not exist next to the file.
    testing_support::makeFileLink("elsewhere/my_park_airports.txt", parkFile());
    EXPECT_FALSE(gf_saveMyParkAirport());
    EXPECT_TRUE(fs::is_symlink(parkFile()));
    // The save must not create the link's missing target folder.
    EXPECT_FALSE(fs::exists(parkFile().parent_path() / "elsewhere"));
    EXPECT_EQ(logCount("==> " + path_to_utf8(parkFile()) + " is a link to a missing file"), 1u);
    EXPECT_EQ(logCount("created with"), 0u);
}

TEST_F(ParkAirportsTest, DestinationGoesToTheFront) {
    writeParkFile("EHAM,B1\nLSZH,C2\n");
    ASSERT_TRUE(lf_readMyParkAirports());
    // LSZH is already listed, so it moves to the front and keeps its stand C2.
    gf_setDestinationParkAirport("LSZH", {1, 2});
    EXPECT_EQ(listed(), (std::vector<std::string>{"LSZH,C2", "EHAM,B1"}));
    EXPECT_EQ(readParkFile(), "EHAM,B1\nLSZH,C2\n"); // already listed: the file is not touched

    // EDDF is not listed, so a new entry goes in front at the given position and without a stand,
    // and the file gets EDDF as a new first line.
    gf_setDestinationParkAirport("EDDF", {50.0, 8.5});
    EXPECT_EQ(listed(), (std::vector<std::string>{"EDDF", "LSZH,C2", "EHAM,B1"}));
    EXPECT_DOUBLE_EQ(parkAirport.parkAirports.front().pos.lat, 50.0);
    EXPECT_EQ(readParkFile(), "EDDF\nEHAM,B1\nLSZH,C2\n");
}

TEST_F(ParkAirportsTest, SettingTheParkAirport) {
    // Because of the insertion order in SetUp, records[1] is LSZH.
    airportTable.records[1].iata = "ZRH";
    airportTable.records[1].alt = 1416;
    int repaints = 0;
    // Counts repaints of the status; the two gf_setParkAirport calls must repaint exactly twice
    // between them.
    gf_engineHooks().repaintStatus = [&] { ++repaints; };
    ASSERT_TRUE(gf_setParkAirport("LSZH"));
    EXPECT_EQ(parkAirport.code(), "LSZH");
    EXPECT_EQ(parkAirport.state().airport.iata, "ZRH");
    EXPECT_EQ(trafficReader.parkAirport().code, "LSZH");
    EXPECT_EQ(engineStatus.parkAirportText(), "LSZH (ZRH)");
    EXPECT_EQ(logCount("The park airport is LSZH (ZRH)"), 1u);

    // The lower-case code is not found: the call fails and the status text becomes empty.
    EXPECT_FALSE(gf_setParkAirport("lszh"));
    EXPECT_EQ(engineStatus.parkAirportText(), "");
    EXPECT_EQ(repaints, 2);
}

} // namespace
} // namespace enginetest
