// Writing airport and learned parking files, the learned-file path of every kind of airport file, and
// learned files that survive a killed save.

#include "tests/engine/base/park_airport_fixture.h"

#include "core/outside_text.h"
#include "core/strings.h"
#include "refdata/apf_writer.h"
#include "refdata/dbase.h"
#include "refdata/parking_quality.h"
#include "refdata/stand_reading.h"
#include "tests/refdata/apf_save_loop_data.h"
#include "tests/support/build_paths.h"
#include "tests/support/kill_while_saving.h"

#include <gsl/narrow>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <random>

using namespace parking_test;

namespace {

// Builds a flight option of airline SWR and type A320 with the given registration, half hours and
// seq. The day defaults to 2, and every other field keeps its default. Tests then change cs, cs2,
// real, cpl or origin on the copy where a case needs them.
ParkOpt flight(std::string reg, HalfHourSet hh, std::uint32_t seq, std::uint32_t day = 2) {
    ParkOpt o;
    o.airl = "SWR";
    o.type = "A320";
    o.reg = std::move(reg);
    o.hh = hh;
    o.seq = seq;
    o.day = day;
    return o;
}

// Sets one bit per listed half hour. A repeated number sets the same bit again, and an empty list
// gives an empty set. The writer reports an empty set in the log instead of writing the flight
// (HB-C below).
HalfHourSet slots(std::initializer_list<std::size_t> list) {
    HalfHourSet set;
    for (auto n : list)
        set.set(n);
    return set;
}

// The constructor's radius argument is in metres, and the radius field it fills is in nautical
// miles. A stand made here with 20.0 is written as "radius=20.0", and a read-back radius times
// metresPerNm gives the metres again. Heading is 0 and cargo, ramp and heli are false.
ParkPos standAt(const std::string& id, double lat, double lon, std::vector<ParkOpt> opts = {}) {
    return ParkPos(id, std::move(opts), lat, lon, 0.0, 20.0, false, false, false);
}

// Collects what pugixml saves in a string, so a test can compare the writer's own text byte for
// byte with pugixml's formatting of the same document.
struct StringSink : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// The attributes of an element as "name=value" in order.
std::vector<std::string> attributes(pugi::xml_node node) {
    std::vector<std::string> list;
    for (auto a : node.attributes())
        list.push_back(std::string(a.name()) + "=" + a.value());
    return list;
}

// Fixture whose helpers write one file in a given mode, then pull its header parameters and stands
// back out of the parsed XML.
class ApfWriter : public ParkingTest {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void. A failed write or load still returns a document, and the checks on its
    // contents then fail.
    pugi::xml_document write(const ApfData& data, int mode) {
        const fs::path path = "airports/out/LSZH.xml";
        EXPECT_TRUE(gf_writeApf(data, path, mode, 1));
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_file(path.c_str()));
        return doc;
    }
    // Keeps the file order of the parameters, so tests may index the list (index 8 is MAX_FIT in a
    // learned file) or compare it whole.
    static std::vector<std::string> header(const pugi::xml_document& doc) {
        std::vector<std::string> list;
        for (auto p : doc.child("root").child("parameters").children("parameter"))
            list.push_back(std::string(p.attribute("name").value()) + "=" + p.attribute("value").value());
        return list;
    }
    // Returns a null node when no stand has that id; attributes() of a null node is an empty list,
    // so a missing stand fails the comparison instead of crashing.
    static pugi::xml_node parkpos(const pugi::xml_document& doc, const std::string& id) {
        return doc.child("root").child("parkpositions").find_child_by_attribute("parkpos", "id", id.c_str());
    }
};

