/*
 * Checks the Windows rights helpers against the folders named by the ProgramFiles variables.
 * Program-folder matching ignores case and works by whole components, and the write probe leaves
 * nothing behind in a folder with non-ASCII characters in its name.
 */
#include "platform/os/rights.h"
#include "tests/support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using testing_support::TempFolder;

// Returns an empty path when the variable is not set, which the callers test before use.
fs::path programFiles(const wchar_t* variable) {
    const wchar_t* value = _wgetenv(variable);
    return value ? fs::path(value) : fs::path();
}

TEST(InstallerRights, ProgramFoldersAreTheKnownOnesByWholeComponentsWithoutCase) {
    const fs::path pf = programFiles(L"ProgramFiles");
    ASSERT_FALSE(pf.empty());
    // An upper-cased copy of the same folder must still match, since the comparison ignores case.
    std::wstring upper = pf.wstring();
    for (auto& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    const struct {
        fs::path folder;
        bool under;
    } cases[] = {
        {pf, true},
        {pf / "Skyloom", true},
        {fs::path(upper) / "Skyloom", true},
        {pf / "Skyloom" / ".." / "Other", true},
        {fs::path(pf.wstring() + L" Extra") / "Skyloom", false},
        {pf.parent_path() / "Users" / "pilot" / "Skyloom", false},
        {pf.parent_path() / "Skyloom" / pf.filename(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(os::isUnderProgramFolder(c.folder), c.under) << c.folder.string();
    // This second variable is not set on every system, so its folder is checked only when it is.
    const fs::path pf86 = programFiles(L"ProgramFiles(x86)");
    if (!pf86.empty()) {
        EXPECT_TRUE(os::isUnderProgramFolder(pf86 / "Skyloom"));
    }
}

TEST(InstallerRights, WriteTestLeavesNoProbeAlsoInNonAsciiFolders) {
    TempFolder temp;
    const fs::path folder = temp.path() / fs::path(u8"Zürich ✈");
    fs::create_directory(folder);
    EXPECT_TRUE(os::isFolderWritable(folder));
    EXPECT_FALSE(fs::exists(folder / ".write_test.tmp"));
    EXPECT_FALSE(os::isFolderWritable(folder / "missing"));
    // Not under a program folder: never needs administrator rights.
    EXPECT_FALSE(os::installerNeedsAdministrator(folder));
}

} // namespace
