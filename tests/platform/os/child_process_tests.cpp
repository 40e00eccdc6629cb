#include "platform/os/folders.h"
#include "platform/os/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/process.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using testing_support::TempFolder;

// This test program, started again as the child of the tests below.
std::string thisProgram() {
#ifdef _WIN32
    const fs::path program = os::executableFolder() / "platform_os_tests.exe";
#else
    const fs::path program = os::executableFolder() / "platform_os_tests";
#endif
    const auto text = program.u8string();
    return {text.begin(), text.end()};
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string readAll(os::ChildProcess& child) {
    std::string text;
    char buffer[256];
    std::size_t got = 0;
    while (!child.readOutput(buffer, got) && got > 0)
        text.append(buffer, got);
    return text;
}

// The child half of the tests below, as SKYLOOM_CHILD_ROLE says: "report" writes its current folder and
// SKYLOOM_CHILD_VALUE between marks to its standard output and exits with 7; "hang" writes one byte and
// then waits for ever.
TEST(ChildProcessChild, DoesWhatItsRoleSays) {
    const auto role = os::environmentVariable("SKYLOOM_CHILD_ROLE");
    if (!role || role->empty()) GTEST_SKIP() << "only as the child of the ChildProcess tests";
    if (*role == "report") {
        std::printf("<folder>%s</folder><value>%s</value>\n", utf8(fs::current_path()).c_str(),
                    os::environmentVariable("SKYLOOM_CHILD_VALUE").value_or("(none)").c_str());
        std::fflush(stdout);
        std::exit(7);
    }
    if (*role == "hang") {
        std::fputc('x', stdout);
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(1h);
    }
}

std::string between(const std::string& text, const std::string& tag) {
    const auto open = "<" + tag + ">";
    const auto start = text.find(open);
    const auto end = text.find("</" + tag + ">");
    if (start == std::string::npos || end == std::string::npos) return "(missing " + tag + ")";
    return text.substr(start + open.size(), end - start - open.size());
}

// The child starts in the folder it is given, sees the environment it is given on top of the caller's
// (non-ASCII text included), its output comes through the pipe or into a file, and its exit code back.
TEST(ChildProcess, FolderEnvironmentOutputAndExitCodeComeThrough) {
    TempFolder temp;
    const fs::path folder = temp.path() / fromUtf8("Zürich ✈");
    fs::create_directory(folder);
    const std::vector<std::string> argv{thisProgram(), "--gtest_filter=ChildProcessChild.*"};
    os::ChildProcess::Options options;
    options.workingFolder = folder;
    // Of two values of one name the later counts.
    options.environment = {"SKYLOOM_CHILD_ROLE=report", "SKYLOOM_CHILD_VALUE=replaced",
                           "SKYLOOM_CHILD_VALUE=Zürich ✈ \"quoted\""};

    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "into a file" : "through the pipe");
        options.readOutput = !toFile;
        options.outputFile = toFile ? temp.path() / fromUtf8("out ✈.txt") : fs::path();
        os::ChildProcess child;
        ASSERT_FALSE(child.start(argv, options));
        EXPECT_TRUE(child.running());
        EXPECT_NE(child.id(), 0u);
        EXPECT_NE(child.id(), os::processId());
        std::string output;
        if (!toFile) output = readAll(child);
        EXPECT_EQ(child.wait(), (os::ChildExit{false, 7}));
        EXPECT_FALSE(child.running());
        if (toFile) {
            std::ifstream in(options.outputFile, std::ios::binary);
            output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        EXPECT_EQ(fs::canonical(fromUtf8(between(output, "folder"))), fs::canonical(folder));
        EXPECT_EQ(between(output, "value"), "Zürich ✈ \"quoted\"");
    }
}

// A child that does not end by itself is still running when a wait with a limit gives up, is killed,
// and its output ends.
TEST(ChildProcess, AKilledChildEndsAndSaysSo) {
    os::ChildProcess child;
    os::ChildProcess::Options options;
    options.readOutput = true;
    options.environment = {"SKYLOOM_CHILD_ROLE=hang"};
    ASSERT_FALSE(child.start({thisProgram(), "--gtest_filter=ChildProcessChild.*"}, options));
    // gtest's own lines come first; the child's byte is the last before it waits.
    std::string output;
    char buffer[256];
    std::size_t got = 0;
    while (!output.ends_with('x') && !child.readOutput(buffer, got) && got > 0)
        output.append(buffer, got);
    ASSERT_TRUE(output.ends_with('x')) << output;
    EXPECT_EQ(child.waitFor(20ms), std::nullopt);
    EXPECT_TRUE(child.running());
    child.kill();
    const auto ended = child.waitFor(60s);
    ASSERT_TRUE(ended.has_value());
    EXPECT_TRUE(ended->killed);
    EXPECT_FALSE(child.readOutput(buffer, got));
    EXPECT_EQ(got, 0u);
    child.kill(); // nothing to kill any more
    EXPECT_EQ(child.wait(), os::ChildExit{});
}

TEST(ChildProcess, AProgramThatIsNotThereDoesNotStart) {
    TempFolder temp;
    os::ChildProcess child;
    EXPECT_TRUE(child.start({utf8(temp.path() / "no-such-program")}));
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(child.start({}));
}

} // namespace
