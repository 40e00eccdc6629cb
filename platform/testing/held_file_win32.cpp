/*
 * On Windows the hold is an open handle whose share mode never includes deletion, so the file
 * cannot be removed or replaced until release destroys the handle.
 */
#include "platform/testing/held_file.h"

#include "platform/os/handle_win32.h"
#include "platform/os/win32_headers.h"

namespace os {

struct HeldFile::Hold {
    explicit Hold(HANDLE h) : handle(h) {}
    win32::Handle handle;
};

HeldFile::HeldFile(std::filesystem::path path, Sharing sharing) : path_(std::move(path)) {
    // With none the share mode is 0, so even reads by others are refused.
    const DWORD share = sharing == Sharing::readers ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    hold_ = std::make_unique<Hold>(::CreateFileW(path_.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    held_ = hold_->handle.valid();
    // A failed open keeps no Hold, so hold_ is null whenever nothing is held.
    if (!held_) hold_.reset();
}

HeldFile::~HeldFile() {
    release();
}

void HeldFile::release() {
    hold_.reset();
    held_ = false;
}

} // namespace os
