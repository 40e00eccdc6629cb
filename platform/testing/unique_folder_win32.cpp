/*
 * Draws six random letters or digits and tries CreateDirectoryW, up to 100 attempts while the name
 * already exists.
 */
#include "platform/testing/unique_folder.h"

#include "platform/os/win32_headers.h"

#include <random>
#include <string>

namespace os {

std::filesystem::path createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix,
                                         std::error_code& error) {
    static constexpr wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // Size minus 2 skips the terminating NUL: 37 elements give indices 0 to 35.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(letters)) - 2);
    // Going through u8string, the prefix's bytes are taken as UTF-8 when they become the wide
    // native name.
    const std::wstring start = std::filesystem::path(std::u8string(prefix.begin(), prefix.end())).native();
    DWORD code = ERROR_ALREADY_EXISTS;
    // A name taken by another creator at the same moment is tried again with other letters.
    for (int attempt = 0; attempt < 100 && code == ERROR_ALREADY_EXISTS; ++attempt) {
        std::wstring name = start;
        for (int i = 0; i < 6; ++i)
            name += letters[pick(random)];
        const std::filesystem::path folder = parent / name;
        if (::CreateDirectoryW(folder.c_str(), nullptr)) {
            error.clear();
            return folder;
        }
        // Any other error ends the loop at once and is the one returned.
        code = ::GetLastError();
    }
    error = std::error_code(static_cast<int>(code), std::system_category());
    return {};
}

} // namespace os
