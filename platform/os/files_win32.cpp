#include "platform/os/files.h"

#include "platform/os/handle_win32.h"
#include "platform/os/win32_errors.h"
#include "platform/os/win32_headers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace os {
namespace {

using win32::lastError;

const wchar_t* orCurrentFolder(const std::filesystem::path& path) noexcept {
    return path.empty() ? L"." : path.c_str();
}

// Every share mode: a reader never keeps the program's saves (rename over the file) from going on.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using win32::Handle;
using win32::isFolder;

std::error_code writeAll(HANDLE h, std::string_view content) noexcept {
    while (!content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(h, content.data(), chunk, &written, nullptr)) return lastError();
        if (written == 0) return std::make_error_code(std::errc::io_error);
        content.remove_prefix(written);
    }
    return {};
}

} // namespace

std::error_code writeWholeFile(const std::filesystem::path& path, std::string_view content) noexcept {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastError();
    std::error_code error = writeAll(file.get(), content);
    const std::error_code closed = file.close();
    return error ? error : closed;
}

std::error_code writeNewFile(const std::filesystem::path& path, std::string_view content,
                             Durability durability, const std::filesystem::path& permissionsOf) {
    // Windows files carry no permission bits to copy; only a read-only mark, which a file the program
    // rewrites must not get. A folder is still refused, as on POSIX.
    if (!permissionsOf.empty() && isFolder(permissionsOf))
        return std::make_error_code(std::errc::is_a_directory);
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastError();
    std::error_code error = writeAll(file.get(), content);
    // handedToDisk: the system's cache writes the content out by itself within seconds.
    if (!error && durability == Durability::synced && !::FlushFileBuffers(file.get())) error = lastError();
    const std::error_code closed = file.close();
    if (!error) error = closed;
    if (error) ::DeleteFileW(path.c_str());
    return error;
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // MoveFileExW replaces an existing file in one step (the C runtime's rename refuses to). A virus
    // scanner or the search indexer may hold either file open for a moment: access denied (5) and
    // sharing violations (32) are tried again for about a second before they count.
    constexpr int attempts = 12;
    DWORD code = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        code = ::GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
        // A folder in the way is no passing hold; it is named as on POSIX (not as access denied).
        if (isFolder(to)) return std::make_error_code(std::errc::is_a_directory);
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (attempt + 1)));
    }
    return win32::errorOf(code);
}

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // GCC's copy_file takes every two files for the same one on Windows (stat has no inode numbers
    // there) and refuses to replace any.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return lastError();
    return {};
}

std::error_code removeFile(const std::filesystem::path& path) noexcept {
    if (::DeleteFileW(path.c_str())) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    if (code == ERROR_ACCESS_DENIED && isFolder(path)) {
        if (::RemoveDirectoryW(path.c_str())) return {};
        code = ::GetLastError();
    }
    return win32::errorOf(code);
}

std::error_code syncFile(const std::filesystem::path& path) {
    // FlushFileBuffers needs write access.
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return lastError();
    if (!::FlushFileBuffers(file.get())) return lastError();
    return file.close();
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    // NTFS journals its names: a rename is durable without a flush of the folder.
    if (!isFolder(orCurrentFolder(folder))) return std::make_error_code(std::errc::no_such_file_or_directory);
    return {};
}

std::error_code syncFolderContents(const std::filesystem::path& folder) {
    // A whole volume can be flushed only with administrator rights: each file of the folder instead.
    std::error_code error;
    std::filesystem::directory_iterator it(orCurrentFolder(folder), error);
    if (error) return error;
    for (const auto& entry : it) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        if (auto e = syncFile(entry.path()); e && !error) error = e;
    }
    return error;
}

// ---- FileReader ----------------------------------------------------------------------------------------

FileReader::~FileReader() {
    close();
}

std::error_code FileReader::open(const std::filesystem::path& path) {
    close();
    if (isFolder(path)) return std::make_error_code(std::errc::is_a_directory);
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return lastError();
    handle_ = reinterpret_cast<std::intptr_t>(h);
    return {};
}

std::error_code FileReader::read(std::span<char> into, std::size_t& got) {
    got = 0;
    if (!isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), into.data(), want, &n, nullptr)) return lastError();
    got = n;
    return {};
}

void FileReader::close() {
    if (isOpen()) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, invalidHandle)));
}

} // namespace os
