#pragma once
// The folders of the program: the working folder (the program's data folder, where docs, input,
// output, airports and tblo lie) and the user's known folders.

#include <filesystem>
#include <optional>
#include <string>

namespace os {

// The working folder. Default: the process's current folder at the first call; after
// setWorkingFolder the folder given there.
std::filesystem::path workingFolder();
// Sets the working folder that workingFolder() reports, without changing the process's current
// folder (tests use this).
void setWorkingFolder(const std::filesystem::path& folder);
// Makes the folder the process's current folder and the working folder. False when it cannot be entered.
bool enterWorkingFolder(const std::filesystem::path& folder);
// Forgets an override (tests).
void resetWorkingFolder();
// A path inside the working folder: relative paths are joined to it, absolute ones stay.
std::filesystem::path inWorkingFolder(const std::filesystem::path& relative);

// Roaming application data: $XDG_CONFIG_HOME, or ~/.config. Local application data: $XDG_DATA_HOME,
// or ~/.local/share. Relative values of the variables are ignored. Empty when neither the variable
// nor $HOME gives an absolute folder.
std::optional<std::filesystem::path> roamingAppDataFolder();
std::optional<std::filesystem::path> localAppDataFolder();
// What the user can do when roamingAppDataFolder() gives none, in the system's own words: which
// variables to set here, which folder of the user's profile on Windows.
std::string roamingAppDataFolderRemedy();
// Tests: the two folders above as given here instead of the system's (Windows has no variables for
// them); empty paths restore the system's.
void setAppDataFoldersForTests(const std::filesystem::path& roaming, const std::filesystem::path& local);

namespace detail {
// The roaming (true) or local folder set by setAppDataFoldersForTests, if any: each platform's
// roamingAppDataFolder and localAppDataFolder ask it first.
std::optional<std::filesystem::path> appDataFolderForTests(bool roaming);
} // namespace detail

} // namespace os