TEST_F(ApfWriter, LearnedFileHoldsWhatChangedAndTheFlights) {
    // With HB-JNA registered here, its option is expected without airl and type, while the other
    // registrations keep both.
    dbase.registrations = {{"HB-JNA", {"SWR", "B77W", "", false}}};
    // 24 hours is written as MAX_FIT=47: twice 24 is 48, minus one.
    MAX_FIT_FL.value = 24.0f;
    ApfData data;
    data.code = "LSZH";
    data.airport_name = "Zurich";
    data.publisher = "FlyTampa";
    // A manual stand is written with its full position. The heading of 1.5707963 radians comes out
    // as "heading=90.0", and 0.0107991 nautical miles in metres as "radius=20.0".
    ParkPos manual("M1", {}, 47.1234567, 8.5, 1.5707963, 0.0107991 * metresPerNm, false, true, false);
    manual.manual = true;
    data.stands.push_back(manual);

    // The cases cover these outputs. HB-A's half hours 3, 4 and 5 form a run, written "3:5".
    // HB-B's 3 and 5 are written "3,5". HB-C has no half hour. HB-D, with seq 0, is absent from
    // the expected output.
    std::vector<ParkOpt> opts{
        flight("HB-A", slots({3, 4, 5}), 1), flight("HB-B", slots({3, 5}), 2), flight("HB-C", {}, 3),
        flight("HB-D", slots({1}), 0),       flight("HB-JNA", slots({9}), 4),  flight("HB-E", slots({10}), 5),
        flight("HB-F", slots({11}), 6)};
    opts[2].cs = "SWR3";
    opts[4].cs = "SWR4";
    opts[4].cs2 = "SWR44";
    // Only cs2 is set, so the expected cs attribute is ":ALONE" with nothing before the colon.
    // With real set to 0 the option is expected with "soft=true".
    opts[5].cs2 = "ALONE";
    opts[5].real = 0;
    opts[5].cpl = true;
    data.stands.push_back(standAt("PLAIN", 47.2, 8.6, opts));
    ParkPos radius = standAt("RADIUS", 47.3, 8.6);
    // The radius field holds nautical miles; the file gets metres with one decimal, "radius=35.0",
    // after radius_change.
    radius.radius = 35.0 * nmPerMetre;
    radius.radius_change = true;
    data.stands.push_back(radius);
    ParkPos cargo = standAt("CARGO", 47.4, 8.6);
    cargo.cargo_change = true;
    cargo.cargo = true;
    data.stands.push_back(cargo);

    const auto doc = write(data, apfLearnedMode);
    EXPECT_EQ(header(doc), (std::vector<std::string>{"airport_name=Zurich", "publisher=FlyTampa", "RANGE=40",
                                                     "AUTO_RANGE=true", "WEEK=false", "PARK_SOFT=false",
                                                     "parking_percentage=30", "INITIAL_LOAD_ONLY=false",
                                                     "MAX_FIT=47", "MAX_LIVE_SEL=500"}));
    EXPECT_EQ(attributes(parkpos(doc, "M1")),
              (std::vector<std::string>{"id=M1", "latitude=47.123457", "longitude=8.500000", "heading=90.0",
                                        "radius=20.0", "cargo=false", "ramp=true", "manual=true"}));
    // A stand that is neither manual nor changed keeps only its id in the learned file; its
    // flights follow as opt children.
    EXPECT_EQ(attributes(parkpos(doc, "PLAIN")), std::vector<std::string>{"id=PLAIN"});
    EXPECT_EQ(attributes(parkpos(doc, "RADIUS")),
              (std::vector<std::string>{"id=RADIUS", "radius_change=true", "radius=35.0"}));
    EXPECT_EQ(attributes(parkpos(doc, "CARGO")),
              (std::vector<std::string>{"id=CARGO", "cargo_change=true", "cargo=true"}));

    std::vector<std::vector<std::string>> written;
    for (auto opt : parkpos(doc, "PLAIN").children("opt"))
        written.push_back(attributes(opt));
    // The expected attribute order is reg, airl, type, soft, day, hh, cs, cpl. HB-C and HB-D
    // produce no opt element.
    EXPECT_EQ(written, (std::vector<std::vector<std::string>>{
                           {"reg=HB-A", "airl=SWR", "type=A320", "day=2", "hh=3:5"},
                           {"reg=HB-B", "airl=SWR", "type=A320", "day=2", "hh=3,5"},
                           {"reg=HB-JNA", "day=2", "hh=9", "cs=SWR4:SWR44"},
                           {"reg=HB-E", "airl=SWR", "type=A320", "soft=true", "day=2", "hh=10", "cs=:ALONE",
                            "cpl=true"},
                           {"reg=HB-F", "airl=SWR", "type=A320", "day=2", "hh=11"},
                       }));
    // The flight with an empty half-hour set is named in the log with its callsign, airline and
    // type instead of being written.
    EXPECT_NE(logText().find("==> bit set problem: HB-C SWR3 SWR A320"), std::string::npos);

    // Half hours of MAX_FIT_FL: twice the hours, rounded, minus one.
    for (const auto& [hours, written] : {std::pair{0.5f, "0"}, std::pair{2.5f, "4"}, std::pair{0.74f, "0"}}) {
        // 0.5 hours gives 1 half hour, minus one is 0. 2.5 hours gives 5, minus one is 4. 0.74
        // hours gives 1.48, which rounds to 1, minus one is 0.
        MAX_FIT_FL.value = hours;
        const auto again = write(data, apfLearnedMode);
        EXPECT_EQ(header(again)[8], std::string("MAX_FIT=") + written) << hours;
    }
    // 3e9 hours is 6e9 half hours, too large for the integer gsl::narrow converts it to, so the
    // write throws instead of writing a wrong number.
    MAX_FIT_FL.value = 3.0e9f;
    EXPECT_THROW(gf_writeApf(data, "airports/out/LSZH.xml", apfLearnedMode, 1), gsl::narrowing_error);
}

// The airport mode writes a different header (altitude, num_parkpos, BGLpath, manufacturer,
// creator) and writes publisher even when it is empty.
TEST_F(ApfWriter, AirportFileHoldsEveryStandWithoutFlights) {
    ApfData data;
    data.airport_name = "Zurich";
    data.BGLpath = "C:/x.bgl";
    data.manufacturer = "Maker";
    data.creator = "Creator";
    data.altitude = -11;
    data.stands.push_back(standAt("A1", 47.1, 8.5, {flight("HB-A", slots({3}), 1)}));
    // A helicopter stand that is also cargo is written with "heli=true" in the place of the cargo
    // attribute, then ramp.
    ParkPos heli("H1", {}, 47.2, 8.5, 0.0, 10.0, true, false, true);
    data.stands.push_back(heli);
    const auto doc = write(data, apfAirportMode);
    EXPECT_EQ(header(doc),
              (std::vector<std::string>{"airport_name=Zurich", "publisher=", "altitude=-11", "num_parkpos=2",
                                        "BGLpath=C:/x.bgl", "manufacturer=Maker", "creator=Creator"}));
    // Flights given to a stand are not written in the airport mode.
    EXPECT_FALSE(parkpos(doc, "A1").child("opt"));
    EXPECT_EQ(attributes(parkpos(doc, "H1")),
              (std::vector<std::string>{"id=H1", "latitude=47.200000", "longitude=8.500000", "heading=0.0",
                                        "radius=10.0", "heli=true", "ramp=false"}));

    // What the scan writes, the reader reads.
    pugi::xml_document again;
    ASSERT_TRUE(again.load_file("airports/out/LSZH.xml"));
    const ParkingFileStands read = gf_readParkpositions(again);
    ASSERT_FALSE(read.refused()) << read.refusal;
    const std::vector<ParkPos>& stands = read.stands;
    ASSERT_EQ(stands.size(), 2u);
    EXPECT_TRUE(stands[1].heli);
    // The 10 metres written survive the trip through the reader's nautical miles within 1e-9.
    EXPECT_NEAR(stands[1].radius * metresPerNm, 10.0, 1e-9);
}

