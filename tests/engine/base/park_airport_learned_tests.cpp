// Learned parking files: the merge with the version rule, manual stands, handmade files, the header's
// settings and the user's own values brought back afterwards.

#include "tests/engine/base/park_airport_fixture.h"

#include "core/parameters.h"
#include "refdata/apf_writer.h"
#include "refdata/park_airport_file.h"
#include "tests/support/links.h"

#include <functional>

using namespace parking_test;

namespace {

// Reads of this fixture go through the airport file at reference and, when present, the learned
// file at learned. The airport file holds two stands, A1 with one flight and A2 with none, so any
// read that ignores or refuses the learned file ends with exactly those two stands.
class LearnedFiles : public ParkingTest {
protected:
    // The base SetUp must run first: it makes the working folder and chooses LSZH as park airport.
    // The airport file's header names the airport Zurich and its publisher, which place and check
    // the learned file.
    void SetUp() override {
        ParkingTest::SetUp();
        writeAt(reference,
                apfXml({{"airport_name", "Zurich"}, {"publisher", "FlyTampa"}, {"altitude", "1416"}},
                       standXml("A1", 47.0, 8.0, "",
                                R"(<opt reg="HB-A" airl="SWR" type="A320" day="1" hh="4"/>)") +
                           standXml("A2", 47.01, 8.0)));
    }

    // Each call writes the whole learned file over the last one, so a loop of cases can reuse the
    // one path. The version goes into the meta block, where the merge reads it to decide what it
    // takes.
    void writeLearned(const Params& params, const std::string& stands,
                      const std::string& version = "12.0.0") {
        writeAt(learned, apfXml(params, stands, version));
    }

    // Returns only what was logged after a mark taken from logText().size() before a read. A case
    // therefore cannot pass on lines left by an earlier case. The mark must not exceed the current
    // log length, or substr throws.
    std::string logSince(std::size_t before) { return logText().substr(before); }

