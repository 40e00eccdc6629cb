#include "scan_fixture.h"

#include "core/file_io.h"
#include "refdata/made_files.h"
#include "tests/scan/scan_write_round.h"
#include "tests/support/kill_while_saving.h"

#include <random>

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

class ScanKill : public ScanTest {
protected:
    fs::path folder() const { return dir / "airports/my_thirdparty"; }

    // Every file of the folder but a killed save's temporary one as the list names it (the list as the
    // next scan would load it).
    ::testing::AssertionResult listAndFilesAgree() {
        MadeFiles made(dir / "airports");
        if (!made.load()) return ::testing::AssertionFailure() << "the list cannot be read";
        for (const auto& entry : fs::directory_iterator(folder())) {
            if (gf_isTemporaryFileName(entry.path().filename().string())) continue;
            if (made.state(entry.path()) != MadeFiles::State::unchanged)
                return ::testing::AssertionFailure() << entry.path() << " is not the program's any more";
        }
        return ::testing::AssertionSuccess();
    }
};

// A scan's writing killed at any moment leaves every file it made the program's, and the next scan owns
// and rewrites every one of them: none of them, nor a killed save's temporary file, is taken for the
// user's, and nothing of the killed saves is left.
TEST_F(ScanKill, AScanKilledAtAnyMomentLeavesEveryFileTheProgramsOwn) {
    fs::create_directories(folder());
    // The kill lands anywhere in a scan's writing: after 1 or 2 whole ones, within a span longer than one.
    std::mt19937 engine(1913);
    for (int round = 0; round < 220; ++round) {
        SCOPED_TRACE(round);
        const auto scans = std::uniform_int_distribution<std::size_t>(1, 2)(engine);
        const auto delay = std::uniform_int_distribution<useconds_t>(0, 40'000)(engine);
        ASSERT_TRUE(testing_support::killSaveLoopAfter(SCAN_WRITE_LOOP, dir.string(), scans, delay));
        ASSERT_TRUE(listAndFilesAgree());
    }

    scan_kill::scanWriteRound(folder(), "c", 24);
    std::vector<std::string> expected;
    for (const auto& [name, content] : scan_kill::scanVersion("c", 24)) {
        EXPECT_EQ(read(folder() / name), content) << name;
        expected.push_back(name);
    }
    EXPECT_EQ(filesIn("airports/my_thirdparty"), expected);
    EXPECT_THAT(gf_scanLogCopy(), ::testing::Each(::testing::Not(HasSubstr("your own file"))));
    const std::string log = logText();
    const auto ownFile = log.find("your own file");
    EXPECT_EQ(ownFile, std::string::npos) << log.substr(log.rfind('\n', ownFile) + 1, 300);
    EXPECT_TRUE(listAndFilesAgree());
}

} // namespace
