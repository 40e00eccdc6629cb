/*
 * Tells whether installing into a folder needs elevation. That is so only when the folder lies
 * under either Program Files folder the shell reports (compared by component, without case), a
 * delete-on-close probe file cannot be written there, and the process token is not elevated.
 */
#include "platform/os/rights.h"

#include "platform/os/win32_headers.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <cwctype>
#include <optional>
#include <string>

namespace os {

namespace {

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR text = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
    std::optional<std::filesystem::path> result;
    // A failed or empty answer gives no value, and the buffer is freed either way, as the call
    // requires.
    if (SUCCEEDED(hr) && text != nullptr && *text != L'\0')
        result = std::filesystem::path(std::wstring(text));
    ::CoTaskMemFree(text);
    return result;
}

bool sameComponent(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Windows compares file names without case.
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// By whole components: "C:\Program Files Extra" is not under "C:\Program Files".
bool lf_isUnder(const std::filesystem::path& folder, const std::filesystem::path& root) {
    auto f = folder.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty()) continue; // a trailing separator
        if (f == folder.end() || !sameComponent(*f, *r)) return false;
    }
    return true;
}

} // namespace

bool isUnderProgramFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // On error absolute() gives an empty path, which lies under no root.
    std::filesystem::path absolute = folder.is_absolute() ? folder : std::filesystem::absolute(folder, ec);
    absolute = absolute.lexically_normal();
    for (const auto& id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        const auto root = knownFolder(id);
        // A Program Files folder that the shell cannot report is skipped.
        if (root && lf_isUnder(absolute, root->lexically_normal())) return true;
    }
    return false;
}

bool isFolderWritable(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / ".write_test.tmp";
    // Removed by the system as the handle closes.
    HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const char zero = 0;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, &zero, 1, &written, nullptr) && written == 1;
    ::CloseHandle(file);
    return ok;
}

bool isElevated() {
    HANDLE token = nullptr;
    // A token that cannot be opened or queried counts as not elevated.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

bool installerNeedsAdministrator(const std::filesystem::path& folder) {
    // By short-circuit order, the probe is written only under a program folder, and elevation is
    // asked only when the write fails.
    return isUnderProgramFolder(folder) && !isFolderWritable(folder) && !isElevated();
}

} // namespace os
