#pragma once
// The running process as the tests and tools look at it and set it up: its environment, its program's
// folder and its threads' names.

#include <filesystem>
#include <optional>
#include <string_view>

namespace os {

// Sets an environment variable of this process (UTF-8), or removes it when there is no value; true when
// the system took it. environmentVariable (platform/os/process.h) and the children started afterwards
// see it.
bool setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value);

// The folder of the running executable (empty when it cannot be found).
std::filesystem::path executableFolder();

// Whether the calling thread's name (as the system keeps it: 15 bytes on Linux, see
// os::setCurrentThreadName) is `name`, which is ASCII. Allocates nothing from the C++ heap: a test's own
// operator new may ask it.
bool currentThreadNameIs(std::string_view name) noexcept;

} // namespace os
