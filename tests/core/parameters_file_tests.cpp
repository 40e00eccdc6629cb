/*
 * Tests for how settings are loaded from and saved to parameters.xml in the user folder, checked
 * through the file's entries, the log text and the hooks. gf_readParameters does the full load at
 * start-up: it returns true only when it has to write a fresh file of defaults, and false when it
 * reads an existing file or refuses one it cannot read. A save of a single setting updates or
 * appends just that entry, and gf_saveParameters writes the whole registry. When a file is damaged
 * or has no root, it is first kept as parameters0.xml and then rebuilt. Saves that cannot reach
 * the file are kept and retried on a job thread until the close ends it. Most tests reset the
 * settings and hooks they change, so later tests start from defaults.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/hooks.h"
#include "core/parameters.h"
#include "core/program_paths.h"
#include "core/run_control.h"
#include "core/settings.h"
#include "core/version.h"
#include "settings_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/links.h"

using namespace settings_test;

namespace {

// Key order that a full save writes, which is also the order of the startup listing. It has 60
// entries, but AIRP_HEIGHT appears twice, so only 59 keys are distinct. LAST_EPOCH_TIME keeps its
// trailing colon as part of the key.
const std::vector<std::string> registryOrder{"RANDOM",
                                             "AEROWINX",
                                             "LIG_AUTOMATIC",
                                             "COLLISION_USER_AIR",
                                             "COLLISION_USER_GND",
                                             "COLLISION_LIVE_PARKED_GND",
                                             "ALWAYS_ON_TOP",
                                             "SCAN_LIVERIES",
                                             "LIG_PRIORITIZE",
                                             "AIRBORNE_ONLY",
                                             "SCAN_AIRPORTS",
                                             "LIGHT_AIRCRAFT",
                                             "HELICOPTERS",
                                             "HIGH_PERF_AIRCRAFT",
                                             "NAV_LIGHTS_WHILE_PARKED",
                                             "AUTO_RANGE",
                                             "STRAIGHT_PBS_ONLY",
                                             "PARK_SOFT",
                                             "WEEK",
                                             "INITIAL_LOAD_ONLY",
                                             "GUID_CHANGES",
                                             "CUSTOM_PARKING_PERCENTAGE",
                                             "MAIN_WINDOW_X",
                                             "MAIN_WINDOW_Y",
                                             "AIRP_HEIGHT",
                                             "LAST_EPOCH_TIME:",
                                             "HOLDING_THRESHOLD_METERS",
                                             "MAX_HOLDING_MINUTES",
                                             "MAX_FIT",
                                             "MATCHING_DEPTH",
                                             "RANGE",
                                             "AR_ABOVE_HEIGHT",
                                             "MAX_PARK_SEL",
                                             "MAX_LIVE_SEL",
                                             "AIRP_RANGE",
                                             "AIRP_HEIGHT",
                                             "PROGRAM_VERSION",
                                             "MSFS_INSTALL_PATH",
                                             "PORT_NUMBER",
                                             "lfolder0",
                                             "lfolder1",
                                             "lfolder2",
                                             "lfolder3",
                                             "lfolder4",
                                             "lfolder5",
                                             "lfolder6",
                                             "lfolder7",
                                             "lfolder8",
                                             "lfolder9",
                                             "AIG_VERSION",
                                             "DBASE_VERSION",
                                             "AIRPORTS_VERSION",
                                             "LIV_SCAN_VERSION",
                                             "ADDONS_SCAN_VERSION",
                                             "MYSIMADDON24_VERSION",
                                             "MSFS_2024_INSTALL_PATH",
                                             "AI_PACKAGE_SELECTOR",
                                             "DESTINATION",
                                             "BLOCK_CALLSIGN",
                                             "SIM_CHOICE"};

// Keeps duplicates and file order, so comparing with registryOrder checks both the order and the
// doubled AIRP_HEIGHT.
std::vector<std::string> keysOf(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> keys;
    for (auto& [k, v] : entries)
        keys.push_back(k);
    return keys;
}

// Counts overlapping hits, because the search resumes one character after each match. For example,
// "aaa" holds "aa" twice.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Gives the SettingsTest setup its own suite name; file(), user, temp and the log helpers come
// from it.
class ParametersFile : public SettingsTest {};

// The first start has no file: every registered key is written with its default, and the attached
// control shows the loaded value.
TEST_F(ParametersFile, FirstStartWritesEveryRegisteredSettingInRegistryOrder) {
    FakeControl box;
    AUTO_RANGE.attach(&box);

    EXPECT_TRUE(gf_readParameters());

    const auto entries = fileEntries(file());
    // Guards the count of expected keys so that a key added to the registry also shows up here.
    ASSERT_EQ(registryOrder.size(), 60u);
    EXPECT_EQ(keysOf(entries), registryOrder);
    EXPECT_EQ(fileValue(file(), "PROGRAM_VERSION"), gf_programVersion.toString());
    EXPECT_EQ(fileValue(file(), "PORT_NUMBER"), "10747");
    EXPECT_EQ(fileValue(file(), "AIRP_HEIGHT"), "18000");
    EXPECT_EQ(fileValue(file(), "RANDOM"), "true");
    EXPECT_EQ(fileValue(file(), "SIM_CHOICE"), "MSFS 2020");
    EXPECT_EQ(box.checked, true);

    const auto content = readFile(file());
    EXPECT_EQ(content.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <parameters>\n", 0), 0u);

    const auto log = logText();
    // The heading is 34 stars, the 12-character " parameters ", then 34 stars, which makes 80
    // characters. This matches the 80-star closing line checked at the end.
    const std::string heading = std::string(34, '*') + " parameters " + std::string(34, '*');
    EXPECT_NE(log.find("\n\n" + heading + "\n"), std::string::npos);
    EXPECT_NE(log.find(file().string() + " not found,  create new with default values:\n"),
              std::string::npos);
    EXPECT_NE(log.find("\nRANDOM=true\n"), std::string::npos);
    EXPECT_NE(log.find("\nRANGE=40\n"), std::string::npos);
    EXPECT_NE(log.find("\nPORT_NUMBER=\"10747\"\n"), std::string::npos);
    // AIRP_HEIGHT is listed twice because the file holds two entries for it.
    EXPECT_EQ(count(log, "\nAIRP_HEIGHT=18000\n"), 2u);
    // One line per entry, in the file's order, then the closing line.
    auto at = log.find(" not found,  create new with default values:\n");
    // Each search starts just past the previous hit, so the loop fails unless the listing follows
    // registryOrder exactly.
    for (const auto& key : registryOrder) {
        at = log.find("\n" + key + "=", at);
        ASSERT_NE(at, std::string::npos) << key;
        ++at;
    }
    EXPECT_NE(log.find("\n" + std::string(80, '*') + "\n\n", at), std::string::npos);
}

// Each case loads a file holding one or two entries and checks the value in memory afterwards. An
// out-of-range number is clamped, for example RANGE 500 becomes 100 and -5 becomes -1. The
// unparseable "abc" gives 2, not the default 40. An entry with no value attribute gives false,
// zero or empty. Keys are case-sensitive, so "range" leaves RANGE at 40. When a key repeats, the
// first entry wins (65 rather than 8). XML escapes are decoded.
TEST_F(ParametersFile, LoadReadsClampsAndFallsBackToDefaults) {
    struct Case {
        std::string entry;
        std::function<bool()> holds;
    };
    const std::vector<Case> cases{
        {entry("RANGE", "7"), [] { return RANGE.value == 7; }},
        {entry("RANGE", "500"), [] { return RANGE.value == 100; }},
        {entry("RANGE", "abc"), [] { return RANGE.value == 2; }},
        {entry("CUSTOM_PARKING_PERCENTAGE", "-5"), [] { return CUSTOM_PARKING_PERCENTAGE.value == -1; }},
        {entry("AEROWINX", "yes"), [] { return AEROWINX.value.load(); }},
        {entry("GUID_CHANGES", "no"), [] { return !GUID_CHANGES.value.load(); }},
        {entry("GUID_CHANGES", ""), [] { return !GUID_CHANGES.value.load(); }},
        {"    <parameter name=\"GUID_CHANGES\" />\n", [] { return !GUID_CHANGES.value.load(); }},
        {"    <parameter name=\"MAX_FIT\" />\n", [] { return MAX_FIT.value == 0; }},
        {"    <parameter name=\"PORT_NUMBER\" />\n", [] { return PORT_NUMBER.value().empty(); }},
        {entry("LAST_EPOCH_TIME:", "1700000000"), [] { return LAST_EPOCH_TIME.value == 1700000000; }},
        {entry("LAST_EPOCH_TIME", "1700000000"), [] { return LAST_EPOCH_TIME.value == 0; }},
        {entry("range", "65"), [] { return RANGE.value == 40; }},
        {entry("DESTINATION", "EGLL &amp; EDDF"), [] { return DESTINATION.value() == "EGLL & EDDF"; }},
        {entry("RANGE", "65") + entry("RANGE", "8"), [] { return RANGE.value == 65; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // Without a reset, a value from the previous case could make the next case pass.
        gf_resetSettingsForTests();
        writeFile(file(), parametersFile(c.entry));
        // The file exists, so the load reports that this is not a first start.
        EXPECT_FALSE(gf_readParameters());
        EXPECT_TRUE(c.holds());
    }
}

// An unknown key and the file's own order survive the load, and only keys the file lacks are
// appended.
TEST_F(ParametersFile, LoadAppendsMissingKeysAndKeepsForeignEntries) {
    writeFile(file(), parametersFile(entry("FUTURE_SETTING", "1") + entry("RANGE", "65")));
    FakeControl rangeCombo, callsignEdit;
    RANGE.attach(&rangeCombo);
    BLOCK_CALLSIGN.attach(&callsignEdit);

    EXPECT_FALSE(gf_readParameters());

    auto keys = keysOf(fileEntries(file()));
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0], "FUTURE_SETTING");
    EXPECT_EQ(keys[1], "RANGE");
    // Every other registered key appended after them, AIRP_HEIGHT once.
    EXPECT_EQ(keys.size(), 2u + 58u);
    EXPECT_EQ(rangeCombo.text, "65");
    EXPECT_EQ(callsignEdit.text, "");
    EXPECT_NE(logText().find("from '" + file().string() + "'"), std::string::npos);

    // A single save keeps the foreign entry; a full save drops it.
    MAX_FIT.value = 20;
    // A single save touches only its own entry, so FUTURE_SETTING is still there afterwards.
    MAX_FIT.save();
    EXPECT_EQ(fileValue(file(), "FUTURE_SETTING"), "1");
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "20");
    // A full save writes the registry alone, in registry order, which drops the foreign key.
    gf_saveParameters(false);
    EXPECT_FALSE(fileValue(file(), "FUTURE_SETTING"));
    EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
}

// No load comes first here, so each single save works on the file as it is written and does not
// put it in registry order.
TEST_F(ParametersFile, SingleSaveUpdatesEveryEntryOfItsKeyOrAppendsOne) {
    writeFile(file(), parametersFile(entry("RANGE", "65") + entry("WEEK", "false") + entry("RANGE", "8")));
    RANGE.value = 80;
    // Both RANGE entries take the new value, not just the first one.
    RANGE.save();
    WEEK.value = true;
    WEEK.save();
    // set() stores the value and saves it. PORT_NUMBER has no entry yet, so it is appended at the
    // end, and string values are quoted in the log line.
    PORT_NUMBER.set("12000");

    const auto entries = fileEntries(file());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"RANGE", "80"}));
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"WEEK", "true"}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"RANGE", "80"}));
    EXPECT_EQ(entries[3], (std::pair<std::string, std::string>{"PORT_NUMBER", "12000"}));
    EXPECT_NE(logText().find("\nPORT_NUMBER=\"12000\"\n"), std::string::npos);
}

TEST_F(ParametersFile, SingleSaveAddsTheValueAttributeToAnEntryWithoutOne) {
    writeFile(file(), parametersFile("    <parameter name=\"MAX_FIT\" />\n"));
    MAX_FIT.value = 30;
    MAX_FIT.save();
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "30");
}

// A file whose parameters section is not wrapped in root can still be loaded. The first single
// save then rewrites it from memory in the complete layout.
TEST_F(ParametersFile, FileWithoutRootLoadsAndTheFirstSingleSaveRebuildsIt) {
    const std::string withoutRoot = "<?xml version=\"1.0\"?>\n<parameters>\n" + entry("RANGE", "65") +
                                    entry("OLD_KEY", "x") + "</parameters>\n";
    writeFile(file(), withoutRoot);
    EXPECT_FALSE(gf_readParameters());
    EXPECT_EQ(RANGE.value.load(), 65);

    WEEK.value = true;
    // This save rebuilds the file in full registry order under root, so OLD_KEY is dropped. RANGE
    // keeps 65 because the load put it in memory.
    WEEK.save();

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file().c_str()));
    EXPECT_TRUE(doc.child("root").child("parameters"));
    EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
    EXPECT_EQ(fileValue(file(), "WEEK"), "true");
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    EXPECT_NE(
        logText().find("Placing a root level around a new parameters.xml to make it 100% xml compliance"),
        std::string::npos);
    // What the file held before it was rewritten from memory stays at hand.
    EXPECT_EQ(fileValue(user / "parameters0.xml", "OLD_KEY"), "x");
}

// Before the full load the values in memory are still the defaults: a save then (the window closed
// while the run could not start) must not cost the file its settings.
TEST_F(ParametersFile, RepairBeforeTheFullLoadKeepsTheOldFile) {
    // Entries wherever they stand: the section the load reads first, then a stray second section.
    const std::string withoutRoot = "<?xml version=\"1.0\"?>\n<parameters>\n" + entry("RANGE", "65") +
                                    entry("WEEK", "true") + entry("MAIN_WINDOW_X", "5") +
                                    entry("RANGE", "70") + "</parameters>\n<extra><parameters>\n" +
                                    entry("AIRBORNE_ONLY", "yes") + entry("WEEK", "false") +
                                    entry("DESTINATION", "LSZH") + "</parameters></extra>\n";
    writeFile(file(), withoutRoot);
    MAIN_WINDOW_X.value = 123;
    MAIN_WINDOW_X.save();
    // The copy is byte-for-byte the file as found, stray section included.
    EXPECT_EQ(readFile(user / "parameters0.xml"), withoutRoot);
    EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
    EXPECT_EQ(fileValue(file(), "MAIN_WINDOW_X"), "123");
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    EXPECT_EQ(fileValue(file(), "WEEK"), "true");
    EXPECT_EQ(fileValue(file(), "AIRBORNE_ONLY"), "true");
    EXPECT_EQ(fileValue(file(), "DESTINATION"), "LSZH");
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), std::to_string(MAX_FIT.defaultValue));
    // The listing shows what was written, not the defaults in memory.
    const std::string log = logText();
    EXPECT_NE(log.find("\nRANGE=65\n"), std::string::npos);
    // RANGE's default of 40 never appears in the listing, because the rebuilt file holds 65.
    EXPECT_EQ(log.find("\nRANGE=40\n"), std::string::npos);

    // The next start loads the user's values.
    EXPECT_FALSE(gf_readParameters());
    EXPECT_EQ(RANGE.value.load(), 65);
    EXPECT_TRUE(WEEK.value.load());
    EXPECT_TRUE(AIRBORNE_ONLY.value.load());
    EXPECT_EQ(MAIN_WINDOW_X.value.load(), 123);
    EXPECT_EQ(DESTINATION.value(), "LSZH");

    // No room for the copy: the entry goes into the file as it stands, nothing is dropped.
    const std::string small = "<?xml version=\"1.0\"?>\n<parameters>\n" + entry("RANGE", "65") +
                              entry("WEEK", "true") + "</parameters>\n";
    writeFile(file(), small);
    // A directory named parameters0.xml blocks the copy, so no rebuild happens: the entry is
    // appended to the rootless file and the other entries stay.
    fs::remove(user / "parameters0.xml");
    fs::create_directory(user / "parameters0.xml");
    MAIN_WINDOW_X.save();
    EXPECT_EQ(fileEntries(file()), (std::vector<std::pair<std::string, std::string>>{
                                       {"RANGE", "65"}, {"WEEK", "true"}, {"MAIN_WINDOW_X", "123"}}));
    EXPECT_NE(logText().find("==> " + file().string() + " has no root element nor kept as a generation"),
              std::string::npos);
}

// A parse fault after valid entries: the file is kept, then rebuilt from memory, with the entries
// parsed before the fault taking priority.
TEST_F(ParametersFile, SingleSaveIntoADamagedFileKeepsItAndSavesEverySetting) {
    const std::string damaged = parametersFile(entry("RANGE", "65")) + "<broken";
    writeFile(file(), damaged);
    RANGE.value = 65;
    AEROWINX.value = true;

    MAX_FIT.value = 12;
    MAX_FIT.save();

    EXPECT_EQ(readFile(user / "parameters0.xml"), damaged);
    EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "12");
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    EXPECT_EQ(fileValue(file(), "AEROWINX"), "true");

    // What the parser read before the fault wins over the values in memory.
    writeFile(file(), parametersFile(entry("RANGE", "77") + entry("WEEK", "true")) + "<broken");
    // WEEK is false in memory but true in the readable part of the file, and the file's value
    // wins.
    WEEK.value = false;
    MAX_FIT.save();
    EXPECT_EQ(fileValue(file(), "RANGE"), "77");
    EXPECT_EQ(fileValue(file(), "WEEK"), "true");
    EXPECT_EQ(fileValue(file(), "MAX_FIT"), "12");
}

// A setting outside registryOrder still gets its entry. It is written into the new file next to
// the registry defaults, for example RANGE 40.
TEST_F(ParametersFile, SingleSaveOfASettingOutsideTheRegistriesIntoAMissingFileKeepsIt) {
    parking_percentage.value = 45;
    parking_percentage.save();
    EXPECT_EQ(fileValue(file(), "parking_percentage"), "45");
    EXPECT_EQ(fileValue(file(), "RANGE"), "40");
    EXPECT_NE(logText().find("\nparking_percentage=45\n"), std::string::npos);
}

// A single save into a missing file lists its own setting and nothing else: no other setting, no
// closing line without its heading.
TEST_F(ParametersFile, SingleSaveIntoAMissingFileListsOnlyItsSetting) {
    const std::string before = logText();
    MAIN_WINDOW_Y.value = 321;
    MAIN_WINDOW_Y.save();
    EXPECT_EQ(fileValue(file(), "MAIN_WINDOW_Y"), "321");
    EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
    // Only the new tail of the log is compared, so this catches any extra listing line, heading or
    // closing line.
    EXPECT_EQ(logText().substr(before.size()), "MAIN_WINDOW_Y=321\n");
}

// The cut leaves the last tag open, but RANGE reads whole. The load keeps the file as
// parameters0.xml, takes 65 and writes every registered key back.
TEST_F(ParametersFile, FullLoadOfADamagedFileKeepsItBeforeTakingOverItsWholeEntries) {
    const std::string damaged = "<root><parameters>" + entry("RANGE", "65");
    writeFile(file(), damaged);
    EXPECT_FALSE(gf_readParameters()) << "not a first start";
    EXPECT_EQ(readFile(user / "parameters0.xml"), damaged);
    EXPECT_EQ(RANGE.value.load(), 65);
    EXPECT_EQ(fileValue(file(), "RANGE"), "65");
    for (const auto& key : registryOrder)
        EXPECT_TRUE(fileValue(file(), key).has_value()) << key << " is in the file again";
}

// A file cut short (a crash or a full disk during a save by another program, a copy cut off): every
// entry that reads whole before the cut is taken over, by the full load at start-up and by a single
// save alike; an entry cut anywhere in its tag is not (its value would read shortened). The broken
// file is kept as parameters0.xml and the error line names what was taken over.
TEST_F(ParametersFile, AFileCutShortKeepsEveryEntryBeforeTheCut) {
    // The saved file of defaults gives, for each index, the value that an entry past the cut must
    // fall back to.
    gf_saveParameters(true);
    const auto defaults = fileEntries(file());
    const auto entries = saveEverySettingChanged(file());
    ASSERT_EQ(entries.size(), 60u);
    // Index 39 is lfolder0, the 40th entry, which is the one each cut goes into.
    ASSERT_EQ(entries[39].first, "lfolder0");
    const std::string full = readFile(file());
    const std::string fortieth = "<parameter name=\"lfolder0\" value=\"lfolder0 value\"";
    ASSERT_NE(full.find(fortieth), std::string::npos);
    // value=" starts at offset 27 of the fortieth string, so valueStart is 34. The fortieth string
    // is 49 characters long, so the cuts fall at 10, 21, 38, 49 and 51.
    const std::size_t valueStart = fortieth.find("value=\"") + 7;

    struct Cut {
        const char* where;
        std::size_t into; // characters after the "<" of the 40th entry; npos: after its end
        std::size_t kept;
    };
    const Cut cuts[] = {
        {"after the tag's name", 10, 39},
        {"in the key", 21, 39},
        {"in the value", valueStart + 4, 39},
        {"after the value", fortieth.size(), 39},
        {"before the tag's last character", fortieth.size() + 2, 39},
        {"after the entry", std::string::npos, 40},
    };
    // The full load and a single save must take over the same entries.
    for (const bool singleSave : {false, true}) {
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(fmt::format("{}, cut {}", singleSave ? "single save" : "full load", cut.where));
            gf_resetSettingsForTests();
            // Removing the previous copy makes the comparison at 396 see this round's copy only.
            fs::remove(user / "parameters0.xml");
            const std::string broken = cutInEntry(full, 40, cut.into);
            writeFile(file(), broken);
            // The log size marks where this round's lines begin, so the error line is searched for
            // only after it.
            const auto logBefore = logText().size();
            if (singleSave) {
                MAX_PARK_SEL.value = 75; // the one setting saved; the others are still the defaults
                MAX_PARK_SEL.save();
            } else {
                EXPECT_FALSE(gf_readParameters()) << "not a first start";
            }
            EXPECT_EQ(readFile(user / "parameters0.xml"), broken);
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const auto& [key, value] = entries[i];
                // MAX_PARK_SEL is skipped because the save just wrote it as 75, which differs from
                // both the file and the defaults.
                if (singleSave && key == "MAX_PARK_SEL") continue;
                if (i < cut.kept) {
                    EXPECT_EQ(fileValue(file(), key), value) << key;
                } else {
                    EXPECT_EQ(fileValue(file(), key), defaults[i].second) << key << " lies after the cut";
                }
            }
            if (!singleSave) {
                EXPECT_EQ(MSFS_INSTALL_PATH.value(), "MSFS_INSTALL_PATH value");
                // lfolder0 is loaded only when its entry reads whole; otherwise it stays empty,
                // not the cut-short value.
                EXPECT_EQ(lfolder0.value(), cut.kept == 40 ? "lfolder0 value" : "");
                EXPECT_NE(
                    logText().find(fmt::format("==> {}: {} entries read whole before the fault are taken "
                                               "over (RANDOM, AEROWINX, ",
                                               file().string(), cut.kept),
                                   logBefore),
                    std::string::npos);
            }
        }
    }
}

// Nothing reads whole: the file is kept and defaults are written, as at a first start.
TEST_F(ParametersFile, AFileWithNothingWholeStartsAfresh) {
    const std::string cases[] = {"", "<?xml version=\"1.0\"?>\n<root><param",
                                 "<root><parameters><parameter name=\"RANGE\" value=\"6"};
    for (const std::string& broken : cases) {
        SCOPED_TRACE(broken);
        gf_resetSettingsForTests();
        writeFile(file(), broken);
        EXPECT_TRUE(gf_readParameters());
        EXPECT_EQ(readFile(user / "parameters0.xml"), broken);
        EXPECT_EQ(keysOf(fileEntries(file())), registryOrder);
        EXPECT_EQ(RANGE.value.load(), 40);
    }
}

// Reading fails here, not because the file is missing. Neither the load nor the save may replace
// the link or copy it, and both log that the file cannot be read.
TEST_F(ParametersFile, AFileThatCannotBeReadIsNeverOverwritten) {
    // A symbolic link that points at itself cannot be read even by root.
    testing_support::makeLink("parameters.xml", file());
    EXPECT_FALSE(gf_readParameters());
    RANGE.value = 65;
    RANGE.save();
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_FALSE(fs::exists(user / "parameters0.xml"));
    const auto log = logText();
    EXPECT_NE(log.find("==> " + file().string() + " cannot be read"), std::string::npos);
    EXPECT_NE(log.find("==> RANGE is not saved: " + file().string() + " cannot be read"), std::string::npos);
}

// A parameters.xml that is a link to a missing file (a synced or offline folder not there yet) is the
// user's: it is refused with an error line and left as it is, and the run goes on with the defaults.
TEST_F(ParametersFile, ALinkToAMissingFileIsLeftAsItIs) {
    const fs::path target = temp / "offline" / "parameters.xml";
    testing_support::makeLink(target, file());
    EXPECT_FALSE(gf_readParameters()) << "not a first start";
    EXPECT_EQ(RANGE.value, RANGE.defaultValue);
    RANGE.value = 65;
    RANGE.save();
    gf_saveParameters(true);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    EXPECT_EQ(fs::read_symlink(file()), target);
    EXPECT_FALSE(fs::exists(target));
    const auto log = logText();
    EXPECT_NE(log.find("==> " + file().string() + " cannot be read (a link to a missing file"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("not found,  create new with default values"), std::string::npos) << log;
}

#ifndef _WIN32 // a file no one may read: Windows files carry no read permission bits (only a read-only mark)
TEST_F(ParametersFile, AnUnreadableFileKeepsItsContent) {
    // Permission bits do not stop root, so the test has no meaning when run as root.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string content = parametersFile(entry("RANGE", "65"));
    writeFile(file(), content);
    ::chmod(file().c_str(), 0);
    EXPECT_FALSE(gf_readParameters());
    // RANGE still holds its default, because the failed load took nothing over. The save must not
    // put that default over the unreadable file.
    RANGE.save();
    ::chmod(file().c_str(), 0644);
    EXPECT_EQ(readFile(file()), content);
}
#endif

TEST_F(ParametersFile, FailedSavesAreLoggedAsErrors) {
    // Both saves fail because the folder does not exist.
    gf_setUserFolder(temp / "no-such-folder");
    RANGE.save();
    gf_saveParameters(false);
    const auto path = (temp / "no-such-folder" / "parameters.xml").string();
    // The line names the cause, the system's text of the error.
    const auto cause = std::make_error_code(std::errc::no_such_file_or_directory).message();
    // At least two lines are expected, one from the single save and one from the full save, each
    // ending with the system's message for the missing path.
    EXPECT_GE(count(logText(), "==> saving: " + path + " failed (" + cause + ")\n"), 2u);
}

// Only the first LOG entry is removed, and the second, with value 2, moves to index 1 behind
// RANGE.
TEST_F(ParametersFile, RemovalTakesTheFirstEntryOfTheKeyOnly) {
    writeFile(file(), parametersFile(entry("LOG", "1") + entry("RANGE", "65") + entry("LOG", "2")));
    EXPECT_TRUE(gf_removeParameter("LOG"));
    // An absent key returns false, and so does a missing file at 501.
    EXPECT_FALSE(gf_removeParameter("NOT_THERE"));
    const auto entries = fileEntries(file());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"LOG", "2"}));
    EXPECT_NE(logText().find("Parameter 'LOG' removed\n"), std::string::npos);

    fs::remove(file());
    EXPECT_FALSE(gf_removeParameter("RANGE")) << "no file";
}

// While a stop is requested, the per-setting listing stays silent, but the note about creating a
// new file is still logged.
TEST_F(ParametersFile, SettingsListingIsQuietWhileStopping) {
    runControl.stop = true;
    EXPECT_TRUE(gf_readParameters());
    const auto log = logText();
    EXPECT_EQ(log.find("RANGE=40"), std::string::npos);
    EXPECT_NE(log.find(" not found,  create new with default values:"), std::string::npos);
}

// Another program (a backup, a virus scanner, a cloud folder's sync) keeps the file from being written:
// the change is kept, tried again off the caller's thread and written once the file is free; while it
// stays held, the status line says so and the next save writes the kept change with its own.
TEST_F(ParametersFile, AChangeThatCannotBeWrittenIsKeptAndWrittenOnceTheFileIsFree) {
    struct Blocker {
        const char* what;
        std::function<void(const fs::path& user)> hold;
        std::function<void(const fs::path& user)> release;
    };
    const std::string before = parametersFile(entry("RANGE", "40") + entry("AEROWINX", "false"));
    const std::vector<Blocker> blockers{
        {"the file's place taken",
         [](const fs::path& u) {
             // The comma operator runs the remove and then the directory creation, so a directory
             // takes the file's place.
             fs::remove(u / "parameters.xml"), fs::create_directory(u / "parameters.xml");
         },
         [&before](const fs::path& u) {
             fs::remove(u / "parameters.xml");
             writeFile(u / "parameters.xml", before);
         }},
        {"the folder gone for a while", [](const fs::path& u) { fs::remove_all(u); },
         [](const fs::path& u) { fs::create_directories(u); }},
    };
    std::mutex mutex;
    std::vector<std::string> messages;
    // Notices can arrive from the retry thread, so every access to messages goes through the
    // mutex.
    gf_coreHooks().showNotice = [&](std::string_view text) {
        std::lock_guard lock(mutex);
        messages.emplace_back(text);
    };
    const auto shown = [&] {
        std::lock_guard lock(mutex);
        return messages;
    };
    for (const Blocker& b : blockers) {
        for (const bool staysHeld : {false, true}) {
            SCOPED_TRACE(fmt::format("{}, {}", b.what, staysHeld ? "held past the retries" : "freed soon"));
            // Drops retries left over from the previous round, which could otherwise write into
            // this round's file or show its notices.
            gf_forgetPendingParametersSaves();
            gf_resetSettingsForTests();
            {
                std::lock_guard lock(mutex);
                messages.clear();
            }
            fs::create_directories(user);
            writeFile(file(), before);
            gf_setParametersRetryPlan(staysHeld ? ParametersRetryPlan{std::chrono::milliseconds(5), 3}
                                                : ParametersRetryPlan{std::chrono::milliseconds(20), 1000});
            b.hold(user);
            RANGE.value = 65;
            RANGE.save();
            // The save returns with the change still waiting and does not block the caller.
            EXPECT_TRUE(gf_parametersSavesPending());
            if (!staysHeld) {
                b.release(user);
                EXPECT_TRUE(testing_support::eventually([&] { return !gf_parametersSavesPending(); }));
                EXPECT_EQ(fileValue(file(), "RANGE"), "65");
                // A retry that succeeds in the end shows no notice.
                EXPECT_TRUE(shown().empty());
                continue;
            }
            ASSERT_TRUE(testing_support::eventually([&] { return !shown().empty(); }));
            EXPECT_NE(shown().front().find("Settings not saved (RANGE)"), std::string::npos)
                << shown().front();
            EXPECT_NE(shown().front().find("held by another program"), std::string::npos);
            b.release(user);
            AEROWINX.value = true;
            // This save writes RANGE, the change still held from before, together with AEROWINX,
            // and leaves nothing pending.
            AEROWINX.save(); // the next change brings the kept one with it
            EXPECT_EQ(fileValue(file(), "RANGE"), "65");
            EXPECT_EQ(fileValue(file(), "AEROWINX"), "true");
            EXPECT_FALSE(gf_parametersSavesPending());
        }
    }
    // Restores the default plan and hooks so that later tests do not inherit the short retries.
    gf_setParametersRetryPlan({});
    gf_resetCoreHooks();
}

// The close (once the window is gone) ends the save job, however long it would still wait, and writes
// what waits itself: with the file free again by then, the next start has the settings; held through
// the close, they are named one by one in an error line, also while the close keeps the log quiet.
TEST_F(ParametersFile, TheCloseWritesWhatWaitsOrNamesWhatIsLost) {
    std::vector<std::string> notices;
    gf_coreHooks().showNotice = [&](std::string_view text) { notices.emplace_back(text); };
    // MAIN_WINDOW_X gets a label, and other keys return their own names. The error line then shows
    // "label (KEY)" only where the two differ.
    gf_coreHooks().settingLabel = [](std::string_view key) {
        return key == "MAIN_WINDOW_X" ? std::string("window position") : std::string(key);
    };
    for (const bool freed : {true, false}) {
        SCOPED_TRACE(freed ? "freed before the close" : "held through the close");
        gf_resetSettingsForTests();
        runControl.reset();
        notices.clear();
        // A full file is written first so that the loop starts from known content before the
        // directory takes its place.
        gf_saveParameters(false);
        // A plan of 60 s and 10 tries would make the job wait for minutes, so only the close can
        // end it within the 200 ms given.
        gf_setParametersRetryPlan({std::chrono::seconds(60), 10});
        fs::remove(file());
        fs::create_directory(file()); // its place taken: it can be neither read nor written
        RANGE.value = 65;
        RANGE.save();
        MAIN_WINDOW_X.value = 123;
        MAIN_WINDOW_X.save();
        EXPECT_TRUE(gf_parametersSavesPending());
        // The stop request keeps the log quiet, yet the error line naming what is lost must still
        // appear.
        gf_requestStop(StopReason::UserClosedSim, 0);
        // Freeing the file after the stop lets the close write the waiting entries itself.
        if (freed) fs::remove(file());
        const auto lost = gf_finishParametersSaves(std::chrono::milliseconds(200));
        const auto log = logText();
        if (freed) {
            EXPECT_TRUE(lost.empty());
            EXPECT_TRUE(notices.empty());
            gf_resetSettingsForTests();
            runControl.reset();
            EXPECT_FALSE(gf_readParameters()); // the next start
            EXPECT_EQ(RANGE.value, 65);
            EXPECT_EQ(MAIN_WINDOW_X.value, 123);
            continue;
        }
        // MAIN_WINDOW_X comes before RANGE, although RANGE was saved first.
        EXPECT_EQ(lost, (std::vector<std::string>{"MAIN_WINDOW_X", "RANGE"}));
        EXPECT_NE(
            log.find("==> parameters.xml: settings not saved: window position (MAIN_WINDOW_X), RANGE; "),
            std::string::npos)
            << log;
        // One notice names both settings, using the labels from the hook.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices.front().find("Settings not saved (window position, RANGE)"), std::string::npos)
            << notices.front();
        fs::remove(file());
    }
    runControl.reset();
    gf_setParametersRetryPlan({});
    gf_resetCoreHooks();
}

// A thread that hands its saves over (the window thread) never waits for the file, not even for a save
// of another thread under way (on Windows a held file's replace is tried again for a moment): its
// entries are written by the job once the file is free.
TEST_F(ParametersFile, HandedOverSavesNeverWaitForTheFile) {
    gf_saveParameters(false);
    // Holding the file mutex stands for another thread's save that is still in progress.
    std::unique_lock busy(gf_parametersFileMutex()); // a save under way
    std::atomic<bool> returned{false};
    std::thread window([&returned] {
        // After the hand-over, this thread's saves go to the job and never lock the file.
        gf_handOverParameterSaves();
        RANGE.value = 65;
        RANGE.save();
        returned = true;
    });
    EXPECT_TRUE(testing_support::eventually([&] { return returned.load(); })) << "the save waited";
    // While the mutex is held, the file still has the default of 40, so the save has not been
    // written yet.
    EXPECT_EQ(fileValue(file(), "RANGE"), "40");
    busy.unlock();
    window.join();
    // Once the mutex is released, the job writes 65 and then nothing is left pending.
    EXPECT_TRUE(testing_support::eventually([&] { return fileValue(file(), "RANGE") == "65"; }));
    EXPECT_TRUE(testing_support::eventually([] { return !gf_parametersSavesPending(); }));
}

// Each thread saves a different key 150 times. If one thread's save overwrote the file with a
// stale copy, the other key's last value would be lost.
TEST_F(ParametersFile, SavesFromTwoThreadsLoseNothing) {
    gf_saveParameters(false);
    constexpr int rounds = 150;
    std::thread window([] {
        for (int i = 1; i <= rounds; ++i) {
            MAIN_WINDOW_X.value = i;
            MAIN_WINDOW_X.save();
        }
    });
    std::thread worker([] {
        for (int i = 1; i <= rounds; ++i)
            DESTINATION.set("D" + std::to_string(i));
    });
    window.join();
    worker.join();
    EXPECT_EQ(fileValue(file(), "MAIN_WINDOW_X"), std::to_string(rounds));
    EXPECT_EQ(fileValue(file(), "DESTINATION"), "D" + std::to_string(rounds));
}

} // namespace
