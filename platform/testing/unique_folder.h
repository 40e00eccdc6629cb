#pragma once
// A folder of one's own under a parent folder (the temporary folder, say).

#include <filesystem>
#include <string_view>
#include <system_error>

namespace os {

// Creates a new folder "<prefix>XXXXXX" in `parent` (the X six random letters or digits) that did not
// exist before, and returns its path; an empty path and the error when none could be made.
std::filesystem::path createUniqueFolder(const std::filesystem::path& parent, std::string_view prefix,
                                         std::error_code& error);

} // namespace os
