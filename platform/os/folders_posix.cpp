/*
 * Finds the XDG roaming and local data folders from the environment, or folders under $HOME, after
 * any folder set by setAppDataFoldersForTests.
 */
#include "platform/os/folders.h"

#include <cstdlib>
#include <system_error>

namespace os {

namespace {

std::optional<std::filesystem::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables count alike: both give no folder.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path p(value);
    // A relative value such as "cfg" is dropped, not joined to the current folder.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> xdgFolder(const char* variable, const std::filesystem::path& underHome) {
    if (auto p = absoluteFromEnv(variable)) return p;
    // With XDG_CONFIG_HOME unset and HOME=/home/u, the roaming folder is /home/u/.config.
    if (auto home = absoluteFromEnv("HOME")) return *home / underHome;
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> roamingAppDataFolder() {
    if (auto folder = detail::appDataFolderForTests(true)) return folder;
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> localAppDataFolder() {
    if (auto folder = detail::appDataFolderForTests(false)) return folder;
    return xdgFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::string roamingAppDataFolderRemedy() {
    return "set XDG_CONFIG_HOME or HOME to an absolute folder";
}

} // namespace os