// Every stand of an airport file, whatever its flags and id, is written whole and in order: plain
// short ids and ids that need escapes or are long, stands before and after each other.
TEST_F(ApfWriter, AirportFileStandsHoldEveryFlagInOrder) {
    struct Case {
        std::string id;
        bool cargo, ramp, heli, manual;
        // These follow radius in the expected order. Heli replaces cargo, and manual comes last,
        // only when set.
        std::vector<std::string> flags; // the attributes after the radius
    };
    // Ids of 128 and 129 characters, next to one with markup characters, check that long and
    // escaped ids are written whole.
    const std::string longId(129, 'L');
    const std::vector<Case> cases{
        {"A1", false, false, false, false, {"cargo=false", "ramp=false"}},
        {"A2", true, true, false, false, {"cargo=true", "ramp=true"}},
        {"H1", true, true, true, false, {"heli=true", "ramp=true"}},
        {"M1", false, true, false, true, {"cargo=false", "ramp=true", "manual=true"}},
        {"a&b<\"c", true, false, false, false, {"cargo=true", "ramp=false"}},
        {std::string(128, 'S'), false, false, true, true, {"heli=true", "ramp=false", "manual=true"}},
        {longId, true, false, false, true, {"cargo=true", "ramp=false", "manual=true"}},
    };
    ApfData data;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Each stand gets its own latitude and heading derived from its index, so stands written
        // in the wrong order or mixed up fail the per-stand comparison.
        ParkPos stand(c.id, {}, -33.5 - static_cast<double>(i), 151.25, 1.0 + static_cast<double>(i), 25.5,
                      c.cargo, c.ramp, c.heli);
        stand.manual = c.manual;
        data.stands.push_back(stand);
    }
    const std::string text = gf_apfText(data, apfAirportMode, 1);
    pugi::xml_document doc;
    // parse_declaration keeps the XML declaration in the document, so saving it again can
    // reproduce the writer's text. It must match byte for byte with two-space indent and UTF-8.
    ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration));
    StringSink again;
    doc.save(again, "  ", pugi::format_default, pugi::encoding_utf8);
    EXPECT_EQ(text, again.text);
    auto node = doc.child("root").child("parkpositions").child("parkpos");
    for (std::size_t i = 0; i < cases.size(); ++i, node = node.next_sibling("parkpos")) {
        SCOPED_TRACE(cases[i].id);
        ASSERT_TRUE(node);
        std::vector<std::string> expected{
            "id=" + cases[i].id, fmt::format("latitude={:.6f}", -33.5 - static_cast<double>(i)),
            "longitude=151.250000",
            fmt::format("heading={:.1f}", (1.0 + static_cast<double>(i)) * degreesPerRadian), "radius=25.5"};
        expected.insert(expected.end(), cases[i].flags.begin(), cases[i].flags.end());
        EXPECT_EQ(attributes(node), expected);
    }
    // After the last case the next sibling must be null, so the writer wrote no extra stand.
    EXPECT_FALSE(node);
}

// A buffer that held a longer text before gets exactly the text of the next file, in either mode.
TEST_F(ApfWriter, TextIntoAReusedBufferIsTheFilesTextAlone) {
    ApfData large;
    large.airport_name = "Large";
    // 200 stands make the first text much longer than the small file's, so any tail of the old
    // buffer content would show.
    for (int i = 0; i < 200; ++i)
        large.stands.push_back(standAt(fmt::format("G{}", i), 47.0 + i * 0.001, 8.5));
    ApfData small;
    small.airport_name = "Small";
    small.stands.push_back(standAt("A1", 47.1, 8.5, {flight("HB-A", slots({3}), 1)}));
    std::string buffer;
    for (const int mode : {apfAirportMode, apfLearnedMode}) {
        // The large airport-mode text is written first in both rounds, so each mode's small text
        // lands in a buffer that held more.
        gf_apfTextInto(buffer, large, apfAirportMode, 1);
        gf_apfTextInto(buffer, small, mode, 1);
        EXPECT_EQ(buffer, gf_apfText(small, mode, 1)) << mode;
    }
}

