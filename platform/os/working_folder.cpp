// The working folder: portable, beside the known folders of folders_posix.cpp and folders_win32.cpp.
#include "platform/os/folders.h"

#include <mutex>
#include <system_error>

namespace os {

namespace {

std::mutex folderMutex;
std::filesystem::path workingOverride;
std::filesystem::path workingDefault;

} // namespace

// An override set through setWorkingFolder wins; otherwise the process's current directory is read
// once and cached, with "." when it cannot be read, until resetWorkingFolder clears both.
std::filesystem::path workingFolder() {
    std::lock_guard lock(folderMutex);
    if (!workingOverride.empty()) return workingOverride;
    if (workingDefault.empty()) {
        std::error_code ec;
        workingDefault = std::filesystem::current_path(ec);
        if (ec) workingDefault = ".";
    }
    return workingDefault;
}

void setWorkingFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(folderMutex);
    std::error_code ec;
    auto absolute = std::filesystem::absolute(folder, ec);
    // A path that cannot be made absolute is kept as given.
    workingOverride = ec ? folder : absolute;
}

bool enterWorkingFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::current_path(folder, ec);
    if (ec) return false;
    // The override is read back from the directory actually entered, so it is absolute; false
    // comes back when that read fails, even though the process has already moved.
    setWorkingFolder(std::filesystem::current_path(ec));
    return !ec;
}

void resetWorkingFolder() {
    std::lock_guard lock(folderMutex);
    workingOverride.clear();
    workingDefault.clear();
}

std::filesystem::path inWorkingFolder(const std::filesystem::path& relative) {
    // Absolute paths pass through unchanged.
    if (relative.is_absolute()) return relative;
    return workingFolder() / relative;
}

} // namespace os
