/*
 * Asks the shell for the roaming and local AppData known folders, after any folder set by
 * setAppDataFoldersForTests.
 */
#include "platform/os/folders.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace os {

namespace {

std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id) {
    PWSTR text = nullptr;
    // KF_FLAG_DEFAULT asks for the path alone, without flags that create or check the folder.
    const HRESULT hr = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &text);
    std::optional<std::filesystem::path> result;
    // A failed call, a null text and an empty path all give no folder, so callers see a single
    // empty case.
    if (SUCCEEDED(hr) && text != nullptr && *text != L'\0')
        result = std::filesystem::path(std::wstring(text));
    ::CoTaskMemFree(text); // also after a failure, as the call asks
    return result;
}

} // namespace

std::optional<std::filesystem::path> roamingAppDataFolder() {
    if (auto folder = detail::appDataFolderForTests(true)) return folder;
    return knownFolder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> localAppDataFolder() {
    if (auto folder = detail::appDataFolderForTests(false)) return folder;
    return knownFolder(FOLDERID_LocalAppData);
}

// Windows has no variable to set, so the remedy points at the folder of the user's profile
// instead.
std::string roamingAppDataFolderRemedy() {
    return "Windows names no roaming AppData folder for this user (%APPDATA%, usually "
           "C:\\Users\\<name>\\AppData\\Roaming): make sure that folder exists and can be reached";
}

} // namespace os
