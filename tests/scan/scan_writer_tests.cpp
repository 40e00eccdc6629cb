#include "scan_fixture.h"

#include "core/file_io.h"
#include "refdata/made_files.h"
#include "scan/scan_folders.h"
#include "scan/scan_writer.h"

#include "core/task_slots.h"
#include "core/thread_pool.h"

#include <chrono>
#include <cstring>
#include <future>
#include <latch>
#include <optional>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class ScanWriter : public ScanTest {
protected:
    fs::path folder() const { return dir / "airports/my_thirdparty"; }

    void startScan() {
        gf_loadScanMadeFiles();
        gf_clearScanWriteNotes();
        gf_takeStockOfScanFolders({folder()});
        gf_startScanWriters(1);
    }
    std::string line(const std::string& name, const std::string& cause) const {
        return "===> Writing " + (folder() / name).string() + " did not succeed: " + cause;
    }
};

// Every failure of the scan's writing says what failed and why, and leaves the file with its old content
// (or away) and the list naming what the file holds.
TEST_F(ScanWriter, AFailedWriteNamesItsCauseAndKeepsTheOldContent) {
    fs::create_directories(folder());
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(folder() / "LSZH.xml", "<old/>\n"));
    }
    startScan();
    // No folder to write into.
    EXPECT_FALSE(gf_writeScanFile(dir / "airports/gone/EDDF.xml", "<new/>\n"));
    EXPECT_THAT(gf_scanLogCopy(), Contains("===> Writing " + (dir / "airports/gone/EDDF.xml").string() +
                                           " did not succeed: " + std::strerror(ENOENT)));
    // The name is taken by a folder with something in it by the time the new content is put in place.
    ASSERT_TRUE(gf_writeScanFile(folder() / "LOWW.xml", "<new/>\n"));
    fs::create_directories(folder() / "LOWW.xml" / "inside");
    // A listed file whose new content is gone before it could be synced.
    ASSERT_TRUE(gf_writeScanFile(folder() / "LSZH.xml", "<new/>\n"));
    for (const auto& entry : fs::directory_iterator(folder()))
        if (entry.path().filename().string().starts_with(".LSZH.xml.tmp")) fs::remove(entry.path());
    gf_finishScanWrites();

    EXPECT_THAT(gf_scanLogCopy(), Contains(line("LOWW.xml", std::strerror(EISDIR))));
    EXPECT_THAT(gf_scanLogCopy(), Contains(line("LSZH.xml", "its content could not be synced to the disk")));
    EXPECT_EQ(read(folder() / "LSZH.xml"), "<old/>\n");
    MadeFiles& made = gf_scanMadeFiles();
    EXPECT_EQ(made.state(folder() / "LSZH.xml"), MadeFiles::State::unchanged);
    EXPECT_EQ(made.entries().count("my_thirdparty/LOWW.xml"), 0u);
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ::testing::ElementsAre("LOWW.xml", "LSZH.xml"));
}

// Two writes of one file in one scan: the later one stays, also when it comes while the earlier one is
// being put in place (its new content taken by the sync, not yet renamed) and the disk still holds what
// the later one writes (a rescan whose last scan wrote it).
TEST_F(ScanWriter, TheLaterOfTwoWritesStaysWhileTheEarlierIsPutInPlace) {
    fs::create_directories(folder());
    const fs::path file = folder() / "LSZH.xml";
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(file, "<later/>\n"));
    }
    startScan();
    ASSERT_TRUE(gf_writeScanFile(file, "<earlier/>\n"));
    std::optional<bool> wrote;
    gf_scanHooks().duringSync = [&] {
        if (!wrote) wrote = gf_writeScanFile(file, "<later/>\n");
    };
    gf_syncScanWrites();
    gf_finishScanWrites();
    gf_scanHooks().duringSync = nullptr;
    ASSERT_TRUE(wrote);
    EXPECT_TRUE(*wrote);
    EXPECT_EQ(read(file), "<later/>\n");
    EXPECT_EQ(gf_scanMadeFiles().state(file), MadeFiles::State::unchanged);
}

// When the list of program-made files cannot be saved, no file is replaced: a file the list would not
// name is never put in place.
TEST_F(ScanWriter, NoFileIsReplacedWhileTheListCannotBeSaved) {
    fs::create_directories(folder());
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(folder() / "LSZH.xml", "<old/>\n"));
    }
    startScan();
    ASSERT_TRUE(gf_writeScanFile(folder() / "LSZH.xml", "<new/>\n"));
    ASSERT_TRUE(gf_writeScanFile(folder() / "EDDF.xml", "<new/>\n"));
    // The list's name is taken by a folder with something in it.
    fs::remove(dir / "airports/made_files.txt");
    fs::create_directories(dir / "airports/made_files.txt/inside");
    gf_finishScanWrites();

    const std::string cause = (dir / "airports" / "made_files.txt").string() + " could not be saved (" +
                              std::strerror(EISDIR) + ")";
    EXPECT_THAT(gf_scanLogCopy(), Contains(line("LSZH.xml", cause)));
    EXPECT_THAT(gf_scanLogCopy(), Contains(line("EDDF.xml", cause)));
    EXPECT_EQ(read(folder() / "LSZH.xml"), "<old/>\n");
    EXPECT_THAT(filesIn("airports/my_thirdparty"), ::testing::ElementsAre("LSZH.xml"));
    EXPECT_EQ(gf_scanMadeFiles().state(folder() / "LSZH.xml"), MadeFiles::State::unchanged);
}

// A stop of the pool at the close drops the writes still queued: the end of the scan does not wait for
// them, and their files keep what they held.
TEST_F(ScanWriter, WritesDroppedByAStopOfThePoolLeaveTheirFilesAsTheyWere) {
    using namespace std::chrono_literals;
    fs::create_directories(folder());
    {
        MadeFiles last(dir / "airports");
        ASSERT_TRUE(last.writeAndRecord(folder() / "LSZH.xml", "<old/>\n"));
    }
    gf_setScanTaskLimit(1);
    ASSERT_TRUE(gf_stopThreadPool(60s));
    // Both threads of the pool held, as by reads on a stalled disk.
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::latch holding(2);
    for (int i = 0; i < 2; ++i)
        gf_runOnPool([released, &holding] {
            holding.count_down();
            released.wait();
        });
    holding.wait();
    startScan();
    gf_submitScanWrite("LSZH", [this] { gf_writeScanFile(folder() / "LSZH.xml", "<new/>\n"); });
    EXPECT_FALSE(gf_stopThreadPool(20ms));
    gf_finishScanWrites();
    release.set_value();
    EXPECT_TRUE(gf_stopThreadPool(60s));
    EXPECT_EQ(read(folder() / "LSZH.xml"), "<old/>\n");
    gf_resetScanTasks();
}

} // namespace
