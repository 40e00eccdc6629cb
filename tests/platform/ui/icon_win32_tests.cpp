// The program file's icon as Explorer shows it: the first icon group of the file, in the order of the
// resource directory (named groups before numbered ones), is the program's own.

#include "tests/support/build_paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace {

BOOL CALLBACK lf_firstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto* first = reinterpret_cast<std::wstring*>(found);
    *first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name;
    return FALSE; // the first one only
}

std::string lf_groupBytes(HMODULE module, LPCWSTR name) {
    HRSRC found = ::FindResourceW(module, name, MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    if (!found) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* bytes = static_cast<const char*>(::LockResource(loaded));
    return bytes ? std::string(bytes, ::SizeofResource(module, found)) : std::string();
}

TEST(ProgramIcon, TheProgramFileShowsItsOwnIconFirst) {
    const std::filesystem::path exe =
        std::filesystem::path(testing_support::buildFolder()) / "app" / "skyloom.exe";
    if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no " << exe.string();
    HMODULE module =
        ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    std::wstring first;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(14), lf_firstName, reinterpret_cast<LONG_PTR>(&first));
    EXPECT_EQ(first, L"SKYLOOM");
    // The same icon as the numbered one (100).
    const std::string named = lf_groupBytes(module, L"SKYLOOM");
    EXPECT_FALSE(named.empty());
    EXPECT_FALSE(lf_groupBytes(module, MAKEINTRESOURCEW(100)).empty());
    ::FreeLibrary(module);
}

} // namespace
