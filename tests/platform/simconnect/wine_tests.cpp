// The Windows client API under Wine: the same checks (wine/binding_check.cpp) through the stand-in
// transport and through the library binding loaded from our stand-in SimConnect.dll, against the
// in-process simulator stand-in; and what a missing or incomplete library does.
//
// The Windows programs are built with MinGW by tools/simconnect_dll/CMakeLists.txt. In the Windows suite
// this is a Windows program that starts them itself; on the Linux host it starts them under Wine.
#include "tests/support/build_paths.h"
#include "tools/simstub/simstub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#ifdef _WIN32
#include <cstdlib> // _popen, _putenv_s
#else
#include <sys/wait.h>
#endif

namespace fs = std::filesystem;
using skyloom::simstub::Options;
using skyloom::simstub::SimStub;

namespace {

const fs::path kArtifacts = testing_support::builtFile("simconnect-wine");
const fs::path kStandInLibrary = testing_support::builtFile("simconnect-standin-dll");

struct WineRun {
    std::vector<std::string> lines;
    int exitCode = -1;

    bool has(const std::string& prefix) const {
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
    std::string text() const {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

// A variable of the child's environment.
struct Assignment {
    std::string name;
    std::string value;
};

// A path as the Windows program sees it (on the Linux host, Wine's drive Z: is the root).
std::string windowsPath(const fs::path& path) {
#ifdef _WIN32
    return fs::path(path).make_preferred().string();
#else
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
#endif
}

// Runs `exe mode` (under Wine on the Linux host) with the environment variables given, and
// SKYLOOM_SIM_ADDRESS, SKYLOOM_STANDIN_DLL_ADDRESS, MSFS_SDK and MSFS2024_SDK removed unless given;
// `onLine` sees each line of its output as it comes.
WineRun runUnderWine(const fs::path& exe, const std::string& mode, const std::vector<Assignment>& assignments,
                     const std::function<void(const std::string&)>& onLine = {}) {
    const char* removed[] = {"SKYLOOM_SIM_ADDRESS", "SKYLOOM_STANDIN_DLL_ADDRESS", "MSFS_SDK",
                             "MSFS2024_SDK"};
#ifdef _WIN32
    // The child takes this process's environment.
    for (const char* name : removed)
        _putenv_s(name, "");
    for (const Assignment& a : assignments)
        _putenv_s(a.name.c_str(), a.value.c_str());
    const std::string command = "\"\"" + fs::path(exe).make_preferred().string() + "\" " + mode + " 2>NUL\"";
    FILE* pipe = _popen(command.c_str(), "r");
#else
    std::string command = "env";
    for (const char* name : removed)
        command += std::string(" -u ") + name;
    command += " WINEDEBUG=-all WINEPREFIX='" + (kArtifacts / "prefix").string() + "'";
    for (const Assignment& a : assignments)
        command += " " + a.name + "='" + a.value + "'";
    command += " wine '" + exe.string() + "' " + mode + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
#endif
    WineRun run;
    if (pipe == nullptr) return run;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        run.lines.push_back(line);
        if (onLine) onLine(line);
    }
#ifdef _WIN32
    run.exitCode = _pclose(pipe);
    for (const Assignment& a : assignments)
        _putenv_s(a.name.c_str(), "");
#else
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return run;
}

class WineSimConnect : public ::testing::Test {
protected:
    void SetUp() override {
        // Built with the test (a dependency of its target): their absence is a fault of the build.
        ASSERT_TRUE(fs::exists(kArtifacts / "binding_check.exe")) << kArtifacts;
        ASSERT_TRUE(fs::exists(kStandInLibrary)) << kStandInLibrary;
    }

    // A folder of its own holding a copy of the program and, when given, a library beside it.
    fs::path programFolder(const std::string& name, const fs::path& library = {}) {
        const fs::path folder = fs::path(::testing::TempDir()) / ("simconnect-wine-" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::copy_file(kArtifacts / "binding_check.exe", folder / "binding_check.exe");
        if (!library.empty()) fs::copy_file(library, folder / "SimConnect.dll");
        return folder / "binding_check.exe";
    }
};

} // namespace

// The link's calls give the same results through both transports: the documented layouts arrive intact,
// refusals name the packet id their own thread was given, a lost simulator ends with one quit message.
TEST_F(WineSimConnect, BothTransportsPassTheSameChecks) {
    struct Path {
        const char* name;
        bool library;
    };
    for (const Path path : {Path{"stand-in transport", false}, Path{"library binding", true}}) {
        SCOPED_TRACE(path.name);
        Options options;
        options.fps = 0;
        options.removalDelay = std::chrono::milliseconds(0); // removed at once, announced at once
        options.installedTitles = std::set<std::string>{"Airbus A320 Neo Asobo"};
        SimStub stub(options);
        stub.start();
        const std::vector<Assignment> assignments{
            {path.library ? "SKYLOOM_STANDIN_DLL_ADDRESS" : "SKYLOOM_SIM_ADDRESS", stub.address()}};
        const WineRun run = runUnderWine(programFolder("both", kStandInLibrary), "scenario", assignments,
                                         [&](const std::string& line) {
                                             if (line == "LOSE-SIM") stub.dropConnections();
                                         });
        EXPECT_EQ(run.exitCode, 0) << run.text();
        EXPECT_TRUE(run.has("DONE 0")) << run.text();
        EXPECT_TRUE(run.starting("FAIL").empty()) << run.text();
        EXPECT_TRUE(run.starting("REPORT problem").empty()) << run.text();
        // The library binding names the library it loaded and its version; the stand-in transport has none.
        const auto loaded = run.starting("REPORT log SimConnect: loaded ");
        if (path.library) {
            ASSERT_EQ(loaded.size(), 1u) << run.text();
            EXPECT_NE(loaded[0].find("SimConnect.dll, version 0.1.0.0"), std::string::npos) << loaded[0];
        } else {
            EXPECT_TRUE(loaded.empty()) << run.text();
        }
    }
}

// Without a library anywhere every open fails, the reason is told once in plain words (where to get the
// library, where to put it), and nothing crashes.
TEST_F(WineSimConnect, AMissingLibraryIsToldInPlainWordsAndTheOpenIsRetried) {
    const WineRun run = runUnderWine(programFolder("missing"), "open-fails", {});
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.starting("OK the open fails").size(), 3u) << run.text();
    const auto problems = run.starting("REPORT problem ");
    ASSERT_EQ(problems.size(), 1u) << run.text();
    for (const char* words : {"SimConnect.dll was not found", "Microsoft Flight Simulator SDK",
                              "SimConnect SDK\\lib", "copy it to ", "\\SimConnect.dll"})
        EXPECT_NE(problems[0].find(words), std::string::npos) << words << " in " << problems[0];
}

// A library that lacks one of the calls the link uses is refused by name, before any call into it.
TEST_F(WineSimConnect, ALibraryWithoutAnExportIsRefusedNamingIt) {
    const WineRun run = runUnderWine(
        programFolder("incomplete", kArtifacts / "incomplete" / "SimConnect.dll"), "open-fails", {});
    EXPECT_EQ(run.exitCode, 0) << run.text();
    EXPECT_EQ(run.starting("OK the open fails").size(), 3u) << run.text();
    const auto problems = run.starting("REPORT problem ");
    ASSERT_EQ(problems.size(), 1u) << run.text();
    EXPECT_NE(problems[0].find("lacks SimConnect_AIReleaseControl:"), std::string::npos) << problems[0];
    EXPECT_FALSE(run.has("REPORT log SimConnect: loaded")) << run.text();
}

// A library that cannot load because a library it needs is missing says so, naming the error.
TEST_F(WineSimConnect, ALibraryWhoseDependencyIsMissingSaysSo) {
    const WineRun run =
        runUnderWine(programFolder("needs-dependency", kArtifacts / "needs-dependency" / "SimConnect.dll"),
                     "open-fails", {});
    EXPECT_EQ(run.exitCode, 0) << run.text();
    const auto problems = run.starting("REPORT problem ");
    ASSERT_EQ(problems.size(), 1u) << run.text();
    for (const char* words : {"a library it needs is missing", "Windows error 126"})
        EXPECT_NE(problems[0].find(words), std::string::npos) << words << " in " << problems[0];
}

// Without a library beside the program, the SDK of the simulator the user chose is searched first: each
// SDK here holds a library that lacks an export, and the one refused names its folder.
TEST_F(WineSimConnect, TheChosenSimulatorsSdkIsSearchedFirst) {
    const fs::path root = fs::path(::testing::TempDir()) / "simconnect-wine-sdk-folders";
    fs::remove_all(root);
    for (const char* sdk : {"sdk2020", "sdk2024"}) {
        const fs::path lib = root / sdk / "SimConnect SDK" / "lib";
        fs::create_directories(lib);
        fs::copy_file(kArtifacts / "incomplete" / "SimConnect.dll", lib / "SimConnect.dll");
    }
    const std::vector<Assignment> sdks{{"MSFS_SDK", windowsPath(root / "sdk2020")},
                                       {"MSFS2024_SDK", windowsPath(root / "sdk2024")}};
    for (const auto& [chosen, first] : {std::pair{"2020", "sdk2020"}, std::pair{"2024", "sdk2024"}}) {
        SCOPED_TRACE(chosen);
        const WineRun run = runUnderWine(programFolder("sdks"), std::string("open-fails ") + chosen, sdks);
        const auto problems = run.starting("REPORT problem ");
        ASSERT_EQ(problems.size(), 1u) << run.text();
        EXPECT_NE(problems[0].find(std::string(first) + "\\SimConnect SDK\\lib\\SimConnect.dll lacks"),
                  std::string::npos)
            << problems[0];
    }
}