    // Both paths are relative to the working folder. The learned one lies under
    // airports/learned/thirdparty and then a folder named by the airport file's publisher, and it
    // is the path quoted in the log lines checked below.
    const std::string reference = "airports/my_thirdparty/LSZH.xml";
    const fs::path learned = "airports/learned/thirdparty/FlyTampa/LSZH.xml";
    // The smallest header used here: an airport name equal to the airport file's, so no name
    // warning is logged.
    const Params name{{"airport_name", "Zurich"}};
};

// This flight differs from A1's flight in the airport file in registration, day, half hour and
// callsign, so adding it to A1 is never a repeat.
const std::string learnedFlight = R"(<opt reg="HB-L" airl="SWR" type="A320" day="2" hh="5" cs="SWR5"/>)";

TEST_F(LearnedFiles, MergeFollowsTheVersionRuleAndItsChecks) {
    // A correction of A1: radius and cargo, each with its change marker, plus the learned flight.
    // It has no coordinates because the stand itself comes from the airport file.
    const std::string changedA1 =
        R"(<parkpos id="A1" radius_change="true" radius="30.0" cargo_change="true" cargo="true">)" +
        learnedFlight + "</parkpos>";
    // A stand made by hand, with full coordinates and a 20 m radius from standXml, carrying the
    // learned flight.
    const std::string manualM1 = standXml("M1", 47.02, 8.0, R"(manual="true")", learnedFlight);
    // Each case gives the header, stands and version written, a check run after the read, and a
    // line expected in the log since the read; an empty logLine skips that last expectation.
    struct Case {
        std::string what;
        Params params;
        std::string stands;
        std::string version;
        std::function<void()> check;
        std::string logLine;
    };
    // The manual-stand cases with no check lines expect the stand to be dropped whole: near 0/0,
    // no radius or latitude 95 count as missing attributes. A negative radius also counts as
    // missing for a manual stand.
    const std::vector<Case> cases{
        {"older file: corrections and manual stands only", name, changedA1 + manualM1, "11.9.3",
         [&] {
             // Radius is held in nautical miles, so multiplying by metresPerNm gives back the 30 m
             // written in the file.
             const ParkPos* a1 = stand("A1");
             EXPECT_NEAR(a1->radius * metresPerNm, 30.0, 1e-9);
             EXPECT_TRUE(a1->cargo && a1->cargo_change && a1->radius_change);
             // Version 11.9.3 is older than 11.10.0, so A1's learned flight is not added and A1
             // keeps only the airport file's flight. M1, a stand made by hand, keeps its flight,
             // with origin 0.
             EXPECT_EQ(a1->opts.size(), 1u);
             const ParkPos* m1 = stand("M1");
             ASSERT_TRUE(m1);
             EXPECT_TRUE(m1->manual);
             ASSERT_EQ(m1->opts.size(), 1u);
             EXPECT_EQ(m1->opts[0].origin, 0u);
         },
         "This learned file was created with and older Skyloom version than 11.10.0"},
        {"11.10.0 adds the flights", name, changedA1, "11.10.0",
         [&] {
             const ParkPos* a1 = stand("A1");
             // From 11.10.0 the learned flight is appended after the file's own flight. It takes
             // seq 2, one past the existing flight, and origin 0.
             ASSERT_EQ(a1->opts.size(), 2u);
             EXPECT_EQ(a1->opts[1].seq, 2u);
             EXPECT_EQ(a1->opts[1].origin, 0u);
             EXPECT_EQ(a1->opts[1].cs, "SWR5");
         },
         ""},
        {"same flight with another callsign", name,
         R"(<parkpos id="A1"><opt reg="HB-A" airl="SWR" type="A320" day="1" hh="3:4" cs="OTHER"/>)"
         R"(<opt reg="HB-A" airl="SWR" type="A320" day="1" hh="6" cs="LATER"/></parkpos>)",
         "12.0.0",
         [&] {
             const ParkPos* a1 = stand("A1");
             // The first learned flight matches the file's flight but has hh "3:4" and another
             // callsign, and the second has hh 6. Neither counts as known, so three flights
             // result, with seq numbering continuing to 3.
             ASSERT_EQ(a1->opts.size(), 3u) << "a wider half hour and another callsign are kept";
             EXPECT_EQ(a1->opts[1].cs, "OTHER");
             EXPECT_EQ(a1->opts[1].hh, HalfHourSet().set(3).set(4));
             EXPECT_EQ(a1->opts[2].cs, "LATER");
             EXPECT_EQ(a1->opts[2].seq, 3u);
         },
         ""},
        {"id with a leading blank", name, R"(<parkpos id=" A1">)" + learnedFlight + "</parkpos>", "12.0.0",
         [&] { EXPECT_EQ(stand("A1")->opts.size(), 1u); },
         "learned stand  A1 in airports/learned/thirdparty/FlyTampa/LSZH.xml not found?"},
        {"days outside the week and empty half hours", name,
         R"(<parkpos id="A2"><opt reg="X" day="0" hh="4"/><opt reg="Y" day="9" hh="4"/>)"
         R"(<opt reg="Z" day="7" hh="x"/><opt reg="W" day="7" hh="4"/></parkpos>)",
         "12.0.0",
         [&] {
             // Days 0 and 9 lie outside the week, and hh "x" gives an empty half-hour set. Only W,
             // on day 7 with hh 4, survives, and it takes seq 1. The day 9 and empty-set lines are
             // looked for in the whole log, not just since the mark.
             const ParkPos* a2 = stand("A2");
             ASSERT_EQ(a2->opts.size(), 1u);
             EXPECT_EQ(a2->opts[0].reg, "W");
             EXPECT_EQ(a2->opts[0].seq, 1u);
             EXPECT_NE(logText().find("==> learned flight of stand A2 with day 9 skipped"),
                       std::string::npos);
             EXPECT_NE(logText().find("==> empty bit set"), std::string::npos);
         },
         "==> learned flight of stand A2 with day 0 skipped"},
        {"manual stand almost at 0/0", name, standXml("M2", 0.00005, 0.00008, R"(manual="true")"), "12.0.0",
         [&] { EXPECT_FALSE(stand("M2")); },
         "==> manually created standid M2 misses correct attributes in "
         "airports/learned/thirdparty/FlyTampa/LSZH.xml"},
        {"manual stand without radius", name,
         R"(<parkpos id="M3" latitude="47.1" longitude="8.1" manual="true"/>)", "12.0.0",
         [&] { EXPECT_FALSE(stand("M3")); }, "==> manually created standid M3 misses correct attributes"},
        {"manual stand off the earth", name, standXml("M4", 95.0, 8.0, R"(manual="true")"), "12.0.0",
         [&] { EXPECT_FALSE(stand("M4")); }, "==> manually created standid M4 misses correct attributes"},
        {"manual stand with a taken id", name, standXml("A2", 47.3, 8.0, R"(manual="true")"), "12.0.0",
         [&] {
             // A manual stand whose id the airport file already has is refused. The count stays 2,
             // and A2 keeps the airport file's form, not the manual one.
             EXPECT_EQ(parkPositions.size(), 2u);
             EXPECT_FALSE(stand("A2")->manual);
         },
         "==> manually created standid A2 already exists in"},
        {"radius changes beyond any stand's", name,
         R"(<parkpos id="A1" radius_change="true" radius="1e300"/>)"
         R"(<parkpos id="A2" radius_change="true" radius="-20000"/>)",
         "12.0.0",
         [&] {
             // A change of 1e300 m or -20000 m is ignored without a log line. The radius stays at
             // the file's 20 m and the change flag is cleared.
             for (const char* id : {"A1", "A2"}) {
                 EXPECT_NEAR(stand(id)->radius * metresPerNm, 20.0, 1e-9) << id;
                 EXPECT_FALSE(stand(id)->radius_change) << id;
             }
         },
         ""},
        {"a negative radius change", name, R"(<parkpos id="A1" radius_change="true" radius="-50"/>)",
         "12.0.0",
         [&] {
             // A plain negative change of -50 m is refused the same way, but this one is named in
             // the log, as the case's logLine shows.
             EXPECT_NEAR(stand("A1")->radius * metresPerNm, 20.0, 1e-9);
             EXPECT_FALSE(stand("A1")->radius_change);
         },
         "==> learned stand A1 in airports/learned/thirdparty/FlyTampa/LSZH.xml: negative radius '-50' m "
         "refused"},
        {"manual stand with a negative radius", name,
         R"(<parkpos id="M5" latitude="47.1" longitude="8.1" radius="-50" manual="true"/>)", "12.0.0",
         [&] { EXPECT_FALSE(stand("M5")); }, "==> manually created standid M5 misses correct attributes"},
        {"another airport name",
         {{"airport_name", "Kloten"}},
         "",
         "12.0.0",
         [] {},
         "Warning: learned file airport name: 'Kloten' differs from archived file airport name: 'Zurich'"},
    };
    // For every case: the read must succeed (empty string), no learned file here is handmade, and
    // the log must show the learned file was read. A different airport name only warns and still
    // reads the file. "learned does not exist" must not appear, since each case wrote a file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeLearned(c.params, c.stands, c.version);
        const std::size_t before = logText().size();
        ASSERT_EQ(read(reference), "");
        EXPECT_FALSE(park().handmade);
        c.check();
        const std::string log = logSince(before);
        EXPECT_NE(log.find("Read from learned airport file: 'airports/learned/thirdparty/FlyTampa/LSZH.xml'"),
                  std::string::npos);
        if (!c.logLine.empty()) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("learned does not exist"), std::string::npos);
    }
}

