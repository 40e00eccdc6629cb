#include "core/file_io.h"

#include "core/log.h"
#include "durable_files.h"
#include "test_support.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

class FileIoTest : public WorkingFolderTest {};

// The write that leaves the syncing to the caller still replaces a file whole, keeps its permissions
// and leaves no temporary file; a failed one keeps the old file.
TEST_F(FileIoTest, UnsyncedWriteReplacesTheFileWhole) {
    const auto p = folder / "out.txt";
    writeFile(p, "old content that is longer than the new one\n");
    const auto permissions = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(p, permissions);
    EXPECT_TRUE(testing_support::writeUnsynced(p, "new\n"));
    EXPECT_EQ(readFile(p), "new\n");
#ifndef _WIN32 // Windows files carry no permission bits to keep (only a read-only mark)
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, permissions);
#endif
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    std::error_code ec;
    EXPECT_FALSE(testing_support::writeUnsynced(folder / "none" / "f.txt", "x", &ec));
    EXPECT_TRUE(ec);
    fs::create_directories(folder / "dir");
    EXPECT_FALSE(testing_support::writeUnsynced(folder / "dir", "x"));
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
}

// Saves over an existing file (on Windows a replace in one step, which the C runtime's rename cannot do)
// in a folder and under a name with non-ASCII characters, the path built from their UTF-8 text; and the
// log of a working folder with such a name.
TEST_F(FileIoTest, SavesReplaceFilesUnderNonAsciiNames) {
    const fs::path inside = folder / fs::path(u8"Zürich ✈ Kloten");
    fs::create_directory(inside);
    const fs::path target = inside / fs::path(u8"Genève ü Łódź.txt");
    writeFile(target, "old");
    // A killed save's leftover under that name goes at the next save.
    const fs::path leftover = inside / fs::path(u8".Genève ü Łódź.txt.tmp99-17");
    writeFile(leftover, "half");
    EXPECT_TRUE(gf_writeFileAtomically(target, "synced"));
    EXPECT_EQ(readFile(target), "synced");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(testing_support::writeUnsynced(target, "unsynced"));
    EXPECT_EQ(readFile(target), "unsynced");
    ASSERT_EQ(std::distance(fs::directory_iterator(inside), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::directory_iterator(inside)->path().filename().u8string() == u8"Genève ü Łódź.txt");

    os::setWorkingFolder(inside);
    openLog();
    gf_log("logged in Zürich");
    gf_logFlush();
    EXPECT_NE(readFile(inside / "Log.txt").find("logged in Zürich\n"), std::string::npos);
}

// Only what could not be synced is returned: a file that is gone, one in a folder that is gone.
TEST_F(FileIoTest, SyncReturnsTheFilesThatCouldNotBeSynced) {
    fs::create_directories(folder / "a");
    std::vector<fs::path> files;
    for (const auto* name : {"a/1.xml", "a/2.xml", "3.xml"}) {
        files.push_back(folder / name);
        ASSERT_TRUE(testing_support::writeUnsynced(files.back(), name));
    }
    EXPECT_TRUE(gf_syncFiles(files).empty());
    EXPECT_TRUE(gf_syncFiles({}).empty());

    fs::remove(files[1]);
    files.push_back(folder / "gone" / "4.xml");
    EXPECT_EQ(gf_syncFiles(files), (std::vector<fs::path>{files[1], files[3]}));
    EXPECT_EQ(readFile(files[0]), "a/1.xml");
}

// The names of the saves' temporary files, and names that only look like them.
TEST(FileIoNamesTest, OnlyASavesTemporaryNameCountsAsOne) {
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case& c : {Case{".parameters.xml.tmp4711-0", true}, Case{".a.tmp1-22", true},
                          Case{".x.tmp1-2.xml.tmp33-4", true}, Case{"parameters.xml.tmp4711-0", false},
                          Case{".parameters.xml.tmp", false}, Case{".parameters.xml.tmp4711", false},
                          Case{".parameters.xml.tmp4711-", false}, Case{".parameters.xml.tmp-3", false},
                          Case{".parameters.xml.tmp47a1-0", false}, Case{"..tmp1-2", false},
                          Case{".tmp1-2", false}, Case{".my notes.tmp", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gf_isTemporaryFileName(c.name), c.temporary);
    }
}

// What killed saves of a file left is removed by its next save, with a log line; the leftovers of other
// files, the user's files and a save still under way stay.
TEST_F(FileIoTest, TheNextSaveRemovesTheLeftoversOfKilledSavesOfItsFile) {
    openLog();
    const auto p = folder / "LiveriesScanned.xml";
    const std::vector<std::string> leftovers = {".LiveriesScanned.xml.tmp123-0",
                                                ".LiveriesScanned.xml.tmp99-17"};
    const std::vector<std::string> staying = {".LiveriesScanned.xml.bak.tmp5-1", ".LiveriesScanned.xml.tmp",
                                              "LiveriesScanned.xml.tmp5-1", ".other.xml.tmp5-1"};
    for (const auto& name : leftovers)
        writeFile(folder / name, "half");
    for (const auto& name : staying)
        writeFile(folder / name, "mine");
    const std::optional<fs::path> underWay = gf_writeTemporaryBeside(p, "under way");
    ASSERT_TRUE(underWay);

    ASSERT_TRUE(gf_writeFileAtomically(p, "<new/>"));
    EXPECT_EQ(readFile(p), "<new/>");
    for (const auto& name : leftovers)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : staying)
        EXPECT_EQ(readFile(folder / name), "mine") << name;
    EXPECT_EQ(readFile(*underWay), "under way");
    const std::string log = logText();
    for (const auto& name : leftovers)
        EXPECT_EQ(occurrences(log, name + ", left by an interrupted save"), 1u) << log;

    // Once put in place it is no longer under way; a look at the whole folder removes every save's
    // leftovers and nothing else.
    ASSERT_TRUE(gf_replaceWithTemporary(*underWay, p));
    EXPECT_EQ(readFile(p), "under way");
    gf_removeStaleTemporaryFilesIn(folder.path());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"LiveriesScanned.xml", "Log.txt", ".LiveriesScanned.xml.tmp",
                                            "LiveriesScanned.xml.tmp5-1"}));
}

// A temporary file that is not wanted (or cannot be put in place) is removed with its note.
TEST_F(FileIoTest, ATemporaryFileThatIsNotPutInPlaceIsRemoved) {
    const auto p = folder / "f.txt";
    const auto dropped = gf_writeTemporaryBeside(p, "dropped");
    ASSERT_TRUE(dropped);
    gf_dropTemporary(*dropped);
    EXPECT_FALSE(fs::exists(*dropped));
    const auto failing = gf_writeTemporaryBeside(p, "failing");
    ASSERT_TRUE(failing);
    std::error_code ec;
    EXPECT_FALSE(gf_replaceWithTemporary(*failing, folder / "none" / "f.txt", &ec));
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(*failing));
    EXPECT_FALSE(fs::exists(p));
}

} // namespace