// The text is built without a DOM; pugixml, reading it and saving it again, must give the same bytes,
// the file is well-formed XML (valid UTF-8, no control character but tab, line feed and carriage return,
// also as a reference), and every value must read back as it was given (up to a NUL, where a C string
// ends); a value that XML cannot hold (a control byte, a byte that is no UTF-8, as a folder's name may
// have them) reads back made safe as outside text is for the log.
TEST_F(ApfWriter, TextIsWhatPugixmlSavesAndReadsBackEveryValue) {
    // Registered so the second option, HB-JNA, is expected without an airl attribute (checked at
    // the end of the loop).
    dbase.registrations = {{"HB-JNA", {"SWR", "B77W", "", false}}};
    std::string everyByte;
    // Bytes 1 to 255; NUL is left out here and tested separately, as a C string ends there.
    for (int c = 1; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const struct {
        std::string what;
        std::string text;
        std::string expected; // read back
    } texts[] = {
        {"plain", "Zurich", "Zurich"},
        {"markup", "<a href=\"x\">&amp; 'q'</a>", "<a href=\"x\">&amp; 'q'</a>"},
        {"white space", " \t\r\n ", " \t\r\n "},
        {"UTF-8", "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x9B\xAB",
         "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x9B\xAB"},
        {"every byte but NUL", everyByte, gf_outsideText(everyByte, outsideTextNoLimit)},
        {"a control byte",
         "/Community/a\nb\x01"
         "c/x.bgl",
         "/Community/a\\nb\\x01c/x.bgl"},
        {"no UTF-8", "/Community/\xFF\xFE/x.bgl", "/Community/\\xFF\\xFE/x.bgl"},
        {"a non-character", "a\xEF\xBF\xBE", "a\\xEF\\xBF\\xBE"},
        {"cut at NUL", std::string("before\0after", 12), "before"},
        {"empty", "", ""},
    };
    // Each text is tried in every value of both files and both modes, and with handmade on and
    // off, since handmade changes what the header and stands hold.
    for (const auto& [what, text, expected] : texts) {
        for (const bool handmade : {false, true}) {
            for (const int mode : {apfAirportMode, apfLearnedMode}) {
                SCOPED_TRACE(fmt::format("{}, handmade {}, mode {}", what, handmade, mode));
                ApfData data;
                data.handmade = handmade;
                data.airport_name = text;
                data.BGLpath = text;
                data.manufacturer = text;
                data.creator = text;
                ParkOpt opt = flight(text, slots({3}), 1);
                opt.airl = text;
                opt.cs = text;
                ParkPos stand = standAt(text, 47.1, 8.5, {opt, flight("HB-JNA", slots({4}), 2)});
                stand.manual = true;
                data.stands = {stand, standAt("B", 47.2, 8.5)};

                const std::string written = gf_apfText(data, mode, 0);
                EXPECT_TRUE(gf_isValidUtf8(written));
                // Apart from line feeds between elements, no raw byte below 0x20 may appear. A tab
                // or carriage return in a value must come as a character reference.
                EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](char c) {
                    return static_cast<unsigned char>(c) < 0x20 && c != '\n';
                }));
                // Every character reference is one of the three allowed ones. The five-character
                // substring covers "&#" plus two digits and the semicolon.
                for (std::size_t at = written.find("&#"); at != std::string::npos;
                     at = written.find("&#", at + 1)) {
                    const std::string reference = written.substr(at, 5);
                    EXPECT_TRUE(reference == "&#09;" || reference == "&#10;" || reference == "&#13;")
                        << reference;
                }
                pugi::xml_document doc;
                ASSERT_TRUE(doc.load_buffer(written.data(), written.size(),
                                            pugi::parse_default | pugi::parse_declaration));
                StringSink again;
                doc.save(again, "  ", pugi::format_default, pugi::encoding_utf8);
                // pugixml's save of the parsed text must give the same bytes, so the hand-built
                // text matches pugixml's escaping and layout.
                EXPECT_EQ(written, again.text);

                EXPECT_EQ(header(doc)[0], "airport_name=" + expected);
                // The last header parameter differs by mode: creator in airport files,
                // MAX_LIVE_SEL in learned ones.
                EXPECT_EQ(header(doc).back().substr(0, 8), mode == apfAirportMode ? "creator=" : "MAX_LIVE");
                const auto first = doc.child("root").child("parkpositions").child("parkpos");
                EXPECT_EQ(first.attribute("id").value(), expected);
                // Flights are only written in the learned mode, so reg and cs are only checked
                // there.
                if (mode == apfLearnedMode) {
                    EXPECT_EQ(first.child("opt").attribute("reg").value(), expected);
                    EXPECT_EQ(first.child("opt").attribute("cs").value(), expected);
                    EXPECT_FALSE(first.child("opt").next_sibling("opt").attribute("airl"));
                }
            }
        }
    }
}