// Absent gives 30, 250 is clamped to 100, -5 to 0, and 55 is taken as it is.
TEST_F(LearnedFiles, PercentageIsClampedAndDefaultsTo30) {
    for (const auto& [text, expected] : std::vector<std::pair<std::optional<std::string>, std::int32_t>>{
             {std::nullopt, 30}, {"250", 100}, {"-5", 0}, {"55", 55}}) {
        // Set to 70 before each read, so a leftover value from the previous pass, or an ignored
        // header, would show as 70 instead of the expected value.
        parking_percentage.value = 70;
        Params params = name;
        if (text) params.emplace_back("parking_percentage", *text);
        writeLearned(params, "");
        ASSERT_EQ(read(reference), "");
        EXPECT_EQ(parking_percentage.value.load(), expected) << text.value_or("absent");
        // The control's selected choice must follow the new value, so the settings window shows
        // what is in force.
        EXPECT_EQ(control(parking_percentage).selected, parking_percentage.choiceIndex());
    }
}

TEST_F(LearnedFiles, AHandmadeFileReplacesTheStands) {
    // The handmade entry says "false", yet the file counts as handmade: only the entry's presence
    // is read. H1 and H2 replace A1 and A2 entirely.
    writeLearned({{"airport_name", "Zurich"}, {"handmade", "false"}, {"Qf_real", "1"}, {"Qf_soft", "1"}},
                 standXml("H1", 47.2, 8.2, "", learnedFlight) + standXml("H2", 47.3, 8.2));
    ASSERT_EQ(read(reference), "");
    EXPECT_TRUE(park().handmade) << "the presence of the entry decides";
    EXPECT_TRUE(handmadeShown);
    ASSERT_EQ(parkPositions.size(), 2u);
    EXPECT_EQ(parkPositions[0].id, "H1");
    EXPECT_EQ(parkPositions[0].opts.size(), 1u);
    EXPECT_EQ(standCount, 2u);
    EXPECT_EQ(park().qualityFactors, (QualityFactors{32, 0})) << "scored from the stands";
    const std::string log = logText();
    // The header's settings are listed in the log with their values as written, which is why
    // "false" appears even though the file counts as handmade.
    EXPECT_NE(log.find("          handmade                : false"), std::string::npos);
    EXPECT_NE(log.find("A handmade airport file overruled the archived file!"), std::string::npos);
    EXPECT_NE(log.find("Airport file read from 'airports/learned/thirdparty/FlyTampa/LSZH.xml' for Zurich"),
              std::string::npos);

    // An unreadable handmade file is refused as a whole: the airport file's stands are used, and the
    // reading goes on.
    writeLearned({{"handmade", "true"}}, standXml("H1", 47.2, 8.2) + standXml("H1", 47.3, 8.2));
    // Two stands named H1 make the handmade file unreadable. The airport file's A1 and A2 come
    // back, and learnedFileRefused marks the file so it is not written over.
    ASSERT_EQ(read(reference), "");
    EXPECT_EQ(parkPositions.size(), 2u);
    EXPECT_EQ(parkPositions[0].id, "A1");
    EXPECT_FALSE(park().handmade);
    EXPECT_TRUE(park().learnedFileRefused);
    EXPECT_NE(logText().find("lf_readLearned: 94: Parking position 'H1' appears more than once."),
              std::string::npos);
}

