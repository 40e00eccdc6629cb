#include "platform/os/folder_listing.h"

#include "platform/os/win32_headers.h"

#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace os::folder_listing {

namespace {

// The final path of what `path` leads to (links and junctions resolved; GCC's canonical does not
// resolve them on Windows), or its absolute path when it cannot be opened.
fs::path lf_finalPath(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        std::wstring buffer(MAX_PATH, L'\0');
        DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED);
        if (n >= buffer.size()) {
            buffer.resize(n + 1);
            n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED);
        }
        ::CloseHandle(h);
        if (n > 0 && n < buffer.size()) return fs::path(buffer.substr(0, n));
    }
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal();
}

// A symbolic link or a junction (a mount point): both lead elsewhere. Wine shows a link of the host's
// file system as a reparse point without a tag (no Windows reparse point has tag 0).
bool lf_isLink(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT ||
            found.dwReserved0 == 0);
}

// The type of what the entry leads to: its own attributes, for a link its target's (a dangling link is
// "other").
FolderEntry::Type lf_typeOf(const fs::path& path, const WIN32_FIND_DATAW& found, bool link) {
    DWORD attributes = found.dwFileAttributes;
    if (link) {
        HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return FolderEntry::Type::other;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
        if (!ok) return FolderEntry::Type::other;
        attributes = info.dwFileAttributes;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FolderEntry::Type::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FolderEntry::Type::other;
    return FolderEntry::Type::file;
}

} // namespace

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW found{};
    const fs::path pattern = folder / L"*";
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Nothing matched: only an empty drive root lists no "." entry. A folder that is gone (an
        // updater removed it during the scan) or whose rights deny listing is an error.
        if (code == ERROR_FILE_NOT_FOUND) {
            const DWORD attributes = ::GetFileAttributesW(folder.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return {};
        }
        return {static_cast<int>(code), std::system_category()};
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry& entry = entries.emplace_back();
        entry.path = folder / found.cFileName;
        entry.link = lf_isLink(found);
        entry.type = lf_typeOf(entry.path, found, entry.link);
    } while (::FindNextFileW(find, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(find);
    if (code == ERROR_NO_MORE_FILES) return {};
    return {static_cast<int>(code), std::system_category()};
}

fs::path realPathOf(const fs::path& path) {
    return lf_finalPath(path);
}

} // namespace os::folder_listing
