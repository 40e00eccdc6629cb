// Registration codes: in-line registrations, the data file and the user's files, the report files.

#include "livery_test_support.h"

#include <gtest/gtest.h>

namespace livery_testing {
namespace {

class RegcodesTest : public LiveryTest {
protected:
    // The tables of the processing, registration part included.
    void build(std::initializer_list<LiveryData> liveries) {
        scannedLiveries.assign(liveries.begin(), liveries.end());
        gf_sortLiveries(scannedLiveries);
        lf_buildAirlineTable();
        lf_buildAirlineTypeTables();
        lf_addInlineRegcodes();
        gf_buildRegcodeTable();
        scannedLiveries.clear();
    }
    std::string titleOf(std::string_view reg) {
        const auto found = regcodeTitles.find(reg);
        return found == regcodeTitles.end() ? std::string("<none>") : std::string(found->second);
    }
    fs::path offlineReport() { return folder / "output" / "info" / "OfflineRegcodes.txt"; }
    fs::path inlineReport() { return folder / "output" / "errors" / "InlineRegcodes.txt"; }
};

TEST_F(RegcodesTest, LaterSourcesOverrideEarlierOnesRegistrationByRegistration) {
    // In the data file, PH-BXA and PH-BXC are new (2). PH-BXB repeats KLM 1's in-line
    // registration, so it counts as neither new nor replaced. The "not installed" row is skipped,
    // and KLM 3 replaces KLM 2 on PH-BXC (1 replaced).
    writeAigFile({{"KLM 1", "PH-BXA,PH-BXB"},
                  {"KLM 2", "PH-BXC"},
                  {"not installed", "PH-BXD,PH-BXA"},
                  {"KLM 3", "PH-BXC"}});
    fs::create_directories(folder / "input" / "my_regcodes");
    // Each line of a user file has the form "title;reg,reg". PH-BXA moves from KLM 1 to KLM 2
    // (replaced) and PH-BXE is new. The uninstalled title is skipped.
    writeFile(folder / "input" / "my_regcodes" / "mine.txt", "KLM 2;PH-BXA,PH-BXE\nuninstalled;PH-ZZZ\n");
    build({livery("KLM", "B738", "KLM 1", "PH-BXB"), livery("KLM", "B738", "KLM 2"),
           livery("KLM", "B738", "KLM 3")});

    EXPECT_EQ(titleOf("PH-BXA"), "KLM 2"); // the user's file wins
    EXPECT_EQ(titleOf("PH-BXB"), "KLM 1");
    EXPECT_EQ(titleOf("PH-BXC"), "KLM 3"); // the later entry of the data file wins
    EXPECT_EQ(titleOf("PH-BXD"), "<none>");
    EXPECT_EQ(titleOf("PH-BXE"), "KLM 2");
    EXPECT_EQ(titleOf("PH-ZZZ"), "<none>");
    // The plain data file does not stay behind.
    EXPECT_FALSE(fs::exists(folder / "input" / "AIG-regcodes.xml"));

    const std::vector<std::string> report = splitLines(readFile(offlineReport()));
    const std::string aig = (folder / "input" / "AIG-regcodes.xml").string();
    const std::vector<std::string> expected{
        "Processing file " + aig,
        "   regcode PH-BXC for 'KLM 3', instead of the same for 'KLM 2'",
        "2 new regcodes added, 1 regcode replaced",
        "Processing files in " + (folder / "input" / "my_regcodes").string(),
        "   regcode PH-BXA for 'KLM 2', instead of the same for 'KLM 1'",
        "1 new regcode added, 1 regcode replaced",
    };
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(logHas(fmt::format("Offline regcode files processed, results can be found in '{}'",
                                   offlineReport().string())));
    // There is no in-line clash, so no InlineRegcodes.txt is written.
    EXPECT_FALSE(fs::exists(inlineReport()));
}

TEST_F(RegcodesTest, InlineClashesKeepTheFirstLiveryAndAreReported) {
    // Removing the errors folder shows that the report creates it when a clash needs one.
    fs::remove_all(folder / "output" / "errors"); // created when needed
    // After sorting, the first livery keeps a clashing registration: AAL comes before BAW for
    // N100, and "British 2" before "British 3" for G-EUUB.
    build({livery("AAL", "A321", "American", "N100"), livery("BAW", "A320", "British", "N100"),
           livery("BAW", "A320", "British 2", "G-EUUB"), livery("BAW", "A320", "British 3", "G-EUUB")});
    EXPECT_EQ(titleOf("N100"), "American");
    EXPECT_EQ(titleOf("G-EUUB"), "British 2");
    EXPECT_EQ(splitLines(readFile(inlineReport())),
              (std::vector<std::string>{"N100 'British' => already in use by 'American'",
                                        "G-EUUB 'British 3' => already in use by 'British 2'"}));
    EXPECT_TRUE(logHas(fmt::format("2 in-line regcode clashes, see '{}'", inlineReport().string())));
}

TEST_F(RegcodesTest, SpecialEntriesAndUniqueRegistrations) {
    // PH-BXA to PH-BXD give 4 new registrations and two special rows. The empty "do not use" row
    // adds no registration.
    writeAigFile({{"KLM special", "PH-BXA", true},
                  {"KLM pair", "PH-BXB,PH-BXC", true},
                  {"KLM plain", "PH-BXD"},
                  {"do not use", ""}});
    build({livery("KLM", "B738", "KLM special"), livery("KLM", "B738", "KLM pair"),
           livery("KLM", "B738", "KLM plain")});
    EXPECT_EQ(titleOf("PH-BXA"), "KLM special");
    EXPECT_EQ(titleOf("PH-BXB"), "KLM pair");
    EXPECT_EQ(titleOf("PH-BXC"), "KLM pair");
    // Only a special row with exactly one registration makes it unique, so the pair row's PH-BXB
    // and PH-BXC are not unique.
    EXPECT_EQ(uniqueRegcodes, (std::set<std::string, std::less<>>{"PH-BXA"}));
    EXPECT_EQ(std::vector<std::string>(specialTitles.begin(), specialTitles.end()),
              (std::vector<std::string>{"KLM special", "KLM pair"}));
    EXPECT_TRUE(specialTitleSet.contains("KLM pair"));
    EXPECT_FALSE(specialTitleSet.contains("KLM plain"));
    EXPECT_TRUE(logHas("2 special liveries"));
    EXPECT_TRUE(logHas("1 unique liveries"));
    const std::vector<std::string> report = splitLines(readFile(offlineReport()));
    // The second line of the report holds the data file's count line.
    EXPECT_EQ(report.at(1), "4 new regcodes added, 2 regcodes defined as special");
}

TEST_F(RegcodesTest, UndecryptableDataFileLeavesOnlyTheInlineRegistrations) {
    // 200 bytes of 'x' cannot be decrypted. The user file is then skipped as well, and only the
    // in-line PH-BXA remains.
    writeFile(folder / "input" / "AIG-regcodes.enc", std::string(200, 'x'));
    fs::create_directories(folder / "input" / "my_regcodes");
    writeFile(folder / "input" / "my_regcodes" / "mine.txt", "KLM 1;PH-BXB\n");
    writeFile(offlineReport(), "from the last build\n");
    build({livery("KLM", "B738", "KLM 1", "PH-BXA"), livery("KLM", "B738", "KLM 2")});
    EXPECT_EQ(regcodeTitles.size(), 1u);
    EXPECT_EQ(titleOf("PH-BXA"), "KLM 1");
    EXPECT_TRUE(uniqueRegcodes.empty());
    EXPECT_TRUE(regcodeReport.empty());
    // The report from the previous build is left as it was, not overwritten.
    EXPECT_EQ(readFile(offlineReport()), "from the last build\n");
}

TEST_F(RegcodesTest, MissingDataFileAlsoSkipsTheUserFiles) {
    fs::create_directories(folder / "input" / "my_regcodes");
    writeFile(folder / "input" / "my_regcodes" / "mine.txt", "KLM 1;PH-BXB\n");
    build({livery("KLM", "B738", "KLM 1", "PH-BXA")});
    // Without the data file, the user's files are not read either.
    EXPECT_EQ(titleOf("PH-BXB"), "<none>");
    EXPECT_EQ(titleOf("PH-BXA"), "KLM 1");
}

TEST_F(RegcodesTest, UserFileErrorsAreShownAndWhatWasReadIsMerged) {
    std::vector<std::string> shown;
    gf_coreHooks().showMessage = [&](std::string_view text, bool) { shown.emplace_back(text); };
    // An empty data file must exist, because without one the user files are skipped.
    writeAigFile({});
    fs::create_directories(folder / "input" / "my_regcodes");
    // The four-field second line is an error, but the first line is still merged.
    writeFile(folder / "input" / "my_regcodes" / "mine.txt", "KLM 1;PH-BXB\na;b;c;d\n");
    build({livery("KLM", "B738", "KLM 1")});
    EXPECT_EQ(titleOf("PH-BXB"), "KLM 1");
    // One message names the whole folder, not each bad line.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0],
              fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt",
                          (folder / "input" / "my_regcodes").string()));
}

