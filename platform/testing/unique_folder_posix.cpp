/*
 * Builds a pattern ending in six X's and lets mkdtemp fill them in and create the folder in one
 * step.
 */
#include "platform/testing/unique_folder.h"

#include <cerrno>
#include <string>

#include <stdlib.h>

namespace os {

std::filesystem::path createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix,
                                         std::error_code& error) {
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    error.clear();
    // The pattern now holds the created folder's name.
    return pattern;
}

} // namespace os
