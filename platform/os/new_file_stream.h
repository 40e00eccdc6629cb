#pragma once
// A new file written through a C stream (a download that a library hands over in pieces).

#include <cstdio>
#include <filesystem>

namespace os {

// Creates `path`, which must not exist yet, for writing in binary; nullptr when it exists or cannot be
// made. Closed with std::fclose.
std::FILE* openNewFileStream(const std::filesystem::path& path);

// Writes out the stream's buffer and waits until the file's content is on the disk.
bool syncFileStream(std::FILE* file);

} // namespace os
