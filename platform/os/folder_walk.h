#pragma once
// The walk of a folder tree that both scans use.

#include "platform/os/folder_listing.h"

#include <filesystem>
#include <functional>
#include <system_error>

namespace os {

// What the walk does after the visitor has seen an entry.
enum class WalkStep {
    next,       // go on; a folder is entered
    skipFolder, // go on without entering this entry's folder
    stop,       // end the walk
};

// Told of a folder that the walk could not list, or not whole, with the system's error.
using UnlistedFolderReport =
    std::function<void(const std::filesystem::path& folder, const std::error_code& error)>;

// Walks the tree below `root` depth first, each folder's entries in the order the system lists them
// (the order of a recursive directory iteration), and shows every entry to the visitor. Links to
// folders are followed (add-on packages are often linked into Community from another drive), and every
// folder is entered once: a folder reached again, through a second link or a link loop, is passed over.
// A folder that cannot be opened or listed (its rights deny it, it was removed during the walk) is
// reported to `unlisted` with the system's error, and the walk goes on: with the entries listed before
// the error, then with the rest of the tree. Returns false when the visitor ended the walk.
bool walkFolderTree(const std::filesystem::path& root,
                    const std::function<WalkStep(const FolderEntry&)>& visit,
                    const UnlistedFolderReport& unlisted = {});

// Tests: a function called with the path before the walk opens a folder and before a file of the reads
// of read_file.h is opened (to make a disk seem to hang). A std::system_error it throws before a folder
// is listed fails that listing with its error (a folder whose rights deny listing, also to a test run
// by the superuser). Empty in the program.
void setOpenHookForTests(std::function<void(const std::filesystem::path&)> hook);
// Calls that hook, when one is set (the walk and the reads do before each open).
void callOpenHook(const std::filesystem::path& path);

} // namespace os
