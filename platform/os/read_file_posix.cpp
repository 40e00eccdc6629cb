/*
 * Reads files without blocking on pipes: readRegularFile opens a ReadOnlyFile, checks with fstat
 * that it is a regular file within maxBytes, then reads it whole into the caller's string.
 * ReadOnlyFile owns the descriptor and closes it on destruction. It also serves sizes and
 * positioned reads for callers that look at a header first. Errors go out as generic_category
 * codes taken from errno.
 */
#include "platform/os/read_file.h"

#include "platform/os/folder_walk.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace os {

namespace {

// Not blocking: a pipe opens at once and is then refused as no regular file.
int lf_openForReading(const fs::path& path) {
    callOpenHook(path);
    int fd = -1;
    // Retried only while a signal interrupts the open.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

FileRead readRegularFile(const fs::path& path, std::uintmax_t maxBytes, std::string& bytes,
                         std::error_code* error) {
    bytes.clear();
    const auto fail = [error](FileRead result, int code) {
        if (error != nullptr) *error = std::error_code(code, std::generic_category());
        return result;
    };
    const ReadOnlyFile file(path);
    // errno is still open's own here, since the constructor does nothing after the open fails.
    if (!file) return fail(errno == ENOENT ? FileRead::missing : FileRead::failed, errno);
    struct stat status {};
    if (::fstat(static_cast<int>(file.handle()), &status) != 0) return fail(FileRead::failed, errno);
    if (!S_ISREG(status.st_mode)) return fail(FileRead::notRegular, 0);
    const auto size = static_cast<std::uintmax_t>(status.st_size);
    if (size > maxBytes) return fail(FileRead::tooLarge, 0);
    // One byte more than the size: a read that gives just the size has met the end, and a file that
    // grew since is read on to its end.
    bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t got = 0;
    for (;;) {
        // A full buffer means the file grew past its stat size. Example with maxBytes 10 and a
        // 10-byte file that grew: the buffer is 11 bytes, one read fills it, and 11 > 10 refuses
        // the file as too large.
        if (got == bytes.size()) {
            if (bytes.size() > maxBytes) return fail(FileRead::tooLarge, 0);
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(static_cast<int>(file.handle()), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            // The caller never keeps part of a failed read.
            bytes.clear();
            return fail(FileRead::failed, code);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got == static_cast<std::size_t>(size)) break;
    }
    // Drops the spare byte or the unused doubled space.
    bytes.resize(got);
    if (error != nullptr) error->clear();
    return FileRead::read;
}

ReadOnlyFile::ReadOnlyFile(const fs::path& path) : handle_(lf_openForReading(path)) {}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::uint64_t> ReadOnlyFile::size() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t ReadOnlyFile::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n =
            ::pread(static_cast<int>(handle_), into + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error ends the loop, and the partial count is returned.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace os
