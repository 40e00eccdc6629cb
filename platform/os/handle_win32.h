#pragma once
// A Win32 file handle that closes itself, and the folder test the file calls share. Windows only,
// included by the platform layer's Win32 sources alone.

#include "platform/os/win32_errors.h"
#include "platform/os/win32_headers.h"

#include <filesystem>
#include <system_error>

namespace os::win32 {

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

inline bool isFolder(const std::filesystem::path& path) noexcept {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace os::win32