// A handmade file is the user's own work: after a visit and a leave (the learned file written again
// unless it was refused) every flight and stand it held is in the file as written, or named in the log.
TEST_F(LearnedFiles, AHandmadeFileLosesNothingSilently) {
    // A valid stand with one flight. It is placed beside the odd stand in some cases, so the file
    // is not refused only for having no good stand.
    const std::string good = standXml("H1", 47.2, 8.2, "", learnedFlight);
    const auto flight = [](const std::string& reg, const std::string& attributes) {
        return fmt::format(R"(<opt reg="{}" airl="SWR" type="A320" {} cs="SWR9"/>)", reg, attributes);
    };
    // Builds a stand made by hand at 47.3/8.3 with the given radius text and one flight on day 3,
    // half hour 7.
    const auto manual = [&](const std::string& id, const std::string& radius, const std::string& reg) {
        return fmt::format(R"(<parkpos id="{}" latitude="47.3" longitude="8.3" radius="{}" manual="true">)",
                           id, radius) +
               flight(reg, R"(day="3" hh="7")") + "</parkpos>";
    };
    // A kept item passes if its text is in the rewritten file or its name is in the log since the
    // read; losing it from both fails the case.
    struct Kept {
        std::string inFile; // found in the file after the leave,
        std::string inLog;  // or else named in the log
    };
    struct Case {
        std::string what;
        std::string stands;
        std::vector<Kept> kept;
    };
    const std::vector<Case> cases{
        {"a stand at 0/0",
         good + standXml("H0", 0.0, 0.0, "", flight("HB-ZERO", R"(day="3" hh="7")")),
         {{R"(reg="HB-ZERO")", "HB-ZERO"}}},
        {"a flight on day 0",
         standXml("H2", 47.3, 8.2, "", flight("HB-DAY", R"(day="0" hh="7")")),
         {{R"(reg="HB-DAY")", "HB-DAY"}}},
        {"a flight without half hours",
         standXml("H2", 47.3, 8.2, "", flight("HB-NOHH", R"(day="3")")),
         {{R"(reg="HB-NOHH")", "HB-NOHH"}}},
        {"half hours with a dangling colon",
         standXml("H2", 47.3, 8.2, "", flight("HB-COLON", R"(day="3" hh="3,7:")")),
         {{R"(hh="3,7:")", "HB-COLON"}}},
        {"a manual stand with a radius over 10 km",
         good + manual("M1", "20000", "HB-WIDE"),
         {{R"(radius="20000)", "M1"}, {R"(reg="HB-WIDE")", "HB-WIDE"}}},
        {"a manual stand with a negative radius",
         good + manual("M2", "-5", "HB-NEG"),
         {{R"(radius="-5)", "M2"}, {R"(reg="HB-NEG")", "HB-NEG"}}},
    };
    // Each case reads, then, unless the file was refused, writes the learned file back from the
    // current stands in learned mode, as leaving the airport does. A refused file is left as the
    // test wrote it, and that text is what gets checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeLearned({{"airport_name", "Zurich"}, {"handmade", "true"}, {"altitude", "1416"}}, c.stands);
        const std::size_t before = logText().size();
        ASSERT_EQ(read(reference), "");
        if (!park().learnedFileRefused) {
            ApfData data;
            data.airport_name = "Zurich";
            data.publisher = "FlyTampa";
            data.handmade = park().handmade;
            data.stands = parkPositions;
            ASSERT_TRUE(gf_writeApf(data, dir / learned, apfLearnedMode, 1));
        }
        const std::string file = readFile(dir / learned);
        const std::string log = logSince(before);
        for (const Kept& k : c.kept)
            EXPECT_TRUE(file.find(k.inFile) != std::string::npos || log.find(k.inLog) != std::string::npos)
                << k.inLog << "\n"
                << file << "\n"
                << log;
    }
}

TEST_F(LearnedFiles, AnUnreadableLearnedFileIsKeptAsItsGeneration) {
    // Truncated XML: the file exists but does not parse.
    writeAt(learned, "<root><parameters>");
    ASSERT_EQ(read(reference), "");
    // The unreadable file is copied beside itself with a 0 appended to its name, content
    // unchanged.
    EXPECT_EQ(readFile(dir / "airports/learned/thirdparty/FlyTampa/LSZH0.xml"), "<root><parameters>");
    EXPECT_NE(
        logText().find("==> airports/learned/thirdparty/FlyTampa/LSZH.xml found, but could not be loaded, "
                       "saved as *.0.xml: "),
        std::string::npos);
    // The airport file's two stands are used, and the read still succeeds.
    EXPECT_EQ(parkPositions.size(), 2u);
    EXPECT_TRUE(park().learnedFileRefused) << "nothing is written over it at leaving";
}

// A learned file that is there but cannot be read whole is the user's all the same: refused, so that
// leaving the airport leaves it as it is, with the reason in the log.
TEST_F(LearnedFiles, ALearnedFileThatCannotBeReadIsRefused) {
    // make builds the broken learned file; logged is the text expected right after "could not be
    // loaded, " in the log.
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string logged;
    };
    // The reason is the system's when the file cannot be read, the XML parser's when it can.
    const std::vector<Case> cases{
        {"cut short", [&] { writeAt(learned, apfXml(name, standXml("A1", 47.0, 8.0)).substr(0, 200)); },
         "saved as *.0.xml: Error parsing start element tag"},
        {"a link to itself",
         [&] {
             // A link named as its own target: opening it fails with too many link levels, so no
             // copy can be saved. The expected text comes from the system's error message for that
             // code.
             fs::create_directories((dir / learned).parent_path());
             testing_support::makeFileLink(learned.filename(), dir / learned);
         },
         "no copy saved: " + std::make_error_code(std::errc::too_many_symbolic_link_levels).message()},
        {"a folder", [&] { fs::create_directories(dir / learned); },
         "no copy saved: " + std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a link or a folder at the path, which writeAt and
        // create_directories would not replace.
        fs::remove_all(dir / learned);
        c.make();
        const std::size_t before = logText().size();
        ASSERT_EQ(read(reference), "");
        EXPECT_TRUE(park().learnedFileRefused);
        EXPECT_EQ(parkPositions.size(), 2u);
        const std::string log = logSince(before);
        EXPECT_NE(
            log.find("==> airports/learned/thirdparty/FlyTampa/LSZH.xml found, but could not be loaded, " +
                     c.logged),
            std::string::npos)
            << log;
        EXPECT_NE(log.find("refused to load, the file is left as it is"), std::string::npos) << log;
    }
}

TEST_F(LearnedFiles, HeaderSettingsTakeOverAndTheUsersValuesComeBack) {
    // The user's own values, saved in parameters.xml.
    MAX_LIVE_SEL.value = 100;
    MAX_FIT.value = 20;
    RANGE.value = 40;
    parking_percentage.value = 45;
    AUTO_RANGE.value = true;
    INITIAL_LOAD_ONLY.value = true;
    PARK_SOFT.value = true;
    WEEK.value = false;
    ASSERT_TRUE(gf_saveParameters(false));

    // The hooks record their calls in order. setRange clamps RANGE as the real one would, and
    // showMaxFit derives hours from half hours.
    std::vector<std::string> calls;
    auto& hooks = gf_restoreHooks();
    hooks.setRange = [&](std::int32_t nm) {
        calls.push_back(fmt::format("setRange {}", nm));
        RANGE.setClamped(nm);
    };
    hooks.applyAutoRange = [&] { calls.push_back("applyAutoRange"); };
    hooks.showMaxFit = [&] {
        calls.push_back("showMaxFit");
        MAX_FIT_FL.value = static_cast<float>(MAX_FIT.value.load() + 1) / 2.0f;
    };
    // Reports the parking controls as ready, so the read updates the fake controls checked below.
    hooks.parkingControlsReady = [] { return true; };

    writeLearned({{"airport_name", "Zurich"},
                  {"RANGE", "10"},
                  {"AUTO_RANGE", "false"},
                  {"WEEK", "true"},
                  {"PARK_SOFT", "false"},
                  {"parking_percentage", "80"},
                  {"INITIAL_LOAD_ONLY", "false"},
                  {"MAX_FIT", "99"},
                  {"MAX_LIVE_SEL", "75"}},
                 "");
    ASSERT_EQ(read(reference), "");
    EXPECT_EQ(MAX_LIVE_SEL.value.load(), 75);
    EXPECT_EQ(RANGE.value.load(), 10);
    EXPECT_FALSE(AUTO_RANGE.value.load());
    EXPECT_EQ(parking_percentage.value.load(), 80);
    EXPECT_TRUE(WEEK.value.load());
    EXPECT_FALSE(PARK_SOFT.value.load());
    // 99 half hours is clamped to 47. showMaxFit then gives (47 + 1) / 2 = 24.0 hours, which the
    // log line below also shows.
    EXPECT_EQ(MAX_FIT.value.load(), 47) << "clamped";
    EXPECT_EQ(MAX_FIT_FL.value.load(), 24.0f);
    EXPECT_FALSE(INITIAL_LOAD_ONLY.value.load());
    // The range is set before auto range is applied, and max fit is shown last.
    EXPECT_EQ(calls, (std::vector<std::string>{"setRange 10", "applyAutoRange", "showMaxFit"}));
    EXPECT_EQ(control(MAX_LIVE_SEL).selected, MAX_LIVE_SEL.choiceIndex());
    EXPECT_EQ(control(parking_percentage).selected, parking_percentage.choiceIndex());
    EXPECT_TRUE(control(RANGE).enabled);
    EXPECT_EQ(control(AUTO_RANGE).checked, false);
    EXPECT_EQ(control(WEEK).checked, true);
    EXPECT_EQ(control(PARK_SOFT).checked, false);
    EXPECT_EQ(control(INITIAL_LOAD_ONLY).checked, false);
    EXPECT_TRUE(control(NOW_BUTTON).enabled);
    EXPECT_NE(logText().find(
                  "          MAX_FIT                 : 47 (max number of half hours, is 24.0 hrs decimal)"),
              std::string::npos);
    // The learned values are in force but not saved: parameters.xml still holds the user's 40.
    EXPECT_EQ(fileValueOf("RANGE"), "40") << "learned values are not saved";

    // A second read while the learned values are in force must not take them for the user's.
    ASSERT_EQ(read(reference), "");
    // A second read came first, while the learned values were in force. The restore must still
    // bring back the user's saved values, not the learned ones, both in memory and in
    // parameters.xml.
    gf_restoreOverriddenParameters();
    EXPECT_FALSE(learnedSettingsInForce.load());
    EXPECT_EQ(MAX_LIVE_SEL.value.load(), 100);
    EXPECT_EQ(MAX_FIT.value.load(), 20);
    EXPECT_EQ(RANGE.value.load(), 40);
    EXPECT_EQ(parking_percentage.value.load(), 45);
    EXPECT_TRUE(AUTO_RANGE.value.load());
    EXPECT_TRUE(INITIAL_LOAD_ONLY.value.load());
    EXPECT_TRUE(PARK_SOFT.value.load());
    EXPECT_FALSE(WEEK.value.load());
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"MAX_LIVE_SEL", "100"},
                                                          {"MAX_FIT", "20"},
                                                          {"RANGE", "40"},
                                                          {"parking_percentage", "45"},
                                                          {"AUTO_RANGE", "true"},
                                                          {"INITIAL_LOAD_ONLY", "true"},
                                                          {"PARK_SOFT", "true"},
                                                          {"WEEK", "false"}})
        EXPECT_EQ(fileValueOf(key), value) << key;

    // After the restore the next airport's read takes the user's values afresh.
    MAX_LIVE_SEL.value = 50;
    // After the restore, a new read saves the user's values again, so 50 is taken rather than the
    // 100 saved before.
    ASSERT_EQ(read(reference), "");
    EXPECT_EQ(savedParkingSettings.maxLiveSel, 50);
}

