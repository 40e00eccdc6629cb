/*
 * Answers the process id from getpid and variable values from getenv, copied into a string.
 */
#include "platform/os/process.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace os {

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

std::optional<std::string> environmentVariable(std::string_view name) {
    // The view is copied so that getenv gets a terminated name.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

} // namespace os
