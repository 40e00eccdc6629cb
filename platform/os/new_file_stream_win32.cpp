#include "platform/os/new_file_stream.h"

#include "platform/os/win32_headers.h"

#include <fcntl.h>
#include <io.h>

namespace os {

std::FILE* openNewFileStream(const std::filesystem::path& path) {
    // The system C runtime's fopen knows no exclusive mode ("x") and takes no UTF-16 path with it: the
    // file is created new by the system, then handed to a stream.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        ::DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        ::_close(fd); // closes the handle too
        ::DeleteFileW(path.c_str());
    }
    return file;
}

bool syncFileStream(std::FILE* file) {
    if (std::fflush(file) != 0) return false;
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    return h != INVALID_HANDLE_VALUE && ::FlushFileBuffers(h);
}

} // namespace os
