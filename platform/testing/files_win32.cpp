#include "platform/testing/files.h"

#include "platform/os/handle_win32.h"
#include "platform/os/win32_errors.h"
#include "platform/os/win32_headers.h"

#include <algorithm>

namespace os {
namespace {

using win32::lastError;

// Every share mode, as the program's own opens: a test's read never keeps a save from going on.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

using win32::Handle;
using win32::isFolder;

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

} // namespace os
