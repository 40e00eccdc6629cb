/*
 * Carries out the file operations with POSIX calls, and each descriptor opened here carries
 * O_CLOEXEC. writeAll loops until every byte is written, and syncPath opens a path, fsyncs it and
 * closes it; the write and sync calls build on these two. A first error is kept over a later
 * failure of close. FileReader keeps its descriptor in handle_, which is -1 while closed, and
 * open, close and the destructor give back any descriptor it holds.
 */
#include "platform/os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

std::error_code lastError() noexcept {
    return {errno, std::system_category()};
}

const char* orCurrentFolder(const std::filesystem::path& path) noexcept {
    return path.empty() ? "." : path.c_str();
}

// A short write leaves the rest for the next pass: with 10 bytes and 6 written, the loop writes
// the last 4. An interrupted write is tried again; a write of zero bytes would loop forever, so it
// counts as io_error.
std::error_code writeAll(int fd, std::string_view content) noexcept {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// flags adds O_DIRECTORY for a folder, and an empty path syncs the current folder. The fsync error
// is returned, and close's result is ignored.
std::error_code syncPath(const std::filesystem::path& path, int flags) {
    const int fd = ::open(orCurrentFolder(path), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::fsync(fd) != 0) error = lastError();
    ::close(fd);
    return error;
}

} // namespace

std::error_code writeWholeFile(const std::filesystem::path& path, std::string_view content) noexcept {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    std::error_code error = writeAll(fd, content);
    if (::close(fd) != 0 && !error) error = lastError();
    return error;
}

std::error_code writeNewFile(const std::filesystem::path& path, std::string_view content,
                             Durability durability, const std::filesystem::path& permissionsOf) {
    mode_t mode = 0666;
    bool keepMode = false;
    if (!permissionsOf.empty()) {
        struct stat st {};
        // A permissionsOf that stat cannot read is no error: the new file keeps the default mode
        // 0666, narrowed by the umask.
        if (::stat(permissionsOf.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::is_a_directory);
            // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type
            // bits.
            mode = st.st_mode & 07777;
            keepMode = true;
        }
    }
    // O_EXCL makes an existing path fail here, before anything is written, so the unlink below
    // only removes a file this call created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return lastError();
    // Set apart from the creation, which the process's umask would narrow.
    if (keepMode) ::fchmod(fd, mode);
    std::error_code error = writeAll(fd, content);
    if (!error && durability == Durability::synced && ::fsync(fd) != 0) error = lastError();
#ifdef SYNC_FILE_RANGE_WRITE
    // Not waited for: the disk starts on the content now, so that a later sync finds it done.
    if (!error && durability == Durability::handedToDisk) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0 && !error) error = lastError();
    if (error) ::unlink(path.c_str());
    return error;
}

std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
}

std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    return error;
}

std::error_code removeFile(const std::filesystem::path& path) noexcept {
    // errno is read only when remove fails, so a path that is already gone counts as done.
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) return {};
    return lastError();
}

std::error_code syncFile(const std::filesystem::path& path) {
    return syncPath(path, 0);
}

std::error_code syncFolder(const std::filesystem::path& folder) {
    return syncPath(folder, O_DIRECTORY);
}

std::error_code syncFolderContents(const std::filesystem::path& folder) {
    const int fd = ::open(orCurrentFolder(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    std::error_code error;
    // One sync of the file system costs far less than one per file.
    if (::syncfs(fd) != 0) error = lastError();
    ::close(fd);
    return error;
}

// ---- FileReader ----------------------------------------------------------------------------------------

FileReader::~FileReader() {
    close();
}

std::error_code FileReader::open(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    handle_ = fd;
    return {};
}

std::error_code FileReader::read(std::span<char> into, std::size_t& got) {
    got = 0;
    if (!isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), into.data(), into.size());
        // A read cut short by a signal is retried; got stays 0 only at the end of the file or for
        // an empty span.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return lastError();
        got = static_cast<std::size_t>(n);
        return {};
    }
}

void FileReader::close() {
    // handle_ becomes -1 before the descriptor is closed, so a second close or the destructor does
    // nothing.
    if (isOpen()) ::close(static_cast<int>(std::exchange(handle_, invalidHandle)));
}

} // namespace os
