#include "platform/os/process.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <string>

namespace os {

unsigned long processId() {
    return ::GetCurrentProcessId();
}

std::optional<std::string> environmentVariable(std::string_view name) {
    // The environment in UTF-16, as Windows keeps it (the C runtime's narrow copy is in the ANSI code
    // page).
    const std::wstring wideName = win32::utf8_to_wide(name);
    ::SetLastError(ERROR_SUCCESS);
    DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string(); // set and empty
    }
    std::wstring value(size, L'\0');
    size = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(size);
    return win32::wide_to_utf8(value);
}

} // namespace os
