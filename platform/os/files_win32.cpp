#include "platform/os/files.h"

#include "platform/os/win32_headers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

namespace os {
namespace {

// Win32 errors as the portable conditions the program compares with (std::errc); others keep their
// Win32 code.
std::error_code errorOf(DWORD code) noexcept {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_DIR_NOT_EMPTY:
        return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return std::make_error_code(std::errc::invalid_argument);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::make_error_code(std::errc::not_enough_memory);
    default:
        return {static_cast<int>(code), std::system_category()};
    }
}

std::error_code lastError() noexcept {
    return errorOf(::GetLastError());
}

const wchar_t* orCurrentFolder(const std::filesystem::path& path) noexcept {
    return path.empty() ? L"." : path.c_str();
}

// Every share mode: a reader never keeps the program's saves (rename over the file) from going on.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
public:
    explicit Handle(HANDLE h) noexcept : h_(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const noexcept { return h_; }
    // Closes now; the close's own failure (a delayed write error) counts.
    std::error_code close() noexcept {
        std::error_code error;
        if (valid() && !::CloseHandle(h_)) error = lastError();
        h_ = INVALID_HANDLE_VALUE;
        return error;
    }

private:
    HANDLE h_;
};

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

bool isFolder(const std::filesystem::path& path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

std::error_code readWholeFile(const std::filesystem::path& path, std::string& content) {
    content.clear();
    if (isFolder(path)) return std::make_error_code(std::errc::is_a_directory);
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return lastError();
    LARGE_INTEGER size{};
    // The size is a first guess only: the file may grow or shrink while it is read.
    const std::size_t guess =
        ::GetFileSizeEx(file.get(), &size) ? static_cast<std::size_t>(size.QuadPart) : 0;
    content.resize(std::max<std::size_t>(guess + 1, 4096));
    std::size_t got = 0;
    for (;;) {
        if (got == content.size()) content.resize(content.size() * 2);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(file.get(), content.data() + got, want, &n, nullptr)) {
            const std::error_code error = lastError();
            content.clear();
            return error;
        }
        if (n == 0) break;
        got += n;
    }
    content.resize(got);
    return {};
}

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
    return errorOf(code);
}

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    // GCC's copy_file takes every two files for the same one on Windows (stat has no inode numbers
    // there) and refuses to replace any.
    if (!::CopyFileW(from.c_str(), to.c_str(), FALSE)) return lastError();
    return {};
}

std::error_code makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link,
                                 bool folder) {
    std::filesystem::path native = target;
    native.make_preferred();
    // A relative target is taken from the link's folder, as on POSIX.
    if (isFolder(native.is_relative() ? link.parent_path() / native : native)) folder = true;
    // Without administrator rights, a link needs the developer mode and this flag; systems before it
    // refuse the flag: once more without.
    const DWORD kind = folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    if (!::CreateSymbolicLinkW(link.c_str(), native.c_str(),
                               kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        (::GetLastError() != ERROR_INVALID_PARAMETER ||
         !::CreateSymbolicLinkW(link.c_str(), native.c_str(), kind)))
        return lastError();
    // Wine reports success and makes nothing: the link itself must be there (followed or not).
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW(link.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return std::make_error_code(std::errc::function_not_supported);
    ::FindClose(find);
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
    return errorOf(code);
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

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, std::error_code* error) {
    // No access beyond the attributes; backup semantics open folders as well.
    Handle file(::CreateFileW(path.c_str(), 0, shareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    if (error) error->clear();
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// ---- FileReader ----------------------------------------------------------------------------------------

FileReader::~FileReader() {
    close();
}

FileReader::FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, invalidHandle)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, invalidHandle);
    }
    return *this;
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
