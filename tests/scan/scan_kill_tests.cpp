#include "scan_fixture.h"

#include "core/file_io.h"
#include "refdata/made_files.h"
#include "tests/scan/scan_write_round.h"
#include "tests/support/build_paths.h"
#include "tests/support/kill_while_saving.h"

#include <chrono>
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
    // The kills are spread over a whole scan's writing: how long one takes here, measured once.
    const auto started = std::chrono::steady_clock::now();
    scan_kill::scanWriteRound(dir / "airports/timing", "a", 24);
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    fs::remove_all(dir / "airports/timing");
    fs::remove(dir / "airports/made_files.txt");
    gf_forgetScanMadeFiles();
    std::mt19937 engine(1913);
    std::uniform_int_distribution<testing_support::KillDelay> delays(
        0, static_cast<testing_support::KillDelay>(span.count() * 6 / 5 + 2000));
    for (int round = 0; round < 220; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(testing_support::killSaveLoopAfter(testing_support::builtFile("scan_write_loop"),
                                                       dir.string(), 1, delays(engine)));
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
