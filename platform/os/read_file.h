#pragma once
// The reads of one file by a scan task: whole, or at offsets after a look at its header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace os {

// What readRegularFile found.
enum class FileRead {
    read,       // the bytes hold the whole file
    missing,    // no such file (a dangling link too)
    notRegular, // a folder, a pipe, a device, ...
    tooLarge,   // larger than the limit
    failed,     // could not be opened or read for another reason (the error tells it)
};
// Reads the file at `path` (links followed) whole into `bytes`, when it is a regular file of at most
// `maxBytes` bytes. Never waits for the writer of a pipe.
FileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string& bytes,
                         std::error_code* error = nullptr);

// A file open for reading at offsets, for a task that looks at a header before it reads on. Never
// waits for the writer of a pipe.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    explicit operator bool() const { return handle_ >= 0; }
    // The size of a regular file; nothing for anything else.
    std::optional<std::uint64_t> size() const;
    // Reads up to `count` bytes from `offset`; returns how many it got (fewer at the end or on an error).
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;
    // The system's handle of the open file.
    std::intptr_t handle() const { return handle_; }

private:
    std::intptr_t handle_ = -1;
};

} // namespace os
