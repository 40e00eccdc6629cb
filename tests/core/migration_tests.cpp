/*
 * Tests the start-up step that compares the program version stored in the parameters file with the
 * running version. One path stores the version only, one migrates an old file and one replaces it
 * with defaults. Each test prepares the user's parameters file, and often a set of leftover files
 * in the working folder, then calls gf_startParameters. It then checks the stored values, the
 * in-memory settings, which leftovers remain and the log. Version 11.0.2 counts as convertible,
 * while 11.0.1 and any number beyond the signed range get a fresh file of defaults, with the old
 * file kept as parameters0.xml.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/migration.h"
#include "core/parameters.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/version.h"
#include "settings_fixture.h"
#include "tests/support/links.h"

using namespace settings_test;

namespace {

// These are the keys an update must drop. writeOldFile stores each with value "1", and the update
// test checks that each one is gone and logged.
const std::vector<std::string> obsoleteKeys{"CALLSIGN_OBJECTIDS",
                                            "PARK_FAKE",
                                            "SUPPRESS_STUB",
                                            "LOG",
                                            "LEARN_SOFT",
                                            "PROGRAM_INSTALL_PATH",
                                            "LATERAL_RANGE",
                                            "CUSTOM_MAX_PARK",
                                            "MAX_LIVE",
                                            "AIRPORT_RANGE",
                                            "AUTO_RANGE_ABOVE_HEIGHT",
                                            "AIRPORT_HEIGHT",
                                            "MSFS_2020",
                                            "AI_PACKAGE_ORDER"};

class Migration : public SettingsTest {
protected:
    // A file as an older version left it: its version, an obsolete entry for every old key, a setting.
    void writeOldFile(const std::string& version) {
        // RANGE 65 differs from the default of 40 written for a too-old file, so the checks can
        // tell a kept value from a reset one.
        std::string entries = entry("PROGRAM_VERSION", version) + entry("RANGE", "65");
        for (const auto& key : obsoleteKeys)
            entries += entry(key, "1");
        writeFile(file(), parametersFile(entries));
    }
    // Files and folders of older versions in the working folder. The upper-case name has a stem of
    // its own: where file names ignore case, ABCD.XML would be abcd.xml.
    void writeLeftovers() {
        // The list mixes names an update removes with names it keeps. The three-, four- and
        // five-character stems, the upper-case name and the non-ASCII stems probe the matching
        // rule for stems.
        for (auto name :
             {"Callsign2ObjectId.txt", "versions.json", "abcd.xml", "EFGH.XML", "abc.xml", "abcde.xml",
              "\u00e4bcd.xml", "\u00e4bc.xml", "input/airports_msfs.xml", "input/airports_msfs_names.xml",
              "input/keep.xml", "TO_BE_LEARNED_OFFLINE/x/y.txt", "new_version/setup.exe"}) {
            fs::create_directories((work / utf8_to_path(name)).parent_path());
            writeFile(work / utf8_to_path(name), "x");
        }
        // This folder has a removable-looking name; the update test expects it to stay.
        fs::create_directories(work / "wxyz.xml");
    }
    std::string running() const { return gf_programVersion.toString(); }
};

TEST_F(Migration, SameVersionLeavesTheFileByteIdentical) {
    // The file is read and the settings are reset, so the start that follows sees a file that
    // already carries the running version.
    ASSERT_TRUE(gf_readParameters());
    gf_resetSettingsForTests();
    const auto before = readFile(file());
    writeLeftovers();

    gf_startParameters();

    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(logText().find("This is a version update"), std::string::npos);
    EXPECT_TRUE(fs::exists(work / "abcd.xml"));
    EXPECT_TRUE(fs::exists(work / "versions.json"));
}

TEST_F(Migration, MissingVersionIsStoredWithoutRemovingAnything) {
    // The file has no PROGRAM_VERSION. The start adds the running version, keeps the obsolete LOG
    // entry and removes no leftovers.
    writeFile(file(), parametersFile(entry("LOG", "1") + entry("RANGE", "65")));
    writeLeftovers();

    gf_startParameters();

    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
    EXPECT_EQ(fileValue(file(), "LOG"), "1");
    EXPECT_TRUE(fs::exists(work / "abcd.xml"));
    EXPECT_EQ(logText().find("This is a version update"), std::string::npos);
}

TEST_F(Migration, DowngradeStoresTheRunningVersionOnly) {
    // A stored version newer than the running one is a downgrade, and only the version entry is
    // rewritten.
    writeOldFile("99.0.0");
    writeLeftovers();

    gf_startParameters();

    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
    EXPECT_EQ(fileValue(file(), "LOG"), "1");
    EXPECT_TRUE(fs::exists(work / "versions.json"));
    EXPECT_EQ(logText().find("This is a version update"), std::string::npos);
}

TEST_F(Migration, UpdateRemovesObsoleteKeysFilesAndFolders) {
    writeOldFile("11.0.2");
    writeLeftovers();

    gf_startParameters();

    for (const auto& key : obsoleteKeys)
        EXPECT_FALSE(fileValue(file(), key)) << key;
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    // The setting kept in the file is also the value loaded into memory.
    EXPECT_EQ(RANGE.value.load(), 65);
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());

    // Stems count in characters: "\u00e4bc" is three of them in four bytes.
    for (auto gone :
         {"Callsign2ObjectId.txt", "versions.json", "abcd.xml", "\u00e4bcd.xml", "input/airports_msfs.xml",
          "input/airports_msfs_names.xml", "TO_BE_LEARNED_OFFLINE", "new_version"})
        EXPECT_FALSE(fs::exists(work / utf8_to_path(gone))) << gone;
    // These survive the update: a stem in upper case, stems of three or five characters, a folder,
    // and an input file whose name is not on the removal list.
    for (auto kept : {"EFGH.XML", "abc.xml", "\u00e4bc.xml", "abcde.xml", "wxyz.xml", "input/keep.xml"})
        EXPECT_TRUE(fs::exists(work / utf8_to_path(kept))) << kept;

    const auto log = logText();
    EXPECT_NE(log.find("This is a version update from 11.0.2 -> " + running() + "\n"), std::string::npos);
    for (const auto& key : obsoleteKeys)
        EXPECT_NE(log.find("Parameter '" + key + "' removed\n"), std::string::npos) << key;
}

TEST_F(Migration, FailedCleanUpLeavesTheOldVersionSoTheNextStartTriesAgain) {
    writeOldFile("11.0.2");
    // A link that points at itself: asking whether it exists fails.
    testing_support::makeLink("versions.json", work / "versions.json");

    // The failure propagates before the version is written, so the file still says 11.0.2 and the
    // next start repeats the clean-up.
    EXPECT_THROW(gf_startParameters(), fs::filesystem_error);
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), "11.0.2");

    fs::remove(work / "versions.json");
    // The settings are reset so the second start reads the file afresh, as a new process would.
    gf_resetSettingsForTests();
    gf_startParameters();
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
}

TEST_F(Migration, TooOldVersionGetsAFileOfDefaultsWhileThisRunKeepsItsValues) {
    writeOldFile("11.0.1");
    writeLeftovers();

    gf_startParameters();

    // The old settings stay at hand beside the new file.
    EXPECT_EQ(fileValue(user / "parameters0.xml", "RANGE"), "65");
    EXPECT_EQ(fileValue(user / "parameters0.xml", "PROGRAM_VERSION"), "11.0.1");

    // This run keeps the old value of 65 in memory while the new file holds the default of 40.
    EXPECT_EQ(RANGE.value.load(), 65);
    EXPECT_EQ(fileValue(file(), "RANGE"), "40");
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
    EXPECT_FALSE(fileValue(file(), "LOG"));
    // A replaced file gets no clean-up of leftovers.
    EXPECT_TRUE(fs::exists(work / "abcd.xml")); // no clean-up for a file that is replaced
    const auto log = logText();
    EXPECT_NE(log.find("This is a version update from 11.0.1 -> " + running()), std::string::npos);
    EXPECT_NE(log.find("\nYour previous version was too old to convert the old text box parameters to the "
                       "newdropbox values.\nSkyloom re-starts with default parameter values ...\n"),
              std::string::npos);
}

// A number beyond the signed range counts as negative: older than the running version, and so also
// older than the oldest convertible one.
TEST_F(Migration, StoredVersionBeyondTheSignedRangeIsTooOld) {
    // 3000000000 exceeds 2147483647, the largest 32-bit signed value.
    writeOldFile("3000000000.0.0");
    gf_startParameters();
    EXPECT_EQ(fileValue(user / "parameters0.xml", "PROGRAM_VERSION"), "3000000000.0.0");
    EXPECT_EQ(fileValue(file(), "RANGE"), "40");
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
}

TEST_F(Migration, TooOldFileThatCannotBeKeptIsNotReplaced) {
    writeOldFile("11.0.1");
    // With the copy blocked, the old file is left unchanged instead of being replaced, and the
    // failure is logged.
    fs::create_directory(user / "parameters0.xml"); // no copy can go there
    gf_startParameters();
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), "11.0.1");
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    EXPECT_NE(logText().find("==> " + file().string() + " could not be kept as a generation"),
              std::string::npos);
}

TEST_F(Migration, FirstStartTicksBothScans) {
    SCAN_LIVERIES.value = false;
    SCAN_AIRPORTS.value = false;
    // The fake controls show that the first start updates the attached controls as well as the
    // values and the file.
    FakeControl liveries, airports;
    SCAN_LIVERIES.attach(&liveries);
    SCAN_AIRPORTS.attach(&airports);

    gf_startParameters();

    EXPECT_TRUE(SCAN_LIVERIES.value.load());
    EXPECT_TRUE(SCAN_AIRPORTS.value.load());
    EXPECT_EQ(liveries.checked, true);
    EXPECT_EQ(airports.checked, true);
    EXPECT_EQ(fileValue(file(), "SCAN_LIVERIES"), "true");
    EXPECT_EQ(fileValue(file(), "SCAN_AIRPORTS"), "true");
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), running());
    EXPECT_EQ(logText().find("This is a version update"), std::string::npos);
}

TEST_F(Migration, ASecondRunInTheSameProcessLeavesTheFileAsItIs) {
    // The first call stores the running version, so the second finds nothing to change and does
    // not rewrite the file.
    gf_startParameters();
    const auto before = readFile(file());
    gf_startParameters();
    EXPECT_EQ(readFile(file()), before);
}

} // namespace
