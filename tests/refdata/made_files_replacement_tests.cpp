#include "refdata_fixture.h"

#include "refdata/made_files.h"
#include "tests/support/log_text.h"

#include <gmock/gmock.h>

namespace fs = std::filesystem;

namespace {

class MadeFilesReplacement : public RefdataTest {
protected:
    void SetUp() override {
        RefdataTest::SetUp();
        airports = dir / "airports";
        fs::create_directories(airports / "my_thirdparty");
    }
    fs::path airports;
};

// A replacement saved as pending and then stopped at any point: the next load names the content the
// file holds, whichever of the two it is, and only a content of neither makes the file the user's.
TEST_F(MadeFilesReplacement, TheLoadKeepsTheContentThePendingFileHolds) {
    struct Case {
        const char* what;
        bool listedBefore;
        const char* onDisk; // nullptr: no file
        MadeFiles::State after;
        const char* listedAfter; // the content whose hash the list names; nullptr: not listed
    };
    const std::vector<Case> cases{
        {"stopped before the rename", true, "old", MadeFiles::State::unchanged, "old"},
        {"stopped after the rename", true, "new", MadeFiles::State::unchanged, "new"},
        {"changed by the user since", true, "mine", MadeFiles::State::changed, "new"},
        {"a new file not put in place", false, nullptr, MadeFiles::State::missing, "new"},
        {"a new file put in place", false, "new", MadeFiles::State::unchanged, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = airports / "my_thirdparty" / "LSZH.xml";
        fs::remove(file);
        fs::remove(airports / "made_files.txt");
        {
            MadeFiles made(airports);
            if (c.listedBefore) {
                ASSERT_TRUE(made.writeAndRecord(file, "old"));
            }
            made.recordPending(file, gf_contentHash("new"));
            // Both contents are the program's while the replacement is pending.
            if (c.listedBefore) {
                EXPECT_EQ(made.state(file), MadeFiles::State::unchanged);
            }
            ASSERT_TRUE(made.save());
        }
        if (c.onDisk)
            writeFile(file, c.onDisk);
        else
            fs::remove(file);
        MadeFiles loaded(airports);
        ASSERT_TRUE(loaded.load());
        EXPECT_EQ(loaded.state(file), c.after);
        const auto entries = loaded.entries();
        ASSERT_EQ(entries.count("my_thirdparty/LSZH.xml"), 1u);
        EXPECT_EQ(entries.at("my_thirdparty/LSZH.xml"), gf_contentHash(c.listedAfter));
        // Saved again, the list names the file once.
        ASSERT_TRUE(loaded.save());
        EXPECT_EQ(testing_support::occurrences(readFile(airports / "made_files.txt"), "LSZH.xml"), 1u);
    }
}

// A replacement settled in place names only the new content; one given up names the old one again, or
// nothing for a file that was not listed before.
TEST_F(MadeFilesReplacement, ASettledReplacementNamesOneContent) {
    const fs::path listed = airports / "my_thirdparty" / "LSZH.xml";
    const fs::path fresh = airports / "my_thirdparty" / "EDDF.xml";
    MadeFiles made(airports);
    ASSERT_TRUE(made.writeAndRecord(listed, "old"));
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        made.recordPending(listed, gf_contentHash("new"));
        made.recordPending(fresh, gf_contentHash("new"));
        made.settle(listed, inPlace);
        made.settle(fresh, inPlace);
        const auto entries = made.entries();
        EXPECT_EQ(entries.at("my_thirdparty/LSZH.xml"), gf_contentHash(inPlace ? "new" : "old"));
        EXPECT_EQ(entries.count("my_thirdparty/EDDF.xml"), inPlace ? 1u : 0u);
        writeFile(listed, "new");
        EXPECT_EQ(made.state(listed), inPlace ? MadeFiles::State::unchanged : MadeFiles::State::changed);
        writeFile(listed, "old");
    }
}

} // namespace
