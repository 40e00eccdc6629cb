/*
 * Ignores argc and argv, splits the process's wide command line with CommandLineToArgvW, and
 * returns the arguments after the program name as UTF-8; a failed split gives an empty list.
 */
#include "platform/os/command_line.h"

#include "platform/os/win32_headers.h"
#include "platform/os/win32_text.h"

#include <shellapi.h>

namespace os {

std::vector<std::string> commandLineArguments(int /*argc*/, char** /*argv*/) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr) return args;
    for (int i = 1; i < count; ++i)
        args.push_back(win32::wide_to_utf8(list[i]));
    ::LocalFree(list);
    return args;
}

} // namespace os
