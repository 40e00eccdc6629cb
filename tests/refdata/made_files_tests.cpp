/*
 * Checks MadeFiles, the list of files the program wrote below an airports folder, each with the
 * hash of the content it wrote. writeAndRecord writes a file and lists it, and save and load keep
 * the list in made_files.txt. state, isUsersFile and removeIfMade hash the file on disk again and
 * compare that with the listed hash. A listed file whose content still matches counts as the
 * program's, and an edited or unlisted file counts as the user's and is left alone.
 */
#include "refdata_fixture.h"

#include "refdata/made_files.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <algorithm>

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

class MadeFilesTest : public RefdataTest {
protected:
    void SetUp() override {
        RefdataTest::SetUp();
        airports = dir / "airports";
        fs::create_directories(airports / "my_thirdparty");
        fs::create_directories(airports / "my_simaddon");
    }
    fs::path airports;
};

// Three files: one written and left alone, one written and then overwritten, one never recorded;
// after a save and a fresh load they give unchanged, changed and notListed.
TEST_F(MadeFilesTest, TellsProgramFilesFromUserFilesAndSurvivesSaveAndLoad) {
    MadeFiles made(airports);
    const fs::path ours = airports / "my_thirdparty" / "LSZH.xml";
    const fs::path changed = airports / "my_thirdparty" / "LOWW.txt";
    const fs::path users = airports / "my_thirdparty" / "LSGG.xml";
    ASSERT_TRUE(made.writeAndRecord(ours, "<apf/>\n"));
    ASSERT_TRUE(made.writeAndRecord(changed, "archive/x\n"));
    writeFile(users, "mine");
    writeFile(changed, "archive/my own\n");
    ASSERT_TRUE(made.save());

    // A relative path (from the working folder) names the same file as the absolute one.
    MadeFiles loaded(fs::path("airports"));
    ASSERT_TRUE(loaded.load());
    EXPECT_EQ(loaded.entries().size(), 2u);
    EXPECT_EQ(loaded.state(fs::path("airports/my_thirdparty/LSZH.xml")), MadeFiles::State::unchanged);
    EXPECT_EQ(loaded.state(changed), MadeFiles::State::changed);
    EXPECT_EQ(loaded.state(users), MadeFiles::State::notListed);
    // A file counts as the user's when it exists and is either unlisted or changed; an absent
    // unlisted file such as NONE.xml does not.
    EXPECT_FALSE(loaded.isUsersFile(ours));
    EXPECT_TRUE(loaded.isUsersFile(changed));
    EXPECT_TRUE(loaded.isUsersFile(users));
    EXPECT_FALSE(loaded.isUsersFile(airports / "my_thirdparty" / "NONE.xml"));
    // A listed file that has been deleted is missing, not notListed.
    fs::remove(ours);
    EXPECT_EQ(loaded.state(ours), MadeFiles::State::missing);
}

TEST_F(MadeFilesTest, RemovesOnlyUnchangedProgramFiles) {
    MadeFiles made(airports);
    const fs::path t = airports / "my_thirdparty";
    // A name that the ANSI code page of Windows cannot hold.
    const fs::path b = t / fs::path(u8"Łódź B.txt");
    ASSERT_TRUE(made.writeAndRecord(t / "A.xml", "a"));
    ASSERT_TRUE(made.writeAndRecord(b, "b"));
    ASSERT_TRUE(made.writeAndRecord(t / "C.txt", "c"));
    writeFile(b, "edited by the user");
    writeFile(t / "U.xml", "the user's own");

    // Only A.xml is both listed and unchanged, so it alone is deleted and gives true; the edited,
    // unlisted and absent files each give false and stay as they are.
    EXPECT_TRUE(made.removeIfMade(t / "A.xml"));
    EXPECT_FALSE(made.removeIfMade(b));
    EXPECT_FALSE(made.removeIfMade(t / "U.xml"));
    EXPECT_FALSE(made.removeIfMade(t / "NONE.xml"));
    EXPECT_FALSE(fs::exists(t / "A.xml"));
    EXPECT_EQ(readFile(b), "edited by the user");
    EXPECT_EQ(readFile(t / "U.xml"), "the user's own");
    // The removed file is forgotten; the changed one stays listed as changed.
    EXPECT_THAT(made.entries(), UnorderedElementsAre(::testing::Key("my_thirdparty/C.txt"),
                                                     ::testing::Key("my_thirdparty/Łódź B.txt")));
    EXPECT_EQ(made.state(b), MadeFiles::State::changed);
}

// Enough files for the states to be read on several threads: each in its place, as one by one.
TEST_F(MadeFilesTest, ManyStatesAtOnceAreEachFilesOwn) {
    MadeFiles made(airports);
    const fs::path t = airports / "my_thirdparty";
    std::vector<fs::path> files;
    // Every seventh file is overwritten after it is recorded: i = 0, 7, ..., 294 gives 43 changed
    // states, and none.xml, added last and never listed, must come back notListed in the last
    // place.
    for (int i = 0; i < 300; ++i) {
        files.push_back(t / fmt::format("F{:03}.xml", i));
        ASSERT_TRUE(made.writeAndRecord(files.back(), fmt::format("content {}", i)));
        if (i % 7 == 0) writeFile(files.back(), "edited");
    }
    files.push_back(t / "none.xml");
    const std::vector<MadeFiles::State> states = made.states(files);
    ASSERT_EQ(states.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(states[i], made.state(files[i])) << files[i];
    EXPECT_EQ(std::count(states.begin(), states.end(), MadeFiles::State::changed), 43);
    EXPECT_EQ(states.back(), MadeFiles::State::notListed);
}

TEST_F(MadeFilesTest, DamagedListLinesAreDroppedAndAMissingListIsEmpty) {
    MadeFiles made(airports);
    EXPECT_TRUE(made.load());
    EXPECT_TRUE(made.entries().empty());
    const std::string good(64, 'a');
    // Only the first line survives: 64 hex digits, a blank and a path, with its \r\n end dropped.
    // The other lines fail on a short hash, letters that are not hex, a missing path, a missing
    // blank, and a blank with nothing after it.
    writeFile(airports / "made_files.txt", good + " my_thirdparty/A.xml\r\n" + "xyz my_thirdparty/B.xml\n" +
                                               std::string(64, 'G') + " my_thirdparty/C.xml\n" + good +
                                               "\nno-blank-line\n" + good + " \n");
    ASSERT_TRUE(made.load());
    EXPECT_THAT(made.entries(),
                ElementsAre(std::pair<const std::string, std::string>("my_thirdparty/A.xml", good)));
}

TEST_F(MadeFilesTest, HashesMatchForContentAndFile) {
    // The three bytes include a NUL, so both hashes must cover the full length; a file that is not
    // there gives an empty hash, while empty content still gives 64 characters.
    writeFile(dir / "f.bin", std::string("a\0b", 3));
    EXPECT_EQ(gf_fileHash(dir / "f.bin"), gf_contentHash(std::string_view("a\0b", 3)));
    EXPECT_NE(gf_contentHash("a"), gf_contentHash("b"));
    EXPECT_EQ(gf_contentHash("").size(), 64u);
    EXPECT_TRUE(gf_fileHash(dir / "none").empty());
}

} // namespace
