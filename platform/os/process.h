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

} // namespace os