// The merge as a function of two values: the airport file's stands and the learned file as read. Nothing
// of the park airport is touched; what it logs comes back in order with the stands.
TEST_F(LearnedFiles, TheMergeIsAFunctionOfTheTwoFiles) {
    // Reads the airport file straight into a value, apart from the park airport, so the merge can
    // be called on its stands alone.
    pugi::xml_document airportDoc;
    ASSERT_TRUE(airportDoc.load_file((dir / reference).c_str()));
    const ParkAirportFile airport = gf_readParkAirportFile(airportDoc);
    ASSERT_EQ(airport.stands.stands.size(), 2u);
    const std::string path = "learned.xml";
    using Lines = std::vector<LogLine>;
    // Shorthand for an error line, which most refusals below produce.
    const auto error = [](std::string text) { return LogLine{LogLine::Kind::error, std::move(text)}; };
    struct Case {
        std::string what;
        Params params;
        std::string stands;
        std::vector<std::string> ids; // id:flights of each merged stand
        bool handmade, refused;
        Lines lines;
    };
    // ids lists each merged stand as id:number of flights, in merge order. lines are the log lines
    // the merge returns instead of writing them.
    const std::vector<Case> cases{
        {"a learned flight at a stand of the file",
         name,
         R"(<parkpos id="A2" cargo_change="true" cargo="true">)" + learnedFlight + "</parkpos>",
         {"A1:1", "A2:1"},
         false,
         false,
         {}},
        {"a flight the file has",
         name,
         R"(<parkpos id="A1"><opt reg="HB-A" airl="SWR" type="A320" day="1" hh="4"/></parkpos>)",
         {"A1:1", "A2:0"},
         false,
         false,
         {{LogLine::Kind::plain, "learned flight HB-A  day 1 of stand A1 is known, not kept again"}}},
        {"a flight the file has, with more half hours or other callsigns",
         name,
         R"(<parkpos id="A1"><opt reg="HB-A" airl="SWR" type="A320" day="1" hh="4:6"/>)"
         R"(<opt reg="HB-A" airl="SWR" type="A320" day="1" hh="4" cs="SWR7:SWR8"/></parkpos>)",
         {"A1:3", "A2:0"},
         false,
         false,
         {}},
        {"a stand made by hand is added",
         name,
         standXml("M1", 47.02, 8.0, R"(manual="true")", learnedFlight),
         {"A1:1", "A2:0", "M1:1"},
         false,
         false,
         {}},
        {"a learned stand the file lacks",
         name,
         standXml("X9", 47.02, 8.0, "", learnedFlight),
         {"A1:1", "A2:0"},
         false,
         false,
         {{LogLine::Kind::plain, "learned stand X9 in learned.xml not found?"},
          {LogLine::Kind::error, "learned flight HB-L SWR5 day 2 of stand X9 dropped: no such stand"}}},
        {"a stand made by hand twice",
         name,
         standXml("M1", 47.02, 8.0, R"(manual="true")") + standXml("M1", 47.03, 8.0, R"(manual="true")"),
         {"A1:1", "A2:0", "M1:0"},
         false,
         false,
         {error("manually created standid M1 already exists in learned.xml")}},
        {"a flight with half hours that do not read",
         name,
         R"(<parkpos id="A2"><opt reg="Z" day="7" hh="4:x"/></parkpos>)",
         {"A1:1", "A2:0"},
         false,
         false,
         {error("gf_hours2bitset invalid hour 'x' in 4:x"), error("empty bit set"),
          error("learned flight Z  day 7 of stand A2 without half hours skipped")}},
        {"a handmade file overrules the airport file",
         {{"airport_name", "Zurich"}, {"handmade", "true"}},
         standXml("H1", 47.2, 8.2, "", learnedFlight),
         {"H1:1"},
         true,
         false,
         {{LogLine::Kind::continuation, "handmade                : true"}}},
        {"a handmade file with a repeated id is refused",
         {{"handmade", "true"}},
         standXml("H1", 47.2, 8.2) + standXml("H1", 47.3, 8.2),
         {"A1:1", "A2:0"},
         false,
         true,
         {error("learned.xml: refused to load: lf_readLearned: 94: Parking position 'H1' appears more than "
                "once., the file is left as it is")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pugi::xml_document learnedDoc;
        // Each case builds its learned file in memory and reads it into a value before merging, so
        // no file on disk is involved.
        ASSERT_TRUE(learnedDoc.load_string(apfXml(c.params, c.stands).c_str()));
        const LearnedFile learnedFile = gf_readLearnedFile(learnedDoc);
        const std::size_t logged = logText().size();
        // "learned.xml" is only the name used in the returned messages.
        const MergedStands merged = gf_mergeLearnedFile(airport.stands.stands, learnedFile, path);
        std::vector<std::string> ids;
        for (const ParkPos& stand : merged.stands)
            ids.push_back(stand.id + ":" + std::to_string(stand.opts.size()));
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(merged.handmade, c.handmade);
        EXPECT_EQ(merged.refused, c.refused);
        EXPECT_EQ(merged.lines, c.lines);
        // The log must not grow during the merge: its lines come back only in merged.lines, for
        // the caller to write.
        EXPECT_EQ(logText().size(), logged) << "the merge writes nothing itself";
    }
    // After all the cases, the global stands and the park airport's handmade and refused flags are
    // as the fixture left them, showing the merge changed neither.
    EXPECT_TRUE(parkPositions.empty());
    EXPECT_FALSE(park().handmade || park().learnedFileRefused);
}

} // namespace
