#include "platform/os/command_line.h"
#include "platform/os/folders.h"
#include "platform/os/instance_lock.h"
#include "platform/os/locale.h"
#include "platform/os/process.h"
#include "platform/os/shell.h"
#include "tests/support/temp_folder.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path fromUtf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

TEST(KnownFolders, RoamingAndLocalAreTheUsersAppDataFolders) {
    const wchar_t* appData = _wgetenv(L"APPDATA");
    const wchar_t* localAppData = _wgetenv(L"LOCALAPPDATA");
    ASSERT_NE(appData, nullptr);
    ASSERT_NE(localAppData, nullptr);
    const auto roaming = os::roamingAppDataFolder();
    const auto local = os::localAppDataFolder();
    ASSERT_TRUE(roaming.has_value());
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(fs::path(appData).lexically_normal(), roaming->lexically_normal());
    EXPECT_EQ(fs::path(localAppData).lexically_normal(), local->lexically_normal());
    EXPECT_NE(*roaming, *local);
}

// Without a roaming folder the user is told about the profile's AppData folder, not about variables
// Windows does not read.
TEST(KnownFolders, AMissingRoamingFolderIsExplainedInWindowsWords) {
    const std::string remedy = os::roamingAppDataFolderRemedy();
    EXPECT_NE(remedy.find("AppData\\Roaming"), std::string::npos) << remedy;
    EXPECT_EQ(remedy.find("XDG"), std::string::npos) << remedy;
    EXPECT_EQ(remedy.find("HOME"), std::string::npos) << remedy;
}

bool mutexExists(const std::wstring& name) {
    HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

TEST(InstanceLock, TheProgramsLockIsTheSessionsNamedMutex) {
    // A name of this test process's own, so that a running program does not hold it.
    const std::string name = "SkyloomTest" + std::to_string(::GetCurrentProcessId());
    const std::wstring mutex = L"Local\\$" + std::wstring(name.begin(), name.end()) + L"$";
    {
        os::InstanceLock first;
        ASSERT_TRUE(first.tryAcquire(os::instanceLockPath(name)));
        EXPECT_TRUE(mutexExists(mutex));
        // A second start (another CreateMutexW of the name) is refused.
        os::InstanceLock second;
        EXPECT_FALSE(second.tryAcquire(os::instanceLockPath(name)));
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(mutexExists(mutex)); // the refused attempt leaves the holder's mutex alone

        os::InstanceLock moved = std::move(first);
        EXPECT_FALSE(first.held());
        EXPECT_TRUE(moved.held());
        moved.release();
        EXPECT_FALSE(mutexExists(mutex));
        EXPECT_TRUE(second.tryAcquire(os::instanceLockPath(name)));
    }
    EXPECT_FALSE(mutexExists(mutex)); // released with its holder
}

TEST(InstanceLock, PathsWithFoldersAndNonAsciiNamesMakeValidMutexNames) {
    TempFolder temp;
    const fs::path lock = temp.path() / fromUtf8("Zürich ✈") / "Skyloom.lock";
    os::InstanceLock first;
    ASSERT_TRUE(first.tryAcquire(lock));
    os::InstanceLock second;
    EXPECT_FALSE(second.tryAcquire(lock));
    EXPECT_TRUE(second.tryAcquire(temp.path() / "other.lock"));
}

// The child half of the test below: started as a program of its own, it writes the arguments it got
// (as the program reads them) to the file SKYLOOM_ARGS_OUT names.
TEST(CommandLineChild, WritesItsArguments) {
    const auto out = os::environmentVariable("SKYLOOM_ARGS_OUT");
    if (!out || out->empty()) GTEST_SKIP() << "only as the child of SpawnedArgumentsArriveAsGiven";
    std::string text;
    for (const auto& a : os::commandLineArguments(0, nullptr))
        text += a + "|";
    const fs::path target = fromUtf8(*out);
    {
        std::ofstream f(fs::path(target).concat(L".part"), std::ios::binary);
        f << text;
    }
    fs::rename(fs::path(target).concat(L".part"), target);
}

// Blanks, quotes, trailing backslashes, an empty argument and non-ASCII text survive the command line
// that spawnDetached builds and CommandLineToArgvW splits again.
TEST(Shell, SpawnedArgumentsArriveAsGiven) {
    TempFolder temp;
    const fs::path out = temp.path() / fromUtf8("args ✈.txt");
    const auto outUtf8 = out.u8string();
    ASSERT_EQ(::_wputenv_s(L"SKYLOOM_ARGS_OUT", out.c_str()), 0);

    wchar_t exe[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    const auto exeUtf8 = fs::path(exe).u8string();
    const std::vector<std::string> args{std::string(exeUtf8.begin(), exeUtf8.end()),
                                        "--gtest_filter=CommandLineChild.*",
                                        "a b",
                                        "say \"hi\"",
                                        "C:\\trailing\\",
                                        "",
                                        "/PRODUCTION",
                                        "Zürich ✈"};
    ASSERT_TRUE(os::spawnDetached(args));
    for (int i = 0; i < 3000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::_wputenv_s(L"SKYLOOM_ARGS_OUT", L"");
    EXPECT_EQ(readFile(out),
              "--gtest_filter=CommandLineChild.*|a b|say \"hi\"|C:\\trailing\\||/PRODUCTION|Zürich ✈|");

    EXPECT_FALSE(os::spawnDetached({(temp.path() / "no-such-program.exe").string()}));
    EXPECT_FALSE(os::spawnDetached({}));
}

// Text files of programs without Unicode are in the system's ANSI code page, which is not always
// Windows-1252: the same bytes are other letters on a Russian, Polish or Japanese Windows.
TEST(AnsiCodePage, TextIsConvertedFromTheCodePageItWasWrittenIn) {
    struct Case {
        unsigned codePage;
        std::string bytes;
        std::string utf8;
    };
    const Case cases[] = {
        {1252, "Z\xFCrich \x80", "Z\u00FCrich \u20AC"},
        {1251, "\xCC\xEE\xF1\xEA\xE2\xE0", "\u041C\u043E\u0441\u043A\u0432\u0430"},
        {1250, "\xA3\xF3" "d\x9F", "\u0141\u00F3d\u017A"},
        {932, "\x93\x8C\x8B\x9E", "\u6771\u4EAC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_EQ(os::codePageToUtf8(c.bytes, c.codePage), c.utf8);
    }
    EXPECT_EQ(os::codePageToUtf8("", 1251), "");
    EXPECT_EQ(os::codePageToUtf8("abc", 77777), std::nullopt); // no such code page
    // The system's own, never the process's UTF-8.
    EXPECT_NE(os::systemAnsiCodePage(), 65001u);
    EXPECT_NE(os::systemAnsiCodePage(), 0u);
}

// The shell is opened with COM set up on the calling thread (a new worker thread has none), and the
// thread is left as it was found.
TEST(Shell, TheShellIsOpenedWithComOnTheCallingThread) {
    HRESULT inside = E_FAIL;
    HRESULT after = E_FAIL;
    std::thread([&] {
        os::withComForShell([&] {
            inside = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (SUCCEEDED(inside)) ::CoUninitialize();
        });
        after = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (SUCCEEDED(after)) ::CoUninitialize();
    }).join();
    EXPECT_EQ(inside, S_FALSE); // set up already, as a single-threaded apartment
    EXPECT_EQ(after, S_OK);     // and taken down again
}

} // namespace
