/*
 * Tests the helpers that keep older copies of a file under generation names, and the helpers that
 * remove, count and list files in a folder. A generation name puts one to three zeros before the
 * file name's last dot, so Log.txt becomes Log0.txt, Log00.txt and Log000.txt. Each test builds
 * files in the fixture's working folder, calls one helper, and checks the listing, the file
 * contents or the log text. Tests that search the log call openLog first.
 */
#include "core/generations.h"
#include "core/strings.h"

#include "test_support.h"

#include <algorithm>

using namespace testing_support;

namespace {

class GenerationsTest : public WorkingFolderTest {
protected:
    // Directory iteration order is unspecified, so the names are sorted before they are compared
    // with a literal list. Only direct entries are listed, and a missing folder makes
    // fs::directory_iterator throw.
    std::vector<std::string> names(const fs::path& dir) {
        std::vector<std::string> result;
        for (const auto& e : fs::directory_iterator(dir))
            result.push_back(e.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }
};

using Names = std::vector<std::string>;

TEST_F(GenerationsTest, GenerationNames) {
    // The generation number is the count of zeros: generation 1 inserts "0" and generation 3
    // inserts "000".
    EXPECT_EQ(gf_generationName("Log.txt", 1), fs::path("Log0.txt"));
    EXPECT_EQ(gf_generationName("Log.txt", 3), fs::path("Log000.txt"));
    // Only the last dot counts, so "a.b.xml" becomes "a.b0.xml".
    EXPECT_EQ(gf_generationName("dir/a.b.xml", 1), fs::path("dir/a.b0.xml"));
    // The only dot here is in a folder name, so there is no generation name and the result is an
    // empty path.
    EXPECT_EQ(gf_generationName("in.put/file", 1), fs::path());
}

TEST_F(GenerationsTest, SaveOneGeneration) {
    openLog();
    // A missing file is a success with nothing to copy; the listing shows that no generation file
    // was created.
    EXPECT_TRUE(gf_save1GenerationOf(folder / "missing.xml"));
    EXPECT_EQ(names(folder.path()), (Names{"Log.txt"}));

    writeFile(folder / "parameters.xml", "new");
    writeFile(folder / "parameters0.xml", "old");
    // An existing first generation is overwritten with the current content.
    EXPECT_TRUE(gf_save1GenerationOf(folder / "parameters.xml"));
    EXPECT_EQ(readFile(folder / "parameters0.xml"), "new");

    fs::create_directory(folder / "in.put");
    const auto noDot = folder / "in.put" / "file";
    writeFile(noDot, "x");
    EXPECT_FALSE(gf_save1GenerationOf(noDot));
    EXPECT_FALSE(gf_saveUpto3GenerationsOf(noDot));
    const auto log = logText();
    EXPECT_NE(log.find(fmt::format("==> gf_save1GenerationOf: no dot in filename: {}\n", noDot.string())),
              std::string::npos);
    EXPECT_NE(
        log.find(fmt::format("==> gf_saveUpto3GenerationsOf: no dot in filename: {}\n", noDot.string())),
        std::string::npos);

    // A path below a plain file does not exist either: nothing to keep, nothing logged.
    writeFile(folder / "plain.txt", "x");
    // Asking whether a path below a plain file exists could fail; the helper still answers true,
    // and no "exists(" error reaches the log.
    EXPECT_TRUE(gf_save1GenerationOf(folder / "plain.txt" / "x.xml"));
    EXPECT_EQ(logText().find("exists("), std::string::npos);
}

TEST_F(GenerationsTest, ThreeGenerationsShiftDown) {
    const auto log = folder / "Log.txt";
    writeFile(log, "current");
    EXPECT_TRUE(gf_saveUpto3GenerationsOf(log));
    EXPECT_EQ(names(folder.path()), (Names{"Log.txt", "Log0.txt"}));
    EXPECT_EQ(readFile(folder / "Log0.txt"), "current");

    writeFile(folder / "Log0.txt", "first");
    writeFile(folder / "Log00.txt", "second");
    writeFile(folder / "Log000.txt", "third");
    // Each copy moves one step down: Log00 goes to Log000, Log0 to Log00, and Log.txt to Log0. The
    // old third generation is dropped, so the folder still holds 4 files.
    EXPECT_TRUE(gf_saveUpto3GenerationsOf(log));
    EXPECT_EQ(readFile(log), "current");
    EXPECT_EQ(readFile(folder / "Log0.txt"), "current");
    EXPECT_EQ(readFile(folder / "Log00.txt"), "first");
    EXPECT_EQ(readFile(folder / "Log000.txt"), "second");
    EXPECT_EQ(names(folder.path()).size(), 4u);
}

TEST_F(GenerationsTest, AFailedStepIsLoggedAndTheOthersStillRun) {
    openLog();
    const auto file = folder / "data.xml";
    writeFile(file, "current");
    writeFile(folder / "data0.xml", "first");
    // The folder is created before data00.xml is written, so it blocks the data00 to data000 copy.
    fs::create_directory(folder / "data000.xml"); // the third generation cannot be written
    writeFile(folder / "data00.xml", "second");
    // The result is false, yet the later copies still ran: data00 now holds "first" and data0
    // holds "current".
    EXPECT_FALSE(gf_saveUpto3GenerationsOf(file));
    EXPECT_EQ(readFile(folder / "data00.xml"), "first");
    EXPECT_EQ(readFile(folder / "data0.xml"), "current");
    EXPECT_NE(logText().find(fmt::format("==> copy {} -> {} failed: ", (folder / "data00.xml").string(),
                                         (folder / "data000.xml").string())),
              std::string::npos);
}

TEST_F(GenerationsTest, RemovingFiles) {
    const auto dir = folder / "tblo";
    fs::create_directory(dir);
    for (const char* name : {"a.xml", "B.XmL", "c.txt", "dxml"})
        writeFile(dir / name, "x");
    fs::create_directory(dir / "empty");
    // The XML helper matches the extension in any case. It leaves "dxml", which has no dot, the
    // .txt file and the subfolder.
    gf_removeXMLFilesFromDirectory(dir);
    EXPECT_EQ(names(dir), (Names{"c.txt", "dxml", "empty"}));

    // This helper also takes the empty subfolder, so the folder ends empty.
    gf_removeFilesFromDirectory(dir);
    EXPECT_TRUE(fs::is_empty(dir));
    // Missing folders and files in place of folders are left alone.
    gf_removeFilesFromDirectory(folder / "missing");
    writeFile(folder / "plain", "x");
    gf_removeXMLFilesFromDirectory(folder / "plain");
    EXPECT_TRUE(fs::exists(folder / "plain"));
}

TEST_F(GenerationsTest, RemovingStopsAtANonEmptySubFolder) {
    openLog();
    const auto dir = folder / "output";
    fs::create_directories(dir / "full");
    writeFile(dir / "full" / "inner.txt", "x");
    // A non-empty subfolder raises an error that the helper logs instead of passing on; the file
    // inside it survives.
    gf_removeFilesFromDirectory(dir);
    EXPECT_TRUE(fs::exists(dir / "full" / "inner.txt"));
    EXPECT_NE(logText().find("==> gf_removeFilesFromDirectory exception: "), std::string::npos);
}

TEST_F(GenerationsTest, CountingAndListing) {
    EXPECT_EQ(gf_countDirectoryEntries(folder / "missing"), 0u);
    EXPECT_TRUE(gf_listMyThirdpartyXmlFiles().empty());

    const auto dir = folder / "airports" / "my_thirdparty";
    fs::create_directories(dir);
    for (const char* name : {"KJFK.xml", "egkk.XML", "EGLL.txt", "EDDFX.xml", "LOWW", "ÖBCD.xml", "ÖBC.xml"})
        writeFile(dir / utf8_to_path(name), "x");
    fs::create_directory(dir / "EDDM.xml");
    // The count is 8: the seven files plus the folder named EDDM.xml.
    EXPECT_EQ(gf_countDirectoryEntries(dir), 8u);

    auto stems = gf_listMyThirdpartyXmlFiles();
    std::sort(stems.begin(), stems.end());
    // Only files count, so the EDDM.xml folder is left out. ÖBC is three characters in four bytes
    // and EDDFX is five characters, so neither is listed.
    EXPECT_EQ(stems, (Names{"KJFK", "egkk", "ÖBCD"})); // four characters, not four bytes

    writeFile(folder / "file", "x");
    // Counting a plain file as a folder throws instead of returning 0.
    EXPECT_THROW(gf_countDirectoryEntries(folder / "file"), fs::filesystem_error);
}

} // namespace