// Positions, headings and radii are written as fmt writes them with a fixed number of decimals, also
// for exact halves, negative zero, the largest values and what is no number.
TEST_F(ApfWriter, NumbersAreWrittenAsFmtWritesThem) {
    std::vector<double> values{0.0,  -0.0,   0.05,   0.25,  2.5,    -2.5,      1e-7,
                               5e-7, 1.5e-6, 999.95, 1e300, -1e308, 47.1234565};
    // Steps of k/64 give exact binary fractions, many of them exact ties at one decimal. 16/64 =
    // 0.25 is written "0.2", rounding a tie to even as fmt does.
    for (long k = -3000; k <= 3000; k += 7)
        values.push_back(static_cast<double>(k) / 64.0);
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    values.push_back(-std::numeric_limits<double>::infinity());
    for (const double value : values) {
        ApfData data;
        ParkPos stand = standAt("A", value, value);
        // The heading is stored as degrees divided by degreesPerRadian, and the expected text
        // makes the same round trip. Floating error from the conversion is therefore on both sides
        // and cannot cause a mismatch.
        stand.heading = value / degreesPerRadian;
        stand.radius = value * nmPerMetre;
        data.stands = {stand};
        pugi::xml_document doc;
        const std::string text = gf_apfText(data, apfAirportMode, 1);
        // NaN and infinity are written too, and the expected strings are what fmt writes for them.
        ASSERT_TRUE(doc.load_buffer(text.data(), text.size()));
        const auto parkpos = doc.child("root").child("parkpositions").child("parkpos");
        EXPECT_EQ(parkpos.attribute("latitude").value(), fmt::format("{:.6f}", value));
        EXPECT_EQ(parkpos.attribute("heading").value(),
                  fmt::format("{:.1f}", value / degreesPerRadian * degreesPerRadian));
        EXPECT_EQ(parkpos.attribute("radius").value(),
                  fmt::format("{:.1f}", value * nmPerMetre * metresPerNm));
    }
}

// The writer's own fixed-notation numbers against fmt and std::to_chars over the edges of its exact
// path: ties at every precision, values that round to (negative) zero, subnormals, the limits of 53
// and 64 bits, the values it leaves to std::to_chars, and random doubles of every magnitude.
TEST(ApfFixedNumbers, AreWhatFmtAndToCharsWrite) {
    // gf_appendFixed is checked for 0 to 18 decimals against std::to_chars for every value, and
    // against fmt for every value but NaN.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values{0.0,
                               -0.0,
                               0.5,
                               1.5,
                               2.5,
                               -0.5,
                               0.125,
                               0.375,
                               -0.0625,
                               0.05,
                               0.15,
                               0.35,
                               1e-7,
                               -1e-7,
                               4.9999995e-7,
                               5e-7,
                               -5e-7,
                               0.0000005,
                               0.9999995,
                               -0.99999949999,
                               9.95,
                               99.95,
                               47.1234565,
                               359.95,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               0x1p-60,
                               0x1p-110,
                               0x1p-111,
                               0x1.fffffffffffffp52,
                               0x1p53,
                               0x1p53 + 2.0,
                               0x1.fffffffffffffp63,
                               0x1p64,
                               -0x1p64,
                               1e300,
                               -std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               inf,
                               -inf};
    // A fixed seed makes the 40000 random values the same in every run, so a failure can be
    // reproduced.
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> exponent(-30.0, 25.0);
    for (int i = 0; i < 20000; ++i) {
        // Magnitudes from 1e-30 to 1e25 cover values far below and above the decimals asked for.
        const double magnitude = std::pow(10.0, exponent(random));
        values.push_back((i % 2 == 0 ? 1.0 : -1.0) * magnitude);
        // Ties and near-ties of the short decimals a scan writes.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 64.0);
    }
    // 512 bytes hold the longest text: -max() has 309 integer digits, plus sign, point and 18
    // decimals, 329 characters.
    std::array<char, 512> buffer;
    for (const double value : values) {
        for (int decimals = 0; decimals <= 18; ++decimals) {
            std::string written;
            gf_appendFixed(written, value, decimals);
            const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                              std::chars_format::fixed, decimals);
            ASSERT_EQ(written, std::string_view(buffer.data(), result.ptr)) << value << " " << decimals;
            // NaN is left out of the fmt check, so for NaN only std::to_chars is the reference.
            if (!std::isnan(value)) {
                ASSERT_EQ(written, fmt::format("{:.{}f}", value, decimals)) << decimals;
            }
        }
    }
    // The number is appended after what the string held. -1.25 is an exact tie and rounds to even,
    // giving "-1.2".
    std::string appended = "x=";
    gf_appendFixed(appended, -1.25, 1);
    EXPECT_EQ(appended, "x=-1.2");
}

// In a handmade learned file the header carries handmade, altitude and the two Qf values. Every
// stand keeps its position, even one that is neither manual nor changed.
TEST_F(ApfWriter, HandmadeFileKeepsEveryStandsPosition) {
    ApfData data;
    data.handmade = true;
    data.airport_name = "Zurich";
    data.publisher = "P";
    data.altitude = 1416;
    data.Qf_real = 63;
    data.Qf_soft = 0;
    data.stands.push_back(standAt("A1", 47.1, 8.5, {flight("HB-A", slots({3}), 1)}));
    ParkPos changed = standAt("A2", 47.2, 8.5);
    changed.radius = 30.0 * nmPerMetre;
    changed.radius_change = true;
    changed.cargo = true;
    changed.cargo_change = true;
    data.stands.push_back(changed);
    const auto doc = write(data, apfLearnedMode);
    const auto h = header(doc);
    // Only the first six parameters are compared; they must come in this order after publisher.
    EXPECT_EQ(std::vector<std::string>(h.begin(), h.begin() + 6),
              (std::vector<std::string>{"airport_name=Zurich", "publisher=P", "handmade=true",
                                        "altitude=1416", "Qf_real=63", "Qf_soft=0"}));
    // Unlike PLAIN in the first test, a plain stand of a handmade file is written with its
    // latitude.
    EXPECT_TRUE(parkpos(doc, "A1").attribute("latitude"));

    // Read back as a handmade file is read: the changed stand keeps its place, radius and cargo use.
    const ParkingFileStands read = gf_readParkpositions(doc);
    ASSERT_FALSE(read.refused()) << read.refusal;
    const std::vector<ParkPos>& stands = read.stands;
    ASSERT_EQ(stands.size(), 2u);
    EXPECT_EQ(stands[1].id, "A2");
    EXPECT_NEAR(stands[1].radius * metresPerNm, 30.0, 1e-9);
    EXPECT_TRUE(stands[1].cargo);
    // The flight given to A1 is read back with it.
    EXPECT_EQ(stands[0].opts.size(), 1u);
}

