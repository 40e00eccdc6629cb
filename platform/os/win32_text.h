#pragma once
// UTF-8 <-> UTF-16 at the Windows calls: the program's text is UTF-8 everywhere else. Windows only,
// included by the platform layer's Win32 sources alone.

#ifndef _WIN32
#error "win32_text.h is for the Windows platform layer"
#endif

#include <string>
#include <string_view>
#include <vector>

namespace os::win32 {

// Invalid sequences become U+FFFD.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);

// The command line of a new process (CreateProcessW) that CommandLineToArgvW and the C runtime split
// back into `argv`: an argument quoted when it holds blanks or quotes (or is empty), a quote escaped
// with a backslash, backslashes doubled before a quote.
std::wstring commandLine(const std::vector<std::string>& argv);

} // namespace os::win32