TEST_F(RegcodesTest, DontUseTitlesComeFromEntriesWithoutRegistrations) {
    writeAigFile({{"bad one", ""}, {"good", "PH-BXA"}, {"bad two", ""}});
    // gf_readAigDontUseTitles reads the decrypted AIG-regcodes.xml, so the data file is decrypted
    // here first.
    ASSERT_TRUE(
        gf_streamDecrypt(folder / "input" / "AIG-regcodes.enc", folder / "input" / "AIG-regcodes.xml"));
    gf_readAigDontUseTitles();
    fs::create_directories(folder / "input" / "my_regcodes");
    // In a user file, a line without ";" is a don't-use title, and a line with registrations is
    // not.
    writeFile(folder / "input" / "my_regcodes" / "mine.txt", "user bad\nuser good;PH-BXC\n");
    gf_readUserDontUseTitles();
    // The data file's titles come first in file order, followed by the user's titles.
    EXPECT_EQ(dontUseTitles, (std::vector<std::string>{"bad one", "bad two", "user bad"}));
    EXPECT_TRUE(logHas("2 don't use titles read"));
    EXPECT_TRUE(logHas(
        fmt::format("1 don't use title read from files in {}", (folder / "input" / "my_regcodes").string())));
}

} // namespace
} // namespace livery_testing
