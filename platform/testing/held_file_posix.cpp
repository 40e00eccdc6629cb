/*
 * On Linux the hold is the file system's immutable mark, set by the constructor and cleared by
 * release, so the Sharing asked for makes no difference and no handle is kept.
 */
#include "platform/testing/held_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace os {

namespace {

// Sets or clears the immutable mark; false where the system refuses it.
bool lf_markImmutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first so that setting or clearing this one mark keeps every other flag of
    // the file as it was.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

struct HeldFile::Hold {};

HeldFile::HeldFile(std::filesystem::path path, Sharing) : path_(std::move(path)) {
    held_ = lf_markImmutable(path_, true);
}

HeldFile::~HeldFile() {
    release();
}

void HeldFile::release() {
    // Only a mark this object set is cleared; a failed construction leaves alone a mark that
    // something else set.
    if (held_) lf_markImmutable(path_, false);
    held_ = false;
}

} // namespace os
