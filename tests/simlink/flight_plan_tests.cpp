// AI flight plans: the folder, the file's exact text, the flight rules and the airport codes.

#include "simlink_fixture.h"

namespace simtest {
namespace {

// Reads the file as raw bytes, so a comparison with lf_plan sees every line ending and the
// trailing blank line exactly as written; a missing file gives an empty string.
std::string lf_read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text the writer must produce: the XML header and a document whose FPType, DepartureID and
// DestinationID take the three arguments in that order, ending in an empty line.
std::string lf_plan(const char* rules, const char* origin, const char* destination) {
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
                       "<FlightPlan.FlightPlan>\n"
                       "<FPType>{}</FPType>\n"
                       "<DepartureID>{}</DepartureID>\n"
                       "<DestinationID>{}</DestinationID>\n"
                       "</FlightPlan.FlightPlan>\n"
                       "</SimBase.Document>\n\n",
                       rules, origin, destination);
}

// Writes a plan as the flight-plan writer does: the text made first, then the file. True on success.
bool lf_write(const std::filesystem::path& path, std::string_view origin, std::string_view destination,
              SizeCategory category) {
    // The write's result reads false when it succeeds, so it is negated to give true on success.
    return !gf_writeFlightPlan(path, gf_flightPlanText(origin, destination, category));
}

using FlightPlanTest = SimLinkTest;

TEST_F(FlightPlanTest, TheFolderComesAndGoesWithTheRun) {
    const auto folder = folder_ / "user" / "orig_dest";
    gf_removeFlightPlanFolder(); // not set yet: nothing happens
    ASSERT_TRUE(gf_createFlightPlanFolder());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // A plan is named after the number it is given, with a .pln extension, inside the orig_dest
    // folder under the per-user folder.
    EXPECT_EQ(gf_flightPlanPath(12345), folder / "12345.pln");
    ASSERT_TRUE(gf_createFlightPlanFolder()) << "an existing folder is no error";
    // A successful create, even of a folder that already exists, logs no line naming the function.
    EXPECT_EQ(logCount("gf_createFlightPlanFolder"), 0u);

    ASSERT_TRUE(lf_write(gf_flightPlanPath(3), "LSZH", "EDDF", SizeCategory::Large));
    // The folder goes even with a plan still in it.
    gf_removeFlightPlanFolder();
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(logCount("gf_removeFlightPlanFolder"), 0u);

    // A per-user folder that is a file: the folder cannot be made.
    gf_setUserFolder(folder_ / "Log.txt");
    EXPECT_FALSE(gf_createFlightPlanFolder());
    // The failure logs exactly one line that starts with the function's name and a colon.
    EXPECT_EQ(logCount("gf_createFlightPlanFolder: "), 1u);
    // With no folder, the write fails as well.
    EXPECT_FALSE(lf_write(gf_flightPlanPath(3), "LSZH", "EDDF", SizeCategory::Large));
}

TEST_F(FlightPlanTest, APlanIsWrittenByteForByteAndReplacesAnEarlierOne) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    const auto path = gf_flightPlanPath(12345);
    ASSERT_TRUE(lf_write(path, "LSZH", "LOWW", SizeCategory::Light));
    // The second write replaces the first: only EHAM, KJFK and the Heavy category's IFR are left
    // in the file.
    ASSERT_TRUE(lf_write(path, "EHAM", "KJFK", SizeCategory::Heavy));
    EXPECT_EQ(lf_read(path), lf_plan("IFR", "EHAM", "KJFK"));
    // Like the write, removing reads false when it succeeds.
    EXPECT_FALSE(gf_removeFlightPlan(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(gf_removeFlightPlan(path)) << "a missing file is no error";
}

TEST_F(FlightPlanTest, FlightRulesFollowTheSizeCategory) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    // Light, HighPerf and Rotorcraft fly VFR; Buzjets, Large and Heavy fly IFR.
    const std::pair<SizeCategory, const char*> cases[] = {
        {SizeCategory::Light, "VFR"}, {SizeCategory::Buzjets, "IFR"},  {SizeCategory::Large, "IFR"},
        {SizeCategory::Heavy, "IFR"}, {SizeCategory::HighPerf, "VFR"}, {SizeCategory::Rotorcraft, "VFR"},
    };
    for (const auto& [category, rules] : cases) {
        // Every case writes plan 7, so each write replaces the last one and the read sees only
        // this case.
        ASSERT_TRUE(lf_write(gf_flightPlanPath(7), "LSZH", "LSGG", category));
        EXPECT_EQ(lf_read(gf_flightPlanPath(7)), lf_plan(rules, "LSZH", "LSGG")) << rules;
    }
}

// Codes come from the feed: anything but a plain airport code stays out of the XML.
TEST_F(FlightPlanTest, OnlyAirportCodesAreWritten) {
    ASSERT_TRUE(gf_createFlightPlanFolder());
    // Surrounding spaces are trimmed, and three- or four-character codes of letters and digits are
    // kept. A five-character code, or one with <, /, & or ", becomes an empty element rather than
    // escaped text, and an empty code stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {" LSZH ", "LSZH"}, {"ZRH", "ZRH"}, {"9A1", "9A1"}, {"", ""},
        {"LSZHX", ""},      {"</De", ""},   {"A&B", ""},    {"K\"J", ""},
    };
    for (const auto& [given, written] : cases) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(lf_write(gf_flightPlanPath(8), given, given, SizeCategory::Large));
        EXPECT_EQ(lf_read(gf_flightPlanPath(8)), lf_plan("IFR", written, written));
    }
}

} // namespace
} // namespace simtest
