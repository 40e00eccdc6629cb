#include "platform/os/locale.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <clocale>
#include <limits>

namespace os {

void pinCLocale() {
    std::setlocale(LC_CTYPE, "C");
    std::setlocale(LC_NUMERIC, "C");
}

unsigned systemAnsiCodePage() {
    // GetACP() answers the process's code page, which the manifest sets to UTF-8: the system locale's
    // is asked for instead.
    DWORD codePage = 0;
    if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)) == 0 ||
        codePage == 0 || codePage == CP_UTF8)
        return 1252;
    return codePage;
}

std::optional<std::string> codePageToUtf8(std::string_view text, unsigned codePage) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        !::IsValidCodePage(codePage))
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    // With the check for invalid characters first, then without it (they become the default character).
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) {
        flags = 0;
        length = ::MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    }
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) != length)
        return std::nullopt;
    return win32::wide_to_utf8(wide);
}

} // namespace os
