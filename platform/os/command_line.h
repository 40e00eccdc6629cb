#pragma once
// The program's command-line arguments as UTF-8 texts.

#include <string>
#include <vector>

namespace os {

// The arguments after the program name. POSIX: argv as given. Windows: the process's own command line
// split by CommandLineToArgvW (argc and argv, which the C runtime made in the ANSI code page, are not
// used), converted to UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

} // namespace os