// Cases for how a publisher becomes a folder. "stock" and "simaddon" have their own folders and
// any other publisher goes under thirdparty, case-sensitively ("Stock" does). Slashes become
// spaces and the name is trimmed. A name of only dots, slashes or control characters adds no
// folder. The name is cut to 100 bytes without splitting a character: 99 'a's and a two-byte é
// make 101, so é is dropped whole.
TEST_F(ApfWriter, LearnedPathIsOneSafeFolderPerPublisher) {
    const std::string l = "airports/learned/";
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"LSZH", "stock", l + "stock/LSZH.xml"},
        {"LSZH", "simaddon", l + "simaddon/LSZH.xml"},
        {"LSZH", "Stock", l + "thirdparty/Stock/LSZH.xml"},
        {"LSZH", "Big Airports", l + "thirdparty/Big Airports/LSZH.xml"},
        {"LSZH", " A/B\\C ", l + "thirdparty/A B C/LSZH.xml"},
        {"LSZH", " .. ", l + "thirdparty/LSZH.xml"},
        {"LSZH", ".", l + "thirdparty/LSZH.xml"},
        {"LSZH", "/", l + "thirdparty/LSZH.xml"},
        {"LSZH", "\x01\t\x7f", l + "thirdparty/LSZH.xml"},
        {"LSZH", "", l + "thirdparty/LSZH.xml"},
        {"LSZH", "Fly\nTampa", l + "thirdparty/FlyTampa/LSZH.xml"},
        {"LSZH", std::string(150, 'a'), l + "thirdparty/" + std::string(100, 'a') + "/LSZH.xml"},
        {"LSZH", std::string(99, 'a') + "\xc3\xa9", l + "thirdparty/" + std::string(99, 'a') + "/LSZH.xml"},
        // Windows' device names, in any case and with any extension, are no folder there.
        {"LSZH", "CON", l + "thirdparty/CON_/LSZH.xml"},
        {"LSZH", "nul", l + "thirdparty/nul_/LSZH.xml"},
        {"LSZH", "Com1", l + "thirdparty/Com1_/LSZH.xml"},
        {"LSZH", "LPT9.studio", l + "thirdparty/LPT9_.studio/LSZH.xml"},
        {"LSZH", "aux .x", l + "thirdparty/aux_ .x/LSZH.xml"},
        {"LSZH", "PRN...", l + "thirdparty/PRN_/LSZH.xml"},
        {"LSZH", "CONIN$", l + "thirdparty/CONIN$_/LSZH.xml"},
        {"LSZH", "COM0 Sim", l + "thirdparty/COM0 Sim/LSZH.xml"},
        {"LSZH", "Console", l + "thirdparty/Console/LSZH.xml"},
        {"LSZH", "COM10", l + "thirdparty/COM10/LSZH.xml"},
        {"", "stock", ""},
        {"../LSZH", "stock", ""},
        {"..", "stock", ""},
    };
    for (const auto& [code, publisher, path] : cases)
        EXPECT_EQ(gf_learnedPathOf(code, publisher).generic_string(), path) << publisher;
}

// What the engine saves when it leaves the park airport: per stand what was learned there.
ApfData learnedData() {
    // Copies the park airport's header values and stands as the engine would save them when
    // leaving.
    ApfData data;
    data.code = parkAirport.code();
    data.airport_name = parkAirport.state().airportName;
    data.publisher = parkAirport.state().publisher;
    data.altitude = static_cast<std::int32_t>(parkAirport.state().airport.alt);
    data.handmade = parkAirport.state().handmade;
    // The loop variable is a copy, so erasing options here leaves parkPositions as it was. The
    // test relies on this to compare stands before and after.
    for (ParkPos stand : parkPositions) {
        // Options with origin 1 are dropped; the flights learned in the test set origin 0 so that
        // they are kept.
        std::erase_if(stand.opts, [](const ParkOpt& o) { return o.origin == 1; });
        // A stand with nothing of its own left to save (not manual, no options, no radius or cargo
        // change) is left out of the file.
        if (!stand.manual && stand.opts.empty() && !stand.radius_change && !stand.cargo_change) continue;
        data.stands.push_back(std::move(stand));
    }
    return data;
}

