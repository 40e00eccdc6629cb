/*
 * Reads files, makes links and finds file identities through the POSIX calls. Each failure is
 * returned as the errno of the call that failed, in the system category. readWholeFile reads until
 * the end of the file rather than trusting the size fstat gives, so a file that changes size while
 * it is read, or reports no size, still comes back whole.
 */
#include "platform/testing/files.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {
namespace {

std::error_code lastError() noexcept {
    return {errno, std::system_category()};
}

} // namespace

std::error_code readWholeFile(const std::filesystem::path& path, std::string& content) {
    content.clear();
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    struct stat st {};
    std::error_code error;
    if (::fstat(fd, &st) != 0) {
        error = lastError();
    } else if (S_ISDIR(st.st_mode)) {
        // Opening a folder read-only succeeds, so a folder is turned down here rather than at the
        // first read.
        error = std::make_error_code(std::errc::is_a_directory);
    } else {
        // The size is a first guess only: the file may grow or shrink while it is read.
        std::size_t size = 0;
        // One byte over the size leaves room for the read that returns 0 without a doubling: a
        // 10000-byte file gets 10001 bytes, one read of 10000 and one of 0. A file that reports
        // size 0 still starts at 4096.
        content.resize(std::max<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, 4096));
        for (;;) {
            if (size == content.size()) content.resize(content.size() * 2);
            const ssize_t n = ::read(fd, content.data() + size, content.size() - size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = lastError();
                break;
            }
            if (n == 0) break;
            size += static_cast<std::size_t>(n);
        }
        content.resize(size);
    }
    ::close(fd);
    // A failed read leaves nothing in content, so a caller never sees part of a file beside an
    // error.
    if (error) content.clear();
    return error;
}

std::error_code makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link,
                                 bool) {
    // POSIX links carry no kind: the same call for files and folders.
    if (::symlink(target.c_str(), link.c_str()) != 0) return lastError();
    return {};
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, std::error_code* error) {
    struct stat st {};
    // stat follows links, so a link and its target give the same identity.
    if (::stat(path.c_str(), &st) != 0) {
        if (error) *error = lastError();
        return std::nullopt;
    }
    if (error) error->clear();
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace os
