// aircraft.cfg files: the line matchers against the patterns they replace, the numbering check, the
// splitting, the section rules, the model rules, IVAO files and the encodings.

#include "livery_scan_support.h"

#include "liveries/cfg_lines.h"
#include "tests/liveries/cfg_patterns.h"

#include "core/textfile.h"

#include <random>
#include <regex>

namespace livery_testing {
namespace {

// ---- line matchers, checked against the ECMAScript patterns they stand for ----

using cfg_patterns::KeyPattern;

// Whether each extractor takes a line whose key pattern gave `unquoted` (no value: the line is not a
// line of that key), and the value it gives then.
struct Extracted {
    bool taken = false;
    std::string value;
};
struct ExtractorCase {
    std::string key;
    Extracted (*run)(const std::string& line);
    Extracted (*expected)(const std::optional<std::string>& unquoted);
};

// Seeds the output with "unset" before calling the extractor, so a false return can be checked to
// have left the output untouched rather than cleared or half-written.
Extracted viaOut(bool (*extractor)(std::string_view, std::string&), const std::string& line) {
    Extracted e;
    e.value = "unset";
    e.taken = extractor(line, e.value);
    // Every extractor keeps this rule, so a caller can pass a variable that already holds an
    // earlier key's value and keep it when a later line is rejected.
    if (!e.taken) EXPECT_EQ(e.value, "unset") << "a line not taken leaves the output alone: [" << line << "]";
    return e;
}

// The expected result for keys whose extractor rejects short values: no match, or an unquoted
// value shorter than minLength, means not taken. With minLength 5, "HB-J" (4 bytes) is refused and
// "HB-JL" (5 bytes) is taken as is; with minLength 1 only an empty value is refused.
Extracted takenWhenLongEnough(const std::optional<std::string>& unquoted, std::size_t minLength) {
    if (!unquoted || unquoted->size() < minLength) return {};
    return {true, *unquoted};
}

// Only the bytes a to z are changed, so UTF-8 sequences and Windows-1252 letters pass through
// unchanged whatever the C locale is.
std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Built once on first use and reused by every call of the checker; each entry ties the key name of
// a pattern to the real extractor and to the value that extractor must give on a line the pattern
// matches.
const std::vector<ExtractorCase>& extractorCases() {
    static const std::vector<ExtractorCase> cases{
        {"title", [](const std::string& l) { return viaOut(lf_getTitle, l); },
         [](const std::optional<std::string>& u) { return takenWhenLongEnough(u, 1); }},
        {"texture", [](const std::string& l) { return viaOut(lf_getTexture, l); },
         [](const std::optional<std::string>& u) { return takenWhenLongEnough(u, 1); }},
        {"atc_parking_types", [](const std::string& l) { return viaOut(lf_getAtcParkingTypes, l); },
         [](const std::optional<std::string>& u) { return takenWhenLongEnough(u, 1); }},
        {"atc_id", [](const std::string& l) { return viaOut(lf_getAtcId, l); },
         [](const std::optional<std::string>& u) { return takenWhenLongEnough(u, 5); }},
        {"icao_airline", [](const std::string& l) { return viaOut(lf_getIcaoAirline, l); },
         [](const std::optional<std::string>& u) {
             // No match means the line is not an airline line at all, whereas a matched empty
             // value is still taken.
             if (!u) return Extracted{};
             // The empty value and the exact text ZZZZ both become ZZZ; the comparison runs before
             // upper-casing, so "zzzz" becomes ZZZZ, not ZZZ.
             return Extracted{true, u->empty() || *u == "ZZZZ" ? "ZZZ" : upperAscii(*u)};
         }},
        {"icao_type_designator",
         [](const std::string& l) {
             // The type designator matcher returns text rather than a flag, so an empty result is
             // what counts as not taken.
             const std::string type = lf_icaoTypeDesignatorOf(l);
             return Extracted{!type.empty(), type};
         },
         [](const std::optional<std::string>& u) {
             // The designator is cut to four bytes before upper-casing: "b738max" gives B738, and
             // an empty value gives nothing.
             if (!u || u->empty()) return Extracted{};
             return Extracted{true, upperAscii(u->substr(0, 4))};
         }},
        {"base_container",
         [](const std::string& l) {
             // An empty optional means the line is not a base_container line; a present but empty
             // view is still taken.
             const auto value = lf_baseContainerValueOf(l);
             return value ? Extracted{true, std::string(*value)} : Extracted{};
         },
         [](const std::optional<std::string>& u) {
             // Here the expected value is the unquoted value with no length limit, so even an
             // empty quoted value counts as taken.
             return u ? Extracted{true, *u} : Extracted{};
         }},
    };
    return cases;
}

// The quote rule, as stated: the text between the first and the second double quote.
std::string quoteRule(const std::string& value) {
    // With no quote the whole value is kept, remarks included: "plain ; remark" stays as it is.
    const std::size_t first = value.find('"');
    if (first == std::string::npos) return value;
    // A lone opening quote gives an empty value. Otherwise the text between the first two quotes
    // is kept: in x"b"c"d the quotes at 1 and 3 give "b", and anything after the second quote is
    // dropped.
    const std::size_t second = value.find('"', first + 1);
    return second == std::string::npos ? std::string() : value.substr(first + 1, second - first - 1);
}

// Checks one line against every key pattern and the header pattern. It compares the raw value and
// the quote-ruled value of the line matchers with capture group 2, then runs the extractor for
// each key, and finally the fltsim number matcher against the header pattern.
void expectMatchersAgreeWithPatterns(const std::string& line) {
    int matchingKeys = 0;
    for (const KeyPattern& p : cfg_patterns::keyPatterns()) {
        std::smatch match;
        // regex_match must match the whole line, so a key followed by extra text before the '=' is
        // not a key line for either side.
        const bool matched = std::regex_match(line, match, p.pattern);
        const auto value = gf_cfgRawValue(line, p.key);
        // An ASSERT, so a disagreement returns before *value is read below; the generated-line
        // test checks HasFatalFailure to stop after such a return.
        ASSERT_EQ(value.has_value(), matched) << p.key << " on [" << line << "]";
        // Left empty for non-matching lines, so each expected function answers "not taken" for
        // lines of other keys.
        std::optional<std::string> unquoted;
        if (matched) {
            ++matchingKeys;
            EXPECT_EQ(std::string(*value), match[2].str()) << p.key << " on [" << line << "]";
            unquoted = quoteRule(match[2].str());
            // gf_cfgKeyValue is read whenever the raw value exists; both must apply the same quote
            // rule as quoteRule.
            EXPECT_EQ(std::string(*gf_cfgKeyValue(line, p.key)), *unquoted) << line;
        }
        // Only the extractor whose key equals this pattern's key runs, so each extractor is
        // checked on every line, including the lines that match no key.
        for (const ExtractorCase& c : extractorCases()) {
            if (c.key != p.key) continue;
            const Extracted got = c.run(line);
            const Extracted expected = c.expected(unquoted);
            EXPECT_EQ(got.taken, expected.taken) << p.key << " on [" << line << "]";
            if (expected.taken) EXPECT_EQ(got.value, expected.value) << p.key << " on [" << line << "]";
        }
    }
    // The key patterns must exclude each other, otherwise a line could feed two fields of a
    // section.
    EXPECT_LE(matchingKeys, 1) << "two keys match [" << line << "]";
    std::smatch match;
    // The number is kept as text, so its value is never parsed here and a header with any count of
    // digits can be compared.
    const std::string number(lf_fltsimNumberOf(line));
    // A line starting with "//" is a commented header and gives no number, even when the rest is a
    // valid header.
    if (line.size() >= 2 && line.starts_with("//")) {
        EXPECT_EQ(number, "") << line;
    } else if (std::regex_match(line, match, cfg_patterns::headerPattern())) {
        EXPECT_EQ(number, match[2].str()) << line;
    } else {
        // A line holding "[fltsim." or "[FLTSIM." anywhere that is not a valid header gives the
        // number 10000; mixed case such as "[FltSim." matches neither text and gives an empty
        // number.
        const bool malformed =
            line.find("[fltsim.") != std::string::npos || line.find("[FLTSIM.") != std::string::npos;
        EXPECT_EQ(number, malformed ? "10000" : "") << line;
    }
}

// Hand-picked lines at the edges of the rules: case and blanks around keys, an unclosed quote, CR,
// LF and NUL inside values, keys glued to other words, non-ASCII bytes, header variants with
// remarks and signs, and bytes one bit away from a key's letters.
TEST(LiveryCfgLines, MatchersAgreeWithThePatternsOnEdgeLines) {
    const std::vector<std::string> lines{
        "title=A",
        "  TITLE  =  \"  Airbus A320 Swiss  \"  ",
        "Title\t=\tvalue ; remark\t",
        "title = \"",
        "title =",
        "title =    ",
        "title = a\rb",
        "title = ab\r",
        "title = a\nb",
        "\ttitle = x\v\f",
        "titles = x",
        "atitle = x",
        "title x = y",
        "title == x",
        "title = = x",
        "icao_airline = \"\"",
        "icao_airline = ZZZZ",
        "ICAO_AIRLINE=dlh",
        "icao_type_designator = \"b738max\"",
        "atc_id = HB-J",
        "atc_id=HB-JLT;remark",
        "atc_parking_types = GATE , CARGO",
        "base_container = \"..\\Asobo_A320_NEO\"",
        "texture = caf\xC3\xA9",
        "title = \xE9t\xE9",
        std::string("title = a\0b", 11),
        "[FLTSIM.12]",
        "  [fltsim.0]  ",
        "[FltSim.x]",
        "[fltsim.-1]",
        "[fltsim.1] ; remark",
        ";[fltsim.2]",
        "//[FLTSIM.3]",
        "/",
        "[fltsim.]",
        "[FLTSIM.99999999999]",
        "[fltsim.1]\r",
        "",
        // Keys across the matcher's 8-byte steps, and bytes that differ from a key's only in bit 0x20.
        "ATC_PARKING_TYPES = GATE",
        "Icao_Type_Designator=B738",
        "icao_type_designator =",
        "atc\x7Fid = HB-JLT",
        "\x7Fitle = x",
        "tit\xCC\xC5 = x",
        "BASE_CONTAINER = \"..\\Asobo_XCub\"",
    };
    // Each line goes through the full comparison on its own; these lines are independent of each
    // other.
    for (const std::string& line : lines)
        expectMatchersAgreeWithPatterns(line);
}

// Random lines built from the keys, separators and headers the matchers inspect, to find
// combinations the hand-picked lines miss.
TEST(LiveryCfgLines, MatchersAgreeWithThePatternsOnGeneratedLines) {
    // Lines made of the pieces the matchers look at, in random order and number.
    const std::vector<std::string> pieces{" ",
                                          "\t",
                                          "\r",
                                          "\n",
                                          "=",
                                          "\"",
                                          ";",
                                          "//",
                                          "[",
                                          "]",
                                          ".",
                                          "x",
                                          "Z",
                                          "1",
                                          "title",
                                          "TiTlE",
                                          "atc_id",
                                          "icao_airline",
                                          "fltsim",
                                          "[fltsim.",
                                          "[FLTSIM.",
                                          "\xC3\xA9",
                                          "\v",
                                          "TEXTURE",
                                          "atc_parking_types",
                                          "icao_type_designator",
                                          "Base_Container",
                                          "tex",
                                          "atc_",
                                          "icao_",
                                          "b",
                                          "\f"};
    // A fixed seed makes every run build the same 20000 lines, so a failure can be reproduced.
    std::mt19937 random(20261210);
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // From 0 to 8 pieces, so the empty line and single pieces occur too.
        const int count = static_cast<int>(random() % 9);
        for (int k = 0; k < count; ++k)
            line += pieces[random() % pieces.size()];
        expectMatchersAgreeWithPatterns(line);
        // Stops at the first fatal mismatch so a broken matcher gives one report instead of
        // thousands.
        if (HasFatalFailure()) return;
    }
}

// The same quote-rule cases as quoteRule above, now against the library's own view function, and
// then the extractors' results on known lines.
TEST(LiveryCfgLines, QuoteRuleAndExtractorResults) {
    struct Case {
        std::string value, unquoted;
    };
    for (const Case& c :
         {Case{"plain ; remark", "plain ; remark"}, Case{"\"  in quotes  \" tail", "  in quotes  "},
          Case{"\"", ""}, Case{"\"\"", ""}, Case{"a\"b", ""}, Case{"x\"b\"c\"d", "b"}})
        EXPECT_EQ(gf_cfgUnquotedView(c.value), c.unquoted) << c.value;

    // The output starts as "kept" so the two refused titles below can be checked to have left it
    // as it was.
    std::string out = "kept";
    // An empty quoted title and a lone quote both give an empty value, which a title needs at
    // least one byte to escape.
    EXPECT_FALSE(lf_getTitle("title = \"\"", out));
    EXPECT_FALSE(lf_getTitle("title = \"", out));
    EXPECT_EQ(out, "kept") << "a false result leaves the output alone";
    // Blanks inside the quotes survive; only the text outside the quotes, the remark included, is
    // cut.
    EXPECT_TRUE(lf_getTitle("  TITLE = \" A320 Swiss \" ; x", out));
    EXPECT_EQ(out, " A320 Swiss ");
    // A registration must have at least five bytes: HB-J is refused, HB-JL is taken.
    EXPECT_FALSE(lf_getAtcId("atc_id = HB-J", out));
    EXPECT_TRUE(lf_getAtcId("atc_id = HB-JL", out));
    EXPECT_EQ(out, "HB-JL");
    // The generic airline ZZZ is given for an empty value and for ZZZZ as written; lower-case zzzz
    // is only upper-cased.
    for (const auto& [line, airline] :
         std::vector<std::pair<std::string, std::string>>{{"icao_airline = \"\"", "ZZZ"},
                                                          {"icao_airline=ZZZZ", "ZZZ"},
                                                          {"icao_airline = zzzz", "ZZZZ"},
                                                          {"icao_airline = dlh", "DLH"}}) {
        EXPECT_TRUE(lf_getIcaoAirline(line, out)) << line;
        EXPECT_EQ(out, airline) << line;
    }
    // Six letters in quotes still give a four-letter designator.
    EXPECT_EQ(lf_icaoTypeDesignatorOf("icao_type_designator = \"b738mx\""), "B738");
    // icao_type is a different key, so it gives no designator.
    EXPECT_EQ(lf_icaoTypeDesignatorOf("icao_type = B738"), "");
    // The presence check looks for atc_id written right against '=', even after other text, and
    // misses it when blanks stand before the '='; the second-registration section cases depend on
    // this.
    EXPECT_TRUE(lf_hasAtcIdKey("x atc_id=1"));
    EXPECT_FALSE(lf_hasAtcIdKey("atc_id = 1"));
}

// Lines of millions of bytes must finish and must not overflow the stack; the results are thrown
// away, only the return matters.
TEST(LiveryCfgLines, HugeAndMalformedLinesAreHandledInLinearTime) {
    // A pattern engine that recurses per character overflows its stack on lines like these.
    const std::vector<std::string> lines{
        "title = " + std::string(4'000'000, 'a'), "title = \"" + std::string(4'000'000, ' ') + "x",
        std::string(4'000'000, ' ') + "=", "[fltsim." + std::string(4'000'000, '7') + "]",
        std::string(1'000'000, '[') + "fltsim."};
    for (const std::string& line : lines) {
        std::string out;
        (void)lf_getTitle(line, out);
        (void)lf_getIcaoAirline(line, out);
        (void)lf_icaoTypeDesignatorOf(line);
        (void)lf_fltsimNumberOf(line);
    }
    // The number of a huge header comes back whole, all 4,000,000 digits, since it is text and not
    // an integer.
    EXPECT_EQ(lf_fltsimNumberOf(lines[3]).size(), 4'000'000u);
}

// ---- numbering, splitting, sections ----

class LiveryCfgTest : public LiveryScanTest {
protected:
    // Shared by every test of the fixture; the file and folder paths below are used only as text
    // in reports and are not created.
    ScanContext context;
    FileScan out;
    const fs::path file = "/pkg/SimObjects/Airplanes/M/aircraft.cfg";
    const fs::path folder = "/pkg/SimObjects/Airplanes/M";