// Stands as texts that hold every field the learned file keeps.
std::vector<std::string> describe(const std::vector<ParkPos>& stands) {
    std::vector<std::string> list;
    for (const auto& s : stands) {
        // Positions with six decimals and the radius in metres with one, so a round trip through
        // the file compares equal only if the writer and reader agree to those decimals.
        list.push_back(fmt::format("{} {:.6f} {:.6f} {:.1f} m{} r{} c{} cargo{}", s.id, s.lat, s.lon,
                                   s.radius * metresPerNm, s.manual, s.radius_change, s.cargo_change,
                                   s.cargo));
        for (const auto& o : s.opts)
            list.push_back(fmt::format("  {} {} {} {}:{} {} #{} d{} o{} r{} c{}", o.airl, o.type, o.reg, o.cs,
                                       o.cs2, *gf_bitset2hours(o.hh), o.seq, o.day, o.origin, o.real, o.cpl));
    }
    return list;
}

TEST_F(ApfWriter, LearnedFilesOfEveryKindOfAirportFileAreReadBack) {
    const std::string stands =
        standXml("A1", 47.0, 8.0, "", R"(<opt reg="HB-A" airl="SWR" type="A320" day="1" hh="4"/>)") +
        standXml("A2", 47.01, 8.0) + standXml("A3", 47.02, 8.0);
    // The publisher parameter is only added when given, so the "without publisher" case has none
    // at all.
    const auto file = [&](const std::string& publisher) {
        Params params{{"airport_name", "Zurich"}, {"altitude", "1416"}};
        if (!publisher.empty()) params.emplace_back("publisher", publisher);
        return apfXml(params, stands);
    };
    struct Case {
        std::string what;
        // Local files are written below the working folder. Remote ones are what the fake server
        // hands out for a download path.
        std::map<std::string, std::string> local; // relative to the working folder
        std::map<std::string, std::string> remote;
        std::string reference;
        std::string learnedPath;
    };
    const std::vector<Case> cases{
        {"stock archive",
         {},
         {{"downloads/MSFS/archive/stock/LSZH.xml", file("stock")}},
         "archive/stock/LSZH.xml",
         "airports/learned/stock/LSZH.xml"},
        {"simaddon scan file",
         {{"airports/my_simaddon/LSZH.xml", file("simaddon")}},
         {},
         "airports/my_simaddon/LSZH.xml",
         "airports/learned/simaddon/LSZH.xml"},
        {"simaddon link",
         {{"airports/my_simaddon/LSZH.txt", "archive/simaddon/LSZH.xml\n"}},
         {{"downloads/MSFS/archive/simaddon/LSZH.xml", file("simaddon")}},
         "archive/simaddon/LSZH.xml",
         "airports/learned/simaddon/LSZH.xml"},
        {"thirdparty archive",
         {{"airports/my_thirdparty/LSZH.txt", "archive/thirdparty/Big%20Airports/LSZH.xml\n"}},
         {{"downloads/MSFS/archive/thirdparty/Big%20Airports/LSZH.xml", file("Big Airports")}},
         "archive/thirdparty/Big%20Airports/LSZH.xml",
         "airports/learned/thirdparty/Big Airports/LSZH.xml"},
        {"thirdparty generated file",
         {{"airports/my_thirdparty/LSZH.xml", file("Fly/Tampa")}},
         {},
         "airports/my_thirdparty/LSZH.xml",
         "airports/learned/thirdparty/Fly Tampa/LSZH.xml"},
        {"user's file without publisher",
         {{"airports/my_thirdparty/LSZH.xml", file("")}},
         {},
         "airports/my_thirdparty/LSZH.xml",
         "airports/learned/thirdparty/LSZH.xml"},
        // Names that the ANSI code page of Windows cannot hold, in the link and in the publisher.
        {"link to a local file in a non-ASCII folder",
         {{"airports/my_thirdparty/LSZH.txt", "airports\\Spiele Łódź\\LSZH.xml\n"},
          {"airports/Spiele Łódź/LSZH.xml", file("Łódź Scenery")}},
         {},
         "airports\\Spiele Łódź\\LSZH.xml",
         "airports/learned/thirdparty/Łódź Scenery/LSZH.xml"},
    };
    // The code below indexes parkPositions 0 to 2, the three stands A1 to A3 of each case's file.
    addAirport("LSZH", 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without an airports folder, so a learned file saved by an earlier case
        // cannot be read back into this one.
        fs::remove_all(dir / "airports");
        for (const auto& [path, content] : c.local)
            writeAt(utf8_to_path(path), content);
        server = c.remote;
        const std::string reference = gf_apfRefOf("LSZH");
        ASSERT_EQ(reference, c.reference);
        // An empty result means the read succeeded; the file's stands fill parkPositions.
        ASSERT_EQ(read(reference), "");

        // What the engine learned: flights on a stand of the file, a new radius, a cargo change and a
        // stand of the user's.
        ParkOpt learnedFlight = flight("HB-L", slots({3, 7}), 2, 5);
        // Origin 0 marks the flight as learned, so learnedData keeps it, and the other fields test
        // that cs, cs2, real and cpl survive the file.
        learnedFlight.origin = 0;
        learnedFlight.cs = "SWR7";
        learnedFlight.cs2 = "SWR8";
        learnedFlight.real = 0;
        learnedFlight.cpl = true;
        parkPositions[0].opts.push_back(learnedFlight);
        parkPositions[1].radius = 35.0 * nmPerMetre;
        parkPositions[1].radius_change = true;
        parkPositions[2].cargo = true;
        parkPositions[2].cargo_change = true;
        ParkOpt manualFlight = flight("HB-M", slots({20}), 1, 7);
        manualFlight.origin = 0;
        // A manual stand that the file does not have must also come back after the save and the
        // next read.
        parkPositions.push_back(standAt("M1", 47.03, 8.0, {manualFlight}));
        parkPositions.back().manual = true;
        const auto before = describe(parkPositions);

        // The path depends on the publisher read from the file: "Fly/Tampa" becomes "Fly Tampa",
        // no publisher saves directly under thirdparty.
        ASSERT_TRUE(
            gf_writeApf(learnedData(), gf_learnedPathOf("LSZH", park().publisher), apfLearnedMode, 1));
        EXPECT_TRUE(fs::exists(dir / utf8_to_path(c.learnedPath)));
        // Reading the airport again merges the learned file into the file's stands; equal
        // descriptions show that nothing was lost, doubled or changed.
        ASSERT_EQ(read(reference), "");
        EXPECT_EQ(describe(parkPositions), before);
        EXPECT_EQ(logText().find("not found?"), std::string::npos);
    }
}

