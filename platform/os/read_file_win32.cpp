#include "platform/os/read_file.h"

#include "platform/os/folder_walk.h"
#include "platform/os/win32_headers.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace os {

namespace {

HANDLE lf_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// Every share mode, so that the program's own saves (a rename over the file) are never held up.
std::intptr_t lf_openForReading(const fs::path& path) {
    callOpenHook(path);
    HANDLE h =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    return reinterpret_cast<std::intptr_t>(h);
}

// A regular file on a disk (not a pipe, console or device).
bool lf_isRegular(HANDLE h) {
    return ::GetFileType(h) == FILE_TYPE_DISK;
}

} // namespace

FileRead readRegularFile(const fs::path& path, std::uintmax_t maxBytes, std::string& bytes,
                         std::error_code* error) {
    bytes.clear();
    const auto fail = [error](FileRead result, DWORD code) {
        if (error != nullptr) *error = std::error_code(static_cast<int>(code), std::system_category());
        return result;
    };
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return fail(FileRead::notRegular, 0);
    const ReadOnlyFile file(path);
    if (!file) {
        const DWORD code = ::GetLastError();
        const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        if (missing && error != nullptr) {
            *error = std::make_error_code(std::errc::no_such_file_or_directory);
            return FileRead::missing;
        }
        return fail(missing ? FileRead::missing : FileRead::failed, code);
    }
    const HANDLE h = lf_handle(file.handle());
    if (!lf_isRegular(h)) return fail(FileRead::notRegular, 0);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h, &size)) return fail(FileRead::failed, ::GetLastError());
    if (static_cast<std::uintmax_t>(size.QuadPart) > maxBytes) return fail(FileRead::tooLarge, 0);
    // One byte more than the size: a read that gives just the size has met the end, and a file that
    // grew since is read on to its end.
    bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes) return fail(FileRead::tooLarge, 0);
            bytes.resize(bytes.size() * 2);
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 30));
        if (!::ReadFile(h, bytes.data() + got, want, &n, nullptr)) {
            const DWORD code = ::GetLastError();
            bytes.clear();
            return fail(FileRead::failed, code);
        }
        if (n == 0) break;
        got += n;
        if (got == static_cast<std::size_t>(size.QuadPart)) break;
    }
    bytes.resize(got);
    if (error != nullptr) error->clear();
    return FileRead::read;
}

ReadOnlyFile::ReadOnlyFile(const fs::path& path) : handle_(lf_openForReading(path)) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::CloseHandle(lf_handle(handle_));
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
    LARGE_INTEGER size{};
    if (handle_ < 0 || !lf_isRegular(lf_handle(handle_)) || !::GetFileSizeEx(lf_handle(handle_), &size))
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    std::size_t got = 0;
    while (got < count) {
        // A positioned read: the handle's own position is not used, so that reads never depend on one
        // another.
        OVERLAPPED at{};
        const std::uint64_t position = offset + got;
        at.Offset = static_cast<DWORD>(position & 0xffffffffu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - got, 1u << 30));
        if (!::ReadFile(lf_handle(handle_), into + got, want, &n, &at) || n == 0) break;
        got += n;
    }
    return got;
}

} // namespace os
