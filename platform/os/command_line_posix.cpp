/*
 * Copies each argv entry after the program name, unchanged, into strings.
 */
#include "platform/os/command_line.h"

namespace os {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

} // namespace os
