#pragma once
// Symbolic links in the trees tests make, through the platform layer (GCC's library makes none on
// Windows). A link that cannot be made fails the test with the system's reason.

#include "platform/os/files.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace testing_support {

// `folder`: the link leads to a folder that does not exist (yet); an existing target speaks for itself.
inline void makeLink(const std::filesystem::path& target, const std::filesystem::path& link,
                     bool folder = false) {
    if (const std::error_code error = os::makeSymbolicLink(target, link, folder))
        throw std::system_error(error, "cannot make the link " + link.string());
}

} // namespace testing_support