TEST_F(ApfWriter, SavesLeaveNoTemporaryFile) {
    ApfData data;
    data.stands.push_back(standAt("A1", 47.1, 8.5, {flight("HB-A", slots({3}), 1)}));
    const fs::path path = gf_learnedPathOf("LSZH", "stock");
    // Five saves in a row to the same path must each succeed over the file the one before left.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(gf_writeApf(data, path, apfLearnedMode, 1));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / path.parent_path()))
        names.push_back(e.path().filename().string());
    // Only the learned file itself may be left in its folder after the saves.
    EXPECT_EQ(names, std::vector<std::string>{"LSZH.xml"});
}

// A child saving two learned files in turn, killed 200 times at random moments, leaves each file
// either as an earlier save or as a later one wrote it whole: never damaged, never empty.
TEST_F(ApfWriter, KilledWhileSavingAlwaysLeavesACompleteFile) {
    const fs::path file = dir / "airports/learned/stock/LSZH.xml";
    // The seed changes each run and is shown in any failure message, so a failing order of kills
    // can be repeated.
    const auto seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 engine(seed);
    // The stands part of every save of an airport is the same; the airport name tells the round.
    std::map<std::string, std::string> standsText;
    for (const auto& airport : apf_save_loop::loopAirports) {
        // Round 1 is as good as any, since every round's stands part is the same.
        const std::string text = gf_apfText(apf_save_loop::saveData(airport, 1), apfLearnedMode, 1);
        standsText[airport.code] = text.substr(text.find("<parkpositions"));
    }
    std::map<std::string, std::string> lastRound;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        gf_logFlush();
        // Starts apf_save_loop in the working folder and kills it at a moment drawn from the
        // engine.
        ASSERT_TRUE(testing_support::killSaveLoopAtRandom(testing_support::builtFile("apf_save_loop"),
                                                          dir.string(), engine));
        for (const auto& airport : apf_save_loop::loopAirports) {
            const fs::path path = dir / gf_learnedPathOf(airport.code, "stock");
            // The first save is EDDF's: LSZH may not have been written yet in the first rounds.
            if (!fs::exists(path) && !lastRound.contains(airport.code)) continue;
            const std::string text = readFile(path);
            // An empty file, or one that does not parse, means a save was cut off and the file
            // left damaged.
            ASSERT_FALSE(text.empty()) << airport.code;
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(text.c_str())) << airport.code;
            ASSERT_TRUE(gf_readMetaData(doc)) << airport.code;
            const std::string name = gf_readStringParameter(doc, "airport_name").value_or("");
            // A complete save's name starts with "round ", whichever round wrote it.
            ASSERT_TRUE(name.starts_with("round ")) << airport.code << ": " << name;
            const auto at = text.find("<parkpositions");
            ASSERT_NE(at, std::string::npos) << airport.code;
            // The stands part must equal the expected text to the last byte, which a save cut off
            // in its middle would not.
            ASSERT_EQ(text.substr(at), standsText[airport.code]) << airport.code << " of " << name;
            lastRound[airport.code] = name;
        }
    }
    // Both airports must have been seen at least once over the 200 rounds.
    ASSERT_EQ(lastRound.size(), 2u);
    ASSERT_TRUE(fs::exists(file));
    // EDDF, and what its killed saves left, is not the concern of the LSZH read below.
    std::vector<fs::path> eddf;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().find("EDDF.xml") != std::string::npos) eddf.push_back(e.path());
    for (const fs::path& path : eddf)
        fs::remove(path);

    // The next read of the airport clears what killed saves left beside the learned file.
    chooseParkAirport("LSZH");
    // A third-party file whose publisher is "stock" makes the read use the same learned folder as
    // the loop.
    writeAt("airports/my_thirdparty/LSZH.xml", apfXml({{"publisher", "stock"}, {"altitude", "1"}}, ""));
    // Temporaries named as killed saves leave them, one for LSZH and one for another airport.
    writeAt("airports/learned/stock/.LSZH.xml.tmp99999-1", "<root");
    writeAt("airports/learned/stock/.other.xml.tmp99999-1", "<root");
    read("airports/my_thirdparty/LSZH.xml");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only LSZH's temporary is cleared; the other airport's stays until that airport is read.
    EXPECT_EQ(names, (std::vector<std::string>{".other.xml.tmp99999-1", "LSZH.xml"}));
}

} // namespace
