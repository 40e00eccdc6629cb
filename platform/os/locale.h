#pragma once
// The program's text handling is byte-wise and its number texts use ".", whatever the user's locale; and
// the system's "ANSI" code page, in which older Windows programs write their text files.

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Sets LC_CTYPE and LC_NUMERIC of the C library to "C". Call at start-up and again after a toolkit
// has set the user's locale (GTK does so when it starts).
void pinCLocale();

// The code page that Windows programs without Unicode write text in on this computer: on Windows the
// system locale's ANSI code page (not the process's own, which the program's manifest makes UTF-8);
// elsewhere 1252, the code page of most such files.
unsigned systemAnsiCodePage();

// Text in a Windows code page as UTF-8 (characters the code page does not map become its default
// character). No value where the code page is not available (every code page but Windows' own here).
std::optional<std::string> codePageToUtf8(std::string_view text, unsigned codePage);

} // namespace os
