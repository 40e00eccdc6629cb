#pragma once
// Files as the tests and tools need them beyond the program's file layer (platform/os/files.h): whole
// reads, symbolic links, and a file's identity. Every call returns the system's error (empty on success).

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace os {

// Reads the whole file into `content` (emptied first).
std::error_code readWholeFile(const std::filesystem::path& path, std::string& content);

// Makes `link` a symbolic link to `target` (a relative target counts from the link's folder). Windows
// links have a kind: a target that is a folder, or `folder` for one that does not exist (yet), makes a
// link to a folder. function_not_supported where the system cannot make links (Wine). Tests make trees
// with links through it.
std::error_code makeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link,
                                 bool folder = false);

// What tells one file from another while both exist: the same identity is the same file, whatever the
// paths and links that lead to it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file `path` leads to (links followed).
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path, std::error_code* error = nullptr);

} // namespace os
