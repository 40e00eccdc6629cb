/*
 * The POSIX folder listing, built on std::filesystem: listFolder turns each directory entry into a
 * FolderEntry, and realPathOf gives the walk the keys that keep it from entering a folder twice.
 */
#include "platform/os/folder_listing.h"

namespace fs = std::filesystem;

namespace os::folder_listing {

std::error_code listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // increment(ec) ends the loop on an error, and the entries appended until then stay.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& found = *it;
        FolderEntry& entry = entries.emplace_back();
        entry.path = found.path();
        std::error_code typeError;
        entry.link = found.is_symlink(typeError);
        // A link takes its target's type; a failed status is neither a regular file nor a folder,
        // so a dangling link becomes other.
        const fs::file_status status = entry.link ? found.status(typeError) : found.symlink_status(typeError);
        entry.type = fs::is_regular_file(status) ? FolderEntry::Type::file
                     : fs::is_directory(status)  ? FolderEntry::Type::folder
                                                 : FolderEntry::Type::other;
    }
    return ec;
}

fs::path realPathOf(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    // canonical fails for a missing path; the absolute, normalized path still gives a key.
    if (ec) real = fs::absolute(path, ec).lexically_normal();
    return real;
}

} // namespace os::folder_listing
