#pragma once
// The running process: its id and its environment.

#include <optional>
#include <string>
#include <string_view>

namespace os {

// The id of this process, as the system shows it.
unsigned long processId();

// The value of an environment variable; nothing when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);

// Sets an environment variable of this process (UTF-8), or removes it when there is no value; true when
// the system took it. environmentVariable and the children started afterwards see it.
bool setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value);

} // namespace os
