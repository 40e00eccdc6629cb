/*
 * Converts text between UTF-8 and UTF-16 with the Windows code page functions, and builds
 * CreateProcessW command lines from UTF-8 arguments. Each conversion first asks Windows for the
 * needed size, then fills a buffer of exactly that size.
 */
#include "platform/os/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <limits>

namespace os::win32 {

std::wstring utf8_to_wide(std::string_view text) {
    // Empty text, and text longer than an int can count, come back empty, since the Windows calls
    // take an int length.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(text.size());
    // A null buffer with size 0 makes the call return the needed UTF-16 unit count without
    // writing; a result of 0 leaves the string empty.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
    return out;
}

std::string wide_to_utf8(std::wstring_view text) {
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
    const int size = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

void appendQuoted(std::wstring& line, const std::wstring& arg) {
    // An argument goes out unquoted only when it is nonempty and free of blanks and quotes; an
    // empty one becomes a pair of quotes so it still counts as an argument.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Backslashes before a quote are doubled and one more escapes the quote, so one
            // backslash then a quote is written as three backslashes then the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes are doubled because the closing quote follows them; otherwise the last
    // one would escape it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

std::wstring commandLine(const std::vector<std::string>& argv) {
    std::wstring line;
    for (const auto& a : argv) {
        if (!line.empty()) line += L' ';
        appendQuoted(line, utf8_to_wide(a));
    }
    return line;
}

} // namespace os::win32
