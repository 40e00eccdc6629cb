/*
 * Maps Win32 error codes to portable std::errc conditions, so callers compare one set of values
 * whatever the platform. Codes without a counterpart keep their Win32 number in the system
 * category.
 */
#include "platform/os/win32_errors.h"

#include "platform/os/win32_headers.h"

namespace os::win32 {

std::error_code errorOf(unsigned long code) noexcept {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::make_error_code(std::errc::device_or_resource_busy);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_DIR_NOT_EMPTY:
        return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return std::make_error_code(std::errc::invalid_argument);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return std::make_error_code(std::errc::not_enough_memory);
    default:
        // Any other code keeps its Win32 number under system_category, so the Windows message text
        // stays available for it.
        return {static_cast<int>(code), std::system_category()};
    }
}

// GetLastError is per thread and overwritten by later Win32 calls, so this must be called right
// after the failing call.
std::error_code lastError() noexcept {
    return errorOf(::GetLastError());
}

} // namespace os::win32
