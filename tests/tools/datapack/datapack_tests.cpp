/*
 * Runs the built skyloom-datapack as a child process and checks its results with the program's own
 * decryptor: a file it encrypts must decrypt back to the same bytes, its exit codes must tell
 * usage errors (2) from failures (1), and each data file the build packed into run/input must
 * decrypt to its XML under data/. Each test works in its own temporary folder, made in SetUp and
 * removed with its contents in TearDown.
 */
#include "refdata/data_files.h"
#include "tools/datapack/datapack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/testing/child_process.h"
#include "tests/support/build_paths.h"
#include "tests/support/child_start.h"

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// u8string gives char8_t text, copied byte for byte into a std::string, so a path reaches the
// packer's command line as UTF-8 on every platform.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

// The packer's exit code (-1 when it could not be started or was killed); what it writes goes into
// `output`.
int runPacker(std::vector<std::string> arguments, const std::filesystem::path& output) {
    // The packer's own path goes first, as the program name of the command line.
    arguments.insert(arguments.begin(), testing_support::builtFile("skyloom-datapack"));
    os::ChildProcess packer;
    os::ChildProcess::Options options;
    options.outputFile = output;
    if (testing_support::startChild(packer, arguments, options)) return -1;
    const auto exit = packer.wait();
    // A killed packer also gives -1, so a test never mistakes it for an exit code.
    return exit.killed ? -1 : exit.code;
}

class DatapackTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep the folder apart from other test processes and
        // from the other tests here.
        dir = std::filesystem::temp_directory_path() /
              ("skyloom-datapack-" + std::to_string(os::processId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(DatapackTool, EncryptsForTheProgram) {
    const std::string plain = "<root>" + std::string(9000, 'x') + "</root>";
    std::ofstream(dir / "in.xml", std::ios::binary) << plain;
    ASSERT_EQ(runPacker({"encrypt", utf8(dir / "in.xml"), utf8(dir / "out.enc")}, dir / "output.txt"), 0);
    // The program's reader must accept what the packer wrote, not just the packer itself.
    ASSERT_TRUE(gf_streamDecrypt(dir / "out.enc", dir / "back.xml"));
    EXPECT_EQ(readFile(dir / "back.xml"), plain);
}

TEST_F(DatapackTool, ReportsUsageAndFailures) {
    // No arguments, or a command the packer does not take, is a usage error with code 2; a missing
    // input file is a failure with code 1.
    EXPECT_EQ(runPacker({}, dir / "output.txt"), 2);
    EXPECT_EQ(runPacker({"decrypt", "a", "b"}, dir / "output.txt"), 2);
    EXPECT_EQ(runPacker({"encrypt", utf8(dir / "absent.xml"), utf8(dir / "out.enc")}, dir / "output.txt"), 1);
}

// The build packs data/*.xml into the program's input folder.
TEST_F(DatapackTool, BuildLeavesTheDataFilesInInput) {
    const std::filesystem::path input =
        std::filesystem::path(testing_support::buildFolder()) / "run" / "input";
    // Each name needs both run/input/<name>.enc in the build folder and data/<name>.xml in the
    // source folder.
    for (const std::string name : {"airports", "dbase", "AIG-regcodes"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(gf_streamDecrypt(input / (name + ".enc"), dir / (name + ".xml")));
        EXPECT_EQ(
            readFile(dir / (name + ".xml")),
            readFile(std::filesystem::path(testing_support::sourceFolder()) / "data" / (name + ".xml")));
    }
}

} // namespace
