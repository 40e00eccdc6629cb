#pragma once
// A file that the program may read but neither replace nor remove, as another program makes it: on
// Linux an immutable file (the right to set the mark and a file system that has it are needed), on
// Windows a file held open by the C runtime, which shares it for reading and writing but not for its
// removal or replacement (as a backup or sync client holds a file).

#include <filesystem>
#include <fstream>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace testing_support {

class HeldFile {
public:
    explicit HeldFile(std::filesystem::path path) : path_(std::move(path)) { held_ = mark(true); }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False where the file could not be held (no right, or no such mark on this file system).
    bool held() const { return held_; }
    void release() {
        if (held_) mark(false);
        held_ = false;
    }

private:
#ifdef _WIN32
    bool mark(bool on) {
        holder_.reset();
        if (on) holder_.emplace(path_, std::ios::binary);
        return !on || holder_->is_open();
    }
    std::optional<std::ifstream> holder_;
#else
    bool mark(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
#endif
    std::filesystem::path path_;
    bool held_ = false;
};

} // namespace testing_support
