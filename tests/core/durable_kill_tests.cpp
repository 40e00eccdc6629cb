#include "core/file_io.h"
#include "tests/core/durable_files.h"
#include "tests/support/build_paths.h"
#include "tests/support/kill_while_saving.h"

#include "test_support.h"

#include <random>

using namespace testing_support;

namespace {

class DurableKillTest : public WorkingFolderTest {
protected:
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
            if (gf_isTemporaryFileName(entry.path().filename().string())) found.push_back(entry.path());
        return found;
    }
};

// Saves of every durable file killed at random moments leave their temporary files; the next start
// removes them all, and every file holds one whole save.
TEST_F(DurableKillTest, EveryWriterKilledMidSaveLeavesNothingAtTheNextStart) {
    for (const auto& file : durableFiles())
        fs::create_directories((folder / file.relative).parent_path());
    std::mt19937 engine(2718);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(killSaveLoopAtRandom(testing_support::builtFile("durable_save_loop"),
                                         folder.path().string(), engine));
    }
    // Whether a random kill lands half way depends on the machine's load, and each save removes what
    // earlier killed saves of its file left: one killed save of every file is added as such a save
    // leaves it (half written, under a temporary name of another process), so that the start-up
    // always has something to remove.
    for (const auto& file : durableFiles()) {
        const fs::path target = folder / file.relative;
        writeFile(target.parent_path() / ("." + target.filename().string() + ".tmp1-7"), "round 9");
    }
    ASSERT_FALSE(leftovers().empty());

    gf_removeStaleTemporaryFilesAtStartUp();
    EXPECT_EQ(leftovers(), std::vector<fs::path>());
    for (const auto& file : durableFiles()) {
        const std::string content = readFile(folder / file.relative);
        EXPECT_EQ(content.size(), file.size) << file.relative;
        EXPECT_TRUE(content.starts_with("round ")) << file.relative;
    }
}

} // namespace
