// The program file's icon as Explorer shows it: the first icon group of the file, in the order of the
// resource directory (named groups before numbered ones), is the program's own, and it has an image for
// the large icon views and high display scaling.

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

// The image of a group that the system picks for a size, loaded as an icon; its width in pixels (0 when
// none loads).
int lf_widthPickedFor(HMODULE module, const std::string& group, int size) {
    auto* directory = reinterpret_cast<PBYTE>(const_cast<char*>(group.data()));
    const int id = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)); // RT_ICON
    if (!found) return 0;
    auto* bytes = static_cast<PBYTE>(::LockResource(::LoadResource(module, found)));
    HICON icon = bytes ? ::CreateIconFromResourceEx(bytes, ::SizeofResource(module, found), TRUE, 0x00030000,
                                                    size, size, LR_DEFAULTCOLOR)
                       : nullptr;
    if (!icon) return 0;
    int width = 0;
    ICONINFO info{};
    if (::GetIconInfo(icon, &info)) {
        BITMAP bitmap{};
        if (::GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap))
            width = bitmap.bmWidth;
        if (info.hbmColor) ::DeleteObject(info.hbmColor);
        if (info.hbmMask) ::DeleteObject(info.hbmMask);
    }
    ::DestroyIcon(icon);
    return width;
}

class ProgramIcon : public testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path exe =
            std::filesystem::path(testing_support::buildFolder()) / "app" / "skyloom.exe";
        if (!std::filesystem::exists(exe)) GTEST_SKIP() << "no " << exe.string();
        module =
            ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override {
        if (module) ::FreeLibrary(module);
    }
    HMODULE module = nullptr;
};

TEST_F(ProgramIcon, TheProgramFileShowsItsOwnIconFirst) {
    std::wstring first;
    ::EnumResourceNamesW(module, MAKEINTRESOURCEW(14), lf_firstName, reinterpret_cast<LONG_PTR>(&first));
    EXPECT_EQ(first, L"SKYLOOM");
    // The same icon as the numbered one (100).
    const std::string named = lf_groupBytes(module, L"SKYLOOM");
    EXPECT_FALSE(named.empty());
    EXPECT_FALSE(lf_groupBytes(module, MAKEINTRESOURCEW(100)).empty());
}

// Explorer's large icon views and the title bar and task bar at 150-200 % take the image nearest their
// size: a 256-pixel one, and the small sizes their own, so that none is a blurred enlargement.
TEST_F(ProgramIcon, EverySizeHasAnImageOfItsOwnUpTo256Pixels) {
    for (LPCWSTR group : {static_cast<LPCWSTR>(L"SKYLOOM"), static_cast<LPCWSTR>(MAKEINTRESOURCEW(100))}) {
        const std::string bytes = lf_groupBytes(module, group);
        ASSERT_FALSE(bytes.empty());
        for (const int size : {16, 24, 32, 48, 64, 256}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(lf_widthPickedFor(module, bytes, size), size);
        }
    }
}

} // namespace
