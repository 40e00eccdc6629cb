/*
 * Sets the environment, finds the executable and reads the thread name with the POSIX and Linux
 * calls.
 */
#include "platform/testing/process.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include <pthread.h>

namespace os {

bool setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
    // The views are copied into strings because the C calls need terminated text.
    const std::string key(name);
    if (!value) return ::unsetenv(key.c_str()) == 0;
    return ::setenv(key.c_str(), std::string(*value).c_str(), 1) == 0;
}

std::filesystem::path executableFolder() {
    std::error_code ec;
    // The /proc/self/exe link names the running executable; any failure to read it gives an empty
    // path.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path();
}

bool currentThreadNameIs(std::string_view name) noexcept {
    // Sixteen bytes hold a 15-byte name and its terminator, on the stack so that nothing comes
    // from the heap.
    char current[16] = {};
    if (pthread_getname_np(pthread_self(), current, sizeof current) != 0) return false;
    return std::string_view(current) == name;
}

} // namespace os
