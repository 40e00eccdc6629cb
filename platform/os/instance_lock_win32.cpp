#include "platform/os/instance_lock.h"

#include "platform/os/win32_headers.h"

#include <string>
#include <utility>

namespace os {

namespace {

// The session-local mutex name of a lock path: "Local\$<path>$", the path's separators and colons
// made '_' (a kernel object name takes no backslash after its namespace). instanceLockPath gives the
// bare program name, so that the program's lock is "Local\$Skyloom$".
std::wstring mutexName(const std::filesystem::path& lockFile) {
    std::wstring text = lockFile.wstring();
    for (auto& c : text)
        if (c == L'\\' || c == L'/' || c == L':') c = L'_';
    return L"Local\\$" + text + L"$";
}

HANDLE handleOf(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

InstanceLock::~InstanceLock() {
    release();
}

bool InstanceLock::tryAcquire(const std::filesystem::path& lockFile) {
    release();
    // Not initially owned: the mutex's existence is the lock, as long as one handle to it stays open.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutexName(lockFile).c_str());
    if (mutex == nullptr) return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    fd_ = reinterpret_cast<std::intptr_t>(mutex);
    return true;
}

void InstanceLock::release() {
    if (fd_ >= 0) {
        ::CloseHandle(handleOf(fd_));
        fd_ = -1;
    }
}

std::filesystem::path instanceLockPath(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

bool acquireProcessInstanceLock(const std::filesystem::path& lockFile) {
    // Held until the process ends: the handle is never closed.
    static InstanceLock processLock;
    if (processLock.held()) return true;
    return processLock.tryAcquire(lockFile);
}

} // namespace os