    // Titles in the order the scan recorded its liveries, so order mismatches show up in the
    // comparisons.
    std::vector<std::string> titlesOf(const FileScan& scan) {
        std::vector<std::string> titles;
        for (const LiveryCandidate& c : scan.liveries)
            titles.push_back(c.livery.title);
        return titles;
    }
};

// Reports accumulate across the calls below, so each expectation counts what the calls so far have
// added.
TEST_F(LiveryCfgTest, NumberingCheck) {
    ScanReports reports;
    // Duplicates, gaps and the 10000 given to the malformed [fltsim.x] all pass; only the range 0
    // to 10000 is checked.
    const std::vector<std::string> fine{"[fltsim.0]", "[FLTSIM.5]", "[fltsim.5]", "[fltsim.x]"};
    EXPECT_TRUE(lf_checkFltsimNumbers(fine, file, reports))
        << "gaps, repeats and the 10000 of a bad header pass";

    // 10001 is over the limit, so the check fails and adds one line to the invalid files list.
    EXPECT_FALSE(lf_checkFltsimNumbers({"[fltsim.0]", "[fltsim.1]", "[fltsim.10001]"}, file, reports));
    EXPECT_EQ(reports.invalidCfgFiles,
              std::vector<std::string>{file.string() +
                                       " contains a [fltsim.x] section with a number < 0 or > 10000"});

    // A number too long for any integer fails as well and is written to the log with its header.
    EXPECT_FALSE(lf_checkFltsimNumbers({"[fltsim.0]", "[fltsim.99999999999]"}, file, reports));
    EXPECT_TRUE(logHas("==> fltsim num [fltsim.99999999999] incorrect"));

    // A file with no fltsim header at all still passes, but it is listed among the files without
    // fltsim sections.
    EXPECT_TRUE(lf_checkFltsimNumbers({"[GENERAL]", "title = x"}, file, reports));
    EXPECT_EQ(reports.noFltsimFiles, std::vector<std::string>{file.string()});
}

// Lines before the first header, after a malformed or commented header, and after a non-fltsim
// header yield no livery; sections with an upper-case header, a zero number or a header followed
// by a remark do. A bracket far into a value does not end a section.
TEST_F(LiveryCfgTest, SplittingFollowsTheHeaders) {
    const std::vector<std::string> lines{"title = \"Before any header\"",
                                         "icao_airline = SWR",
                                         "[FLTSIM.12]",
                                         "title = \"Twelve\"",
                                         "icao_airline = SWR",
                                         "description = \"text with [brackets] far in\"",
                                         "[FltSim.x]",
                                         "title = \"After a malformed header\"",
                                         "icao_airline = SWR",
                                         "[fltsim.0]",
                                         "title = \"Zero\"",
                                         "icao_airline = SWR",
                                         "//[FLTSIM.3]",
                                         "title = \"After a commented header\"",
                                         "icao_airline = SWR",
                                         "[fltsim.1] ; remark",
                                         "title = \"Numbered 10000\"",
                                         "icao_airline = SWR",
                                         "[CAMERADEFINITION.0]",
                                         "title = \"Pilot\""};
    // Priority 1 and model A320 are passed through to each livery; the folder is used only in
    // report lines.
    lf_splitFltSimSections(context, out, 1, lines, "A320", file, folder);
    EXPECT_EQ(titlesOf(out), (std::vector<std::string>{"Twelve", "Zero", "Numbered 10000"}));
    EXPECT_TRUE(out.reports.incompleteSections.empty());

    // In an IVAO file a bracket anywhere in a line closes the section, a comment's too.
    const fs::path ivaoFolder = community / "IVAO_MTL/SimObjects/Airplanes/IVAO_B738WLfa";
    // The IVAO section processor checks that the texture folder exists, so texture.SWR must be on
    // disk for the first section to give a livery.
    fs::create_directories(ivaoFolder / "texture.SWR");
    FileScan ivao;
    // In the first section the description line with brackets ends the section, so the later
    // atc_id is outside it. In the second, "// see [notes]" ends it before its title, which gives
    // the "misses title" report.
    lf_splitIvaoFltSimSections(context, ivao, 1,
                               {"[fltsim.0]", "title = B738WSWR One", "texture = SWR",
                                "description = text with [brackets] far in", "atc_id = HB-JLT", "[fltsim.1]",
                                "texture = SWR", "// see [notes]", "title = B738WSWR Two"},
                               "B738", ivaoFolder / "aircraft.cfg", ivaoFolder);
    EXPECT_EQ(titlesOf(ivao), std::vector<std::string>{"B738WSWR One"});
    ASSERT_EQ(ivao.liveries.size(), 1u);
    EXPECT_EQ(ivao.liveries.front().livery.atcid, "") << "the registration came after the closing line";
    EXPECT_EQ(ivao.reports.incompleteSections,
              std::vector<std::string>{ivaoFolder.string() + " [fltsim.1] misses title"});
}

// One section through the rules: the record (or none) and the report lines.
struct SectionCase {
    // Shown by SCOPED_TRACE so a failure names its case.
    std::string name;
    // The [fltsim.0] header is added by the test before these lines.
    std::vector<std::string> lines; // after the header
    std::string model;
    std::string airline; // "" = no record
    std::string registration;
    bool cargo;
    // The two marks are replaced before comparing, because some reports name the folder and others
    // the file.
    std::vector<std::string> incomplete; // "{F}" stands for the folder, "{P}" for the file
    std::vector<std::string> invalidAirlines;
};

TEST_F(LiveryCfgTest, SectionRules) {
    const std::string H = "[fltsim.0]";
    // Each case runs one section through the rules; an empty airline means no livery is expected.
    // Duplicate-key cases show that a second title, airline, parking-types or registration key
    // drops the record, except where the key text is not recognised.
    const std::vector<SectionCase> cases{
        {"plain",
         {"title = T", "icao_airline = SWR", "atc_id = HB-JLT"},
         "A320",
         "SWR",
         "HB-JLT",
         false,
         {},
         {}},
        {"Fenix title",
         {"title = FenixA320 SWR", "icao_airline = SWR"},
         "A320",
         "",
         "",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        {"PMDG after the airline",
         {"icao_airline = SWR", "title = PMDG 737 SWR"},
         "B738",
         "",
         "",
         false,
         {},
         {}},
        {"empty airline is the generic one",
         {"title = T", "icao_airline = \"\"", "atc_id = HB-JLT"},
         "A320",
         "ZZZ",
         "",
         false,
         {},
         {}},
        {"4-letter C cut", {"title = T", "icao_airline = SWRC"}, "A320", "SWR", "", false, {}, {}},
        {"airline ending in a no-break space",
         {"title = T", "icao_airline = SWR\xC2\xA0"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"4-letter X cut", {"title = T", "icao_airline = \"DLHX\""}, "A320", "DLH", "", false, {}, {}},
        {"RFO dropped",
         {"title = T", "icao_airline = RFO"},
         "A320",
         "",
         "",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        {"unknown airline then known",
         {"title = T", "icao_airline = XYZ", "icao_airline = EDW"},
         "A320",
         "EDW",
         "",
         false,
         {},
         {"XYZ          in {P} [fltsim.0]"}},
        {"unknown airline, light type",
         {"title = Cessna N1 white", "icao_airline = XYZ"},
         "C172",
         "PVT",
         "N1",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {"XYZ          in {P} [fltsim.0]"}},
        {"two titles",
         {"title = A", "title = B", "icao_airline = SWR"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] has more than one title key",
          "{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        {"two airlines",
         {"title = A", "icao_airline = SWR", "icao_airline = EDW"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] has more than one icao_airline key"},
         {}},
        {"two parking types",
         {"title = A", "icao_airline = SWR", "atc_parking_types = GATE", "atc_parking_types = RAMP"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] has more than one atc_parking_types key"},
         {}},
        {"two registrations",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT", "atc_id=HB-JLU"},
         "A320",
         "",
         "",
         false,
         {"{F}, [fltsim.0], has more than one atc_id key"},
         {}},
        {"two registrations in one",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT, HB-JLU"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"registration ends in comma",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT,"},
         "A320",
         "SWR",
         "",
         false,
         {"invalid atc_id=HB-JLT, in: A"},
         {}},
        {"registration too long",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLTTTTTTTTT"},
         "A320",
         "SWR",
         "",
         false,
         {"invalid atc_id=HB-JLTTTTTTTTT in: A"},
         {}},
        {"registration with star",
         {"title = A", "icao_airline = SWR", "atc_id = HB-J*T"},
         "A320",
         "SWR",
         "",
         false,
         {"invalid atc_id=HB-J*T in: A"},
         {}},
        {"registration ending in a no-break space",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT\xC2\xA0"},
         "A320",
         "SWR",
         "HB-JLT",
         false,
         {},
         {}},
        {"registration remark cut",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT;x"},
         "A320",
         "SWR",
         "HB-JLT",
         false,
         {},
         {}},
        {"stub",
         {"title = Airbus-STUB", "icao_airline = SWR", "atc_id = HB-JLT"},
         "A320",
         "ZZZ",
         "",
         false,
         {},
         {}},
        {"heavy without airline or registration",
         {"title = A"},
         "B77W",
         "",
         "",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info ",
          "'{F}' '[fltsim.0]' has no airline and no regcode info"},
         {}},
        {"heavy with unknown registration",
         {"title = A", "atc_id = HB-QQQ"},
         "B77W",
         "",
         "",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info ",
          "'{F}' '[fltsim.0]' has no airline and regcode not in dbase"},
         {}},
        {"airline from the registration",
         {"title = A", "atc_id = HB-JNA"},
         "B77W",
         "SWR",
         "HB-JNA",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        // A registration row without an airline gives a private flight, never a livery filed under an
        // empty airline, which no flight could ever be matched to; a heavy type too, since the row exists.
        {"registration row without an airline",
         {"title = A", "atc_id = N777XY"},
         "A320",
         "PVT",
         "N777XY",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        {"heavy, registration row without an airline",
         {"title = A", "atc_id = N777XY"},
         "B77W",
         "PVT",
         "N777XY",
         false,
         {"{P} [fltsim.0] icao_airline is missing, or it has invalid info "},
         {}},
        {"gate and cargo",
         {"title = A", "icao_airline = GEC", "atc_parking_types = GATE,CARGO"},
         "B77L",
         "GEC",
         "",
         false,
         {},
         {}},
        {"lower-case cargo",
         {"title = A", "icao_airline = GEC", "atc_parking_types = cargo"},
         "B77L",
         "GEC",
         "",
         true,
         {},
         {}},
        {"no title",
         {"icao_airline = SWR", "// comment", ""},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] misses title"},
         {}},
        // Which lines count as keys, and which as second keys.
        {"keys in any case, blanks around",
         {"  TITLE\t=\tA  ", "Icao_Airline=swr", "ATC_ID = hb-jlt"},
         "A320",
         "SWR",
         "hb-jlt",
         false,
         {},
         {}},
        {"blanks inside a quoted airline",
         {"title = A", "icao_airline = \"\tswr \""},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"quoted values with remarks",
         {"title = \"A B\" ; remark", "icao_airline = \"SWR\" ; x"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"a line feed or carriage return inside a value makes no key",
         {"title = A\rB", "icao_airline = SWR"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] misses title"},
         {}},
        {"an empty title is no title",
         {"title = \"\"", "title = B", "icao_airline = SWR"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"a title of blanks leaves room for the next",
         {"title = \"  \"", "title = B", "icao_airline = SWR"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"a second airline key in capitals is not seen",
         {"title = A", "icao_airline = SWR", "ICAO_AIRLINE = EDW"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"a key's text in a later comment counts as a second key",
         {"title = A", "icao_airline = SWR", "// icao_airline = EDW", "atc_id = HB-JLT"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] has more than one icao_airline key"},
         {}},
        {"a key's text in a comment before the key is no key",
         {"title = A", "// icao_airline = EDW", "icao_airline = SWR"},
         "A320",
         "SWR",
         "",
         false,
         {},
         {}},
        {"a second parking key's text anywhere",
         {"title = A", "icao_airline = SWR", "atc_parking_types = GATE", "x = my_atc_parking_types"},
         "A320",
         "",
         "",
         false,
         {"{F} [fltsim.0] has more than one atc_parking_types key"},
         {}},
        {"a second registration with blanks before '=' is not seen",
         {"title = A", "icao_airline = SWR", "atc_id = HB-JLT", "atc_id = HB-JLU"},
         "A320",
         "SWR",
         "HB-JLT",
         false,
         {},
         {}},
        {"a registration under 5 characters is none",
         {"title = A", "icao_airline = SWR", "atc_id = HB-J", "atc_id=HB-JLU"},
         "A320",
         "SWR",
         "HB-JLU",
         false,
         {},
         {}},
        {"don't-use title",
         {"title = Airbus A320 Test Livery", "icao_airline = SWR"},
         "A320",
         "",
         "",
         false,
         {},
         {}},
    };
    // Titles in this set are dropped silently, with no report, as the last case expects.
    context.dontUseTitles.insert("Airbus A320 Test Livery");
    // Replaces every occurrence of both marks; 3 is the length of "{F}" and of "{P}".
    const auto fill = [&](std::string text) {
        for (const auto& [mark, value] : {std::pair{"{F}", folder.string()}, std::pair{"{P}", file.string()}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 3, value);
        return text;
    };
    // A registration the database knows without its airline.
    dbase.registrations["N777XY"] = RegRecord{"", "B77W", "", false};
    // A fresh FileScan per case keeps each case's reports apart, since they are compared as whole
    // lists.
    for (const SectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        FileScan scan;
        // Prepending the header gives the processor the same section shape the splitter hands it.
        std::vector<std::string> section{H};
        section.insert(section.end(), c.lines.begin(), c.lines.end());
        // Priority 3 is passed so the record can be checked to carry the caller's priority
        // unchanged.
        lf_procesFltSimSection(context, scan, 3, section, c.model, file, folder);
        if (c.airline.empty()) {
            EXPECT_TRUE(scan.liveries.empty());
        } else {
            ASSERT_EQ(scan.liveries.size(), 1u);
            const LiveryData& l = scan.liveries.front().livery;
            EXPECT_EQ(l.airl, c.airline);
            EXPECT_EQ(l.atcid, c.registration);
            EXPECT_EQ(l.cargo, c.cargo);
            EXPECT_EQ(l.type, c.model);
            // The model comes from the caller and not from the section, so every record carries
            // the case's model.
            EXPECT_EQ(l.priority, 3);
        }
        std::vector<std::string> incomplete, airlines;
        for (const std::string& line : c.incomplete)
            incomplete.push_back(fill(line));
        for (const std::string& line : c.invalidAirlines)
            airlines.push_back(fill(line));
        // Whole-list comparisons: extra or reordered report lines fail the case as well as missing
        // ones.
        EXPECT_EQ(scan.reports.incompleteSections, incomplete);
        EXPECT_EQ(scan.reports.invalidAirlineLines, airlines);
    }
}

// The model of a file comes from icao_type_designator first, with some codes replaced; an unknown
// code wins over base_container. base_container is used only when it matches exactly, case
// included. Files with neither are reported unless their path is the fnx-aircraft-3 one.
TEST_F(LiveryCfgTest, ModelRules) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string path;
        std::string model;
        // Counts of report lines added to the fix list, the invalid aircraft codes list and the
        // invalid cfg files list.
        std::size_t fixes, invalidCodes, invalidFiles;
    };
    const std::string p = file.string();
    const std::vector<Case> cases{
        {"known type in lower case", {"icao_type_designator = \"a320\""}, p, "A320", 0, 0, 0},
        {"fixed type", {"icao_type_designator = B77F"}, p, "B77L", 1, 0, 0},
        {"unknown type beats a base container",
         {"icao_type_designator = ZZ99", "base_container = \"..\\Asobo_A320_NEO\""},
         p,
         "",
         0,
         1,
         0},
        {"base container", {"[GENERAL]", "base_container = \"..\\Asobo_A320_NEO\""}, p, "A20N", 0, 0, 0},
        {"base container in another case", {"base_container = \"..\\asobo_a320_neo\""}, p, "", 0, 0, 1},
        {"nothing, another path", {"[GENERAL]"}, "/c/other/aircraft.cfg", "", 0, 0, 1},
        {"nothing, fnx-aircraft-3 path", {"[GENERAL]"}, "/c/fnx-aircraft-3xx/aircraft.cfg", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh report per case, since the expected sizes are absolute counts.
        ScanReports reports;
        EXPECT_EQ(lf_modelOfFile(c.path, c.lines, reports), c.model);
        EXPECT_EQ(reports.fixLines.size(), c.fixes);
        EXPECT_EQ(reports.invalidAircraftLines.size(), c.invalidCodes);
        EXPECT_EQ(reports.invalidCfgFiles.size(), c.invalidFiles);
    }
    // Shared by the two calls below, so the second comparison also shows that the first call added
    // no invalid file line.
    ScanReports reports;
    (void)lf_modelOfFile(p, {"icao_type_designator = B77F"}, reports);
    // The exact fix text: the code as found, the file path, and the code it was replaced by.
    EXPECT_EQ(reports.fixLines,
              std::vector<std::string>{"Model fix: B77F found in " + p + " changed into B77L"});
    (void)lf_modelOfFile(p, {"base_container = \"..\\asobo_a320_neo\""}, reports);
    // An unmatched base_container is reported as a missing type designator in the [General]
    // section.
    EXPECT_EQ(reports.invalidCfgFiles,
              std::vector<std::string>{"Line icao_type_designator= is missing in [General] section of " + p});
}

// The model of an IVAO file comes from its path: the aircraft folder right under Airplanes,
// upper-case after the IVAO_ prefix, with any case and either slash in the other folder names.
// Paths that do not fit give no model and one report line.
TEST_F(LiveryCfgTest, IvaoModelOfPath) {
    struct Case {
        std::string path, model, invalidLine;
    };
    // The folders under "/c/" up to the Airplanes folder, shared by most cases.
    const std::string base = "/c/IVAO_MTL/SimObjects/Airplanes/";
    for (const Case& c : std::vector<Case>{
             {base + "IVAO_B738WLfa/aircraft.cfg", "B738", ""},
             {base + "IVAO_A319fIAEw/aircraft.cfg", "A319", ""},
             {"/c/ivao_x-csl/simobjects/AIRPLANES/ivao_E195/Aircraft.cfg", "E195", ""},
             {"C:\\c\\IVAO_MTL\\SimObjects\\Airplanes\\IVAO_A320wCFM\\aircraft.cfg", "A320", ""},
             {base + "IVAO_B738WLfa/deeper/aircraft.cfg", "", "                 in "},
             {base + "IVAO_b738x/aircraft.cfg", "", "b738             in "},
             {"/IVAO_MTL/SimObjects/Airplanes/IVAO_B738/aircraft.cfg", "", "                 in "},
         }) {
        ScanReports reports;
        EXPECT_EQ(lf_ivaoModelOfPath(c.path, reports), c.model) << c.path;
        // A report line is the code as read, blank when none could be read, padded with blanks
        // before "in " and the path.
        if (c.invalidLine.empty())
            EXPECT_TRUE(reports.invalidAircraftLines.empty()) << c.path;
        else
            EXPECT_EQ(reports.invalidAircraftLines, std::vector<std::string>{c.invalidLine + c.path});
    }
}

TEST_F(LiveryCfgTest, IvaoSections) {
    // The IVAO sections need an existing texture folder, so this test builds its folder under the
    // community tree.
    const fs::path ivaoFolder = community / "IVAO_MTL/SimObjects/Airplanes/IVAO_B738WLfa";
    const fs::path ivaoFile = ivaoFolder / "aircraft.cfg";
    fs::create_directories(ivaoFolder / "texture.SWR");
    // Several expected reports name the folder, not the file.
    const std::string F = ivaoFolder.string();
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::string airline, registration;
        std::string incomplete;
    };
    // An airline comes from the title after the model variant, or from a known registration when
    // the title names another model. A missing texture folder, a missing title and a second title
    // give no livery and a report.
    const std::vector<Case> cases{
        {"variant title",
         {"title = b738w  SWR Swiss", "texture = SWR", "atc_id = HB-JLT"},
         "SWR",
         "HB-JLT",
         ""},
        {"lower-case airline is looked up as written", {"title = B738Wswr", "texture = SWR"}, "", "", ""},
        {"missing texture folder, no title",
         {"texture = KLM"},
         "",
         "",
         (ivaoFolder / "texture.KLM").string() + " [fltsim.0] does not exist"},
        {"no title", {"texture = SWR"}, "", "", F + " [fltsim.0] misses title"},
        {"texture name too long for a folder name",
         {"title = B738WSWR", "texture = " + std::string(300, 'K')},
         "",
         "",
         (ivaoFolder / ("texture." + std::string(300, 'K'))).string() + " [fltsim.0] does not exist"},
        {"another model, known registration",
         {"title = A320 SWR", "texture = SWR", "atc_id = HB-JNA"},
         "SWR",
         "HB-JNA",
         ""},
        {"another model, no registration",
         {"title = A320 SWR", "texture = SWR"},
         "",
         "",
         F + " [fltsim.0] misses airlinecode in title: A320 SWR, and no regcode"},
        {"another model, unknown registration",
         {"title = A320 SWR", "texture = SWR", "atc_id = HB-QQQ"},
         "",
         "",
         F + " [fltsim.0] misses airlinecode in title: A320 SWR, and regcode unknown HB-QQQ"},
        {"two titles",
         {"title = B738WSWR", "title = B738WEDW", "texture = SWR"},
         "",
         "",
         F + " [fltsim.0] has more than one title key"},
    };
    // Each case gets the header and is processed with priority 2 and model B738.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileScan scan;
        std::vector<std::string> section{"[fltsim.0]"};
        section.insert(section.end(), c.lines.begin(), c.lines.end());
        lf_procesIvaoFltSimSection(context, scan, 2, section, "B738", ivaoFile, ivaoFolder);
        if (c.airline.empty()) {
            EXPECT_TRUE(scan.liveries.empty());
        } else {
            ASSERT_EQ(scan.liveries.size(), 1u);
            EXPECT_EQ(scan.liveries.front().livery.airl, c.airline);
            EXPECT_EQ(scan.liveries.front().livery.atcid, c.registration);
            // IVAO sections never set cargo in these cases.
            EXPECT_FALSE(scan.liveries.front().livery.cargo);
        }
        // Only cases with an expected report check the list; the cases with an empty string leave
        // the reports unchecked.
        if (!c.incomplete.empty()) {
            EXPECT_EQ(scan.reports.incompleteSections, std::vector<std::string>{c.incomplete});
        }
    }
}

// Everything a file task returns, as text.
std::vector<std::string> scanTexts(const FileScan& scan) {
    std::vector<std::string> texts{scan.folderText};
    for (const LiveryCandidate& c : scan.liveries)
        texts.push_back(c.header + "|" + c.livery.airl + "|" + c.livery.type + "|" + c.livery.title + "|" +
                        c.livery.atcid + "|" + (c.livery.cargo ? "cargo" : ""));
    const ScanReports& r = scan.reports;
    for (const auto* list : {&r.fixLines, &r.invalidCfgFiles, &r.incompleteSections, &r.invalidAirlineLines,
                             &r.invalidAircraftLines, &r.noFltsimFiles}) {
        texts.emplace_back("--");
        texts.insert(texts.end(), list->begin(), list->end());
    }
    return texts;
}

// The file task must give exactly what this sequence gives on the same file: read lines by the
// detected charset, check the numbering, get the model, and only with a model split into sections.
// Any mismatch in liveries or reports fails.
TEST_F(LiveryCfgTest, FileTaskGivesWhatItsLinesGive) {
    // Files of random lines (headers and brackets at every place, lines longer and shorter than the
    // cut's steps, CRLF and LF, a final line end or none, UTF-8 marks, Windows-1252 lines after 4 KB of
    // ASCII) through the file task, against the same file read as lines by the readers and handed to the
    // list functions.
    const std::vector<std::string> pieces{"[fltsim.0]",
                                          "  [FLTSIM.1]  ",
                                          "[fltsim.2] ; remark",
                                          "[CAMERADEFINITION.0]",
                                          "x[y",
                                          "12345[",
                                          "123456[",
                                          "\xE9\xE9\xE9[fltsim.3",
                                          "\xE9\xE9\xE9\xE9\xE9[",
                                          "//[fltsim.4]",
                                          "title = \"T",
                                          "TITLE=\"Cut [here]\"",
                                          "icao_airline = SWR",
                                          "icao_airline = edw",
                                          "atc_id = HB-JLT",
                                          "atc_parking_types = GATE,CARGO",
                                          "description = \"a long text with [brackets] that runs past "
                                          "sixteen bytes\"",
                                          "// comment",
                                          "",
                                          "\r",
                                          "texture = caf\xE9"};
    // Over 4096 bytes of ASCII, so the Windows-1252 bytes come only after the part the charset
    // detection looks at.
    std::string asciiHead;
    while (asciiHead.size() <= 4096)
        asciiHead += "// an ASCII comment line before the sections\n";
    // Fixed seed: the 400 files are the same on every run.
    std::mt19937 random(20261211);
    for (int n = 0; n < 400; ++n) {
        // Every fourth file keeps the single-byte é as Windows-1252; the others get it as UTF-8.
        const bool windows1252 = n % 4 == 3;
        // Each file starts with a valid [GENERAL] section of model A320, so the model step
        // succeeds and the splitter always runs.
        std::vector<std::string> lines{"[GENERAL]", "icao_type_designator = A320"};
        // From 0 to 39 random lines, so files without any fltsim section occur too.
        const int count = static_cast<int>(random() % 40);
        for (int k = 0; k < count; ++k) {
            std::string line = pieces[random() % pieces.size()];
            // Lines containing an upper-case T get a digit and a closing quote, for example the
            // title piece "T" becomes a quoted "T3", so titles differ between sections.
            if (line.find('T') != std::string::npos) line += std::to_string(random() % 8) + "\"";
            if (!windows1252) {
                std::string utf8;
                for (const char c : line)
                    utf8 += c == '\xE9' ? std::string("\xC3\xA9") : std::string(1, c);
                line = utf8;
            }
            lines.push_back(line);
        }
        // Some with one or two UTF-8 marks.
        const std::string marks = n % 10 == 4   ? "\xEF\xBB\xBF"
                                  : n % 10 == 8 ? "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                : "";
        const std::string text = (windows1252 ? asciiHead : marks) +
                                 community_tree::joinLines(lines, n % 2 ? "\r\n" : "\n", n % 3 != 0);
        const fs::path path = community / ("pkg" + std::to_string(n)) / "aircraft.cfg";
        community_tree::writePlain(path, text);

        // The file task under test, at priority 1.
        const FileScan viaFile = lf_searchLiveriesinFile(context, 1, path);
        FileScan viaLines;
        std::vector<std::string> read;
        // The reference reads the same bytes through the public readers, with the charset detected
        // the same way.
        ASSERT_TRUE(gf_readLinesByCharset(gf_detectCharset(path), path, read));
        // Numbering failure or an empty model stops the reference before splitting.
        if (lf_checkFltsimNumbers(read, path, viaLines.reports)) {
            const std::string model = lf_modelOfFile(path, read, viaLines.reports);
            if (!model.empty())
                lf_splitFltSimSections(context, viaLines, 1, read, model, path, path.parent_path());
        }
        // ASSERT stops the loop at the first differing file and prints its number and full text.
        ASSERT_EQ(scanTexts(viaFile), scanTexts(viaLines)) << "file " << n << ":\n" << text;
    }
}

// The same sample text written in six encodings must give the same two liveries each time.
TEST_F(LiveryCfgTest, EveryEncodingGivesTheSameLiveries) {
    using community_tree::Encoding;
    // One list of livery lines per encoding, in the order the files are written.
    std::vector<std::vector<std::string>> results;
    // Gives each file its own package folder.
    int n = 0;
    // The last file is Windows-1252 after 4 KB of ASCII: the charset detection takes it for UTF-8.
    std::string asciiHead;
    // More than 4 KB of ASCII ahead of the sample for the last file, the same head as in the
    // file-task test.
    while (asciiHead.size() <= 4096)
        asciiHead += "// an ASCII comment line before the sections\n";
    for (const auto& [encoding, head] :
         std::vector<std::pair<Encoding, std::string>>{{Encoding::utf8, ""},
                                                       {Encoding::utf8Bom, ""},
                                                       {Encoding::utf16le, ""},
                                                       {Encoding::utf16be, ""},
                                                       {Encoding::windows1252, ""},
                                                       {Encoding::windows1252, asciiHead}}) {
        const fs::path path = community / ("pkg" + std::to_string(n++)) / "aircraft.cfg";
        // The head is written in the same encoding as the sample.
        community_tree::writeEncoded(path, head + community_tree::encodingSample(), encoding);
        const FileScan scan = lf_searchLiveriesinFile(context, 1, path);
        std::vector<std::string> lines;
        // Only airline, type, title and registration are compared, not reports or cargo.
        for (const LiveryCandidate& c : scan.liveries)
            lines.push_back(c.livery.airl + "|" + c.livery.type + "|" + c.livery.title + "|" +
                            c.livery.atcid);
        results.push_back(lines);
    }
    // The remark stays in the second title because that value has no quotes; the first title is
    // the sample's accented title, so the non-ASCII bytes must come through every encoding.
    const std::vector<std::string> expected{"AUA|B772|" + std::string(community_tree::cafeTitle) + "|OE-LPA",
                                            "AUA|B772|Boeing 777-200ER Austrian Night ; remark|"};
    // Each of the six encodings, the last with the ASCII head included, must give both liveries in
    // the same order.
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

} // namespace
} // namespace livery_testing
