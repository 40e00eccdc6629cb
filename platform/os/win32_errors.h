#pragma once
// Win32 error codes as the portable conditions the program compares with (std::errc). Windows only,
// included by the platform layer's Win32 sources alone.

#ifndef _WIN32
#error "win32_errors.h is for the Windows platform layer"
#endif

#include <system_error>

namespace os::win32 {

// The code as its std::errc condition where the program tells it apart (a missing file, no access, a file
// in use, ...); others keep their Win32 code.
std::error_code errorOf(unsigned long code) noexcept;
// errorOf(GetLastError()).
std::error_code lastError() noexcept;

} // namespace os::win32
