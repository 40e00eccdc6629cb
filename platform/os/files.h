#pragma once
// Files as the program needs them beyond std::filesystem: whole writes, files created new and handed to the
// disk, renames, removal, syncs of files and of folders' names, and reads in pieces. Every call returns the
// system's error (empty on success); paths are the program's std::filesystem paths.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace os {

// Creates or truncates `path` and writes `content` into it; not synced. Allocates nothing (a thread that
// must not touch the heap may call it).
std::error_code writeWholeFile(const std::filesystem::path& path, std::string_view content) noexcept;

// How far a new file is taken before writeNewFile returns.
enum class Durability {
    handedToDisk, // written, and the disk asked to start on it without waiting for it
    synced,       // on the disk when writeNewFile returns
};

// Creates `path`, which must not exist yet, with `content`. With `permissionsOf` naming an existing
// regular file the new file gets that file's permissions; `permissionsOf` naming something else (a
// folder) is an error. On failure nothing is left at `path`.
std::error_code writeNewFile(const std::filesystem::path& path, std::string_view content,
                             Durability durability, const std::filesystem::path& permissionsOf = {});

// Renames `from` over `to` (an existing file `to` is replaced in one step: a reader sees the one or the
// other). The new name is on the disk once syncFolder of its folder returns.
std::error_code replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the file `from` to `to`, replacing a file `to` that exists (the standard library's copy_file
// refuses to replace a file on Windows). Not synced.
std::error_code copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file (or an empty folder). A missing one is no error. Allocates nothing.
std::error_code removeFile(const std::filesystem::path& path) noexcept;

// Waits until the content of the file is on the disk.
std::error_code syncFile(const std::filesystem::path& path);
// Waits until the names in `folder` (files created, renamed or removed in it) are on the disk. Where the
// system keeps names durable by itself, nothing to do.
std::error_code syncFolder(const std::filesystem::path& folder);
// Waits until every file written into `folder` (not its subfolders) and their names are on the disk: one
// call for many files. May sync more than that (the whole file system the folder is on).
std::error_code syncFolderContents(const std::filesystem::path& folder);

// A file opened for reading in pieces; closed when destroyed.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(FileReader&& other) noexcept : handle_(std::exchange(other.handle_, invalidHandle)) {}
    FileReader& operator=(FileReader&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, invalidHandle);
        }
        return *this;
    }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    std::error_code open(const std::filesystem::path& path);
    bool isOpen() const { return handle_ != invalidHandle; }
    // Reads up to `into.size()` bytes; `got` 0 at the end of the file.
    std::error_code read(std::span<char> into, std::size_t& got);
    void close();

private:
    static constexpr std::intptr_t invalidHandle = -1;
    std::intptr_t handle_ = invalidHandle;
};

} // namespace os
