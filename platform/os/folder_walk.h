#pragma once
// The walk of a folder tree that both scans use.

#include "platform/os/folder_listing.h"

#include <filesystem>
#include <functional>
#include <stop_token>

namespace os {

// What the walk does after the visitor has seen an entry.
enum class WalkStep {
    next,       // go on; a folder is entered
    skipFolder, // go on without entering this entry's folder
    stop,       // end the walk
};

// Walks the tree below `root` depth first, each folder's entries in the order the system lists them
// (the order of a recursive directory iteration), and shows every entry to the visitor. Links to
// folders are followed (add-on packages are often linked into Community from another drive), and every
// folder is entered once: a folder reached again, through a second link or a link loop, is passed over.
// An error while a folder is opened or listed ends the walk of the tree it lies in (the root's, or the
// one behind a link) quietly. Returns false when the visitor ended the walk.
bool walkFolderTree(const std::filesystem::path& root,
                    const std::function<WalkStep(const FolderEntry&)>& visit);

// What the walk that lists ahead does with an entry.
struct EntryStep {
    bool descend = true; // a folder (or a link to one) is entered; false: it is passed over
    bool take = false;   // the entry is handed to the walk's `take`
};

// The walk of walkFolderTree (its order, links, loops and errors), its folders listed on other threads:
// each folder is listed by a job of its own, given to `run` as soon as the listing of its parent shows
// it, so that many folders are listed at once while the walk goes on in its order on the calling
// thread. `look` decides for each entry, on the thread that lists its folder: it runs for many entries
// at once, and possibly after the walk has returned, so it must be safe for that and own what it uses
// (an exception leaving it counts as the default step). `take` sees the entries that look took, on the
// calling thread in the walk's order; false ends the walk. The wait for a listing sleeps until the
// listing is there or `stop` is signalled; a stop ends the walk at once (a listing held by a stalled
// disk is left to end by itself). A job that `run` cannot start (it throws) is done by the thread that
// asked for it. Returns false when `take` or a stop ended the walk.
bool walkFolderTreeListedAhead(const std::filesystem::path& root,
                               std::function<EntryStep(const FolderEntry&)> look,
                               const std::function<bool(const FolderEntry&)>& take,
                               const std::function<void(std::function<void()>)>& run, std::stop_token stop);

// Tests: a function called with the path before the walk opens a folder and before a file of the reads
// of read_file.h is opened (to make a disk seem to hang). Empty in the program.
void setOpenHookForTests(std::function<void(const std::filesystem::path&)> hook);
// Calls that hook, when one is set (the walk and the reads do before each open).
void callOpenHook(const std::filesystem::path& path);

} // namespace os
