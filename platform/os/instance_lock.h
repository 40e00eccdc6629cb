#pragma once
// The single-instance lock: on POSIX a lock file held with flock(LOCK_EX | LOCK_NB), on Windows a
// named mutex in the session's namespace ("Local\$<name>$"), held while a handle to it is open.

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace os {

// One held lock; released when destroyed (the file itself stays).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    InstanceLock& operator=(InstanceLock&& other) noexcept {
        if (this != &other) {
            release();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file (and its folder) when missing and takes the lock without waiting (Windows: creates
    // the mutex named after the path). Returns false when another holder has it or the file cannot be
    // opened.
    bool tryAcquire(const std::filesystem::path& lockFile);
    bool held() const { return fd_ >= 0; }
    void release();

private:
    std::intptr_t fd_ = -1; // the lock file's descriptor (POSIX) or the mutex handle (Windows)
};

// The lock file for a name: $XDG_RUNTIME_DIR/<name>.lock, else the local application data folder,
// else the temporary folder. Windows: the bare name, so that the program's mutex is "Local\$<name>$".
std::filesystem::path instanceLockPath(std::string_view name);

// Takes the process's single-instance lock for its lifetime. False when another process holds it.
bool acquireProcessInstanceLock(const std::filesystem::path& lockFile);

} // namespace os
