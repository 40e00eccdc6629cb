/*
 * Opens a new file as a C stream, failing if it already exists ("x"), and syncs it to disk.
 */
#include "platform/os/new_file_stream.h"

#include <unistd.h>

namespace os {

std::FILE* openNewFileStream(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "wbx");
}

bool syncFileStream(std::FILE* file) {
    return std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
}

} // namespace os
