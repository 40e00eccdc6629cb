#pragma once
// What the folder walk asks of each platform: one folder's entries as the system lists them, and the
// real path of what a path leads to. The walk itself (folder_walk.cpp) is the same everywhere.

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

namespace os {

// An entry as the walk shows it.
struct FolderEntry {
    enum class Type : std::uint8_t {
        file,   // a regular file
        folder, // a folder
        other,  // anything else: a pipe, a device, a dangling link, an entry whose type is unknown
    };
    std::filesystem::path path;
    Type type = Type::other; // of what the entry leads to, links followed
    bool link = false;       // a symbolic link (on Windows also a junction)
};

namespace folder_listing {

// Appends the entries of `folder` in the order the system lists them, each with the type of what it
// leads to (links followed). Returns the system's error when the folder could not be opened or its
// listing ended on an error (the entries read until then stay); no error when it was listed whole.
std::error_code listFolder(const std::filesystem::path& folder, std::vector<FolderEntry>& entries);

// The real path of what `path` leads to (links resolved), or its absolute path when that cannot be had.
std::filesystem::path realPathOf(const std::filesystem::path& path);

} // namespace folder_listing

} // namespace os
