/*
 * Does the same three jobs with the wide Windows calls, converting the UTF-8 text to UTF-16 first.
 */
#include "platform/testing/process.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <string>

namespace os {

bool setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
    const std::wstring wideName = win32::utf8_to_wide(name);
    // Removing a variable that is not there fails with ERROR_ENVVAR_NOT_FOUND, which counts as
    // success here.
    if (!value)
        return ::SetEnvironmentVariableW(wideName.c_str(), nullptr) ||
               ::GetLastError() == ERROR_ENVVAR_NOT_FOUND;
    return ::SetEnvironmentVariableW(wideName.c_str(), win32::utf8_to_wide(*value).c_str());
}

std::filesystem::path executableFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result as long as the buffer means the name was cut short, so the buffer doubles: 260,
        // 520, 1040 and on up to 33280, after which the search gives up with an empty path.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer).parent_path();
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool currentThreadNameIs(std::string_view name) noexcept {
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    // Looked up once, on the first call; where kernel32 has no such function the pointer is null
    // and every answer is false.
    static const auto getThreadDescription = reinterpret_cast<GetThreadDescriptionFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    PWSTR current = nullptr;
    if (getThreadDescription == nullptr || FAILED(getThreadDescription(::GetCurrentThread(), &current)))
        return false;
    // The description comes from the system's own heap (LocalAlloc); ASCII compared character by character.
    std::size_t i = 0;
    while (i < name.size() && current[i] == static_cast<wchar_t>(static_cast<unsigned char>(name[i])))
        ++i;
    // Equal only when every character matched and the description ends right there: "io" matches
    // L"io" but not L"io2".
    const bool same = i == name.size() && current[i] == L'\0';
    ::LocalFree(current);
    return same;
}

} // namespace os
