#pragma once
// The scans' shared ground: the throttle of the scan tasks (one counter of running tasks and its
// limit), the walk of a folder tree on a thread of the pool whose files a scan takes in the walk's
// order, and the progress a scan shows on the status line.

#include "core/task_slots.h"
#include "platform/os/folder_walk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// What the walk does with one entry.
struct ListStep {
    bool descend = true; // a folder (or a link to one) is entered; false: it is passed over
    bool take = false;   // the entry's path is handed to `take`
};

// Walks the tree below `root` (os::walkFolderTree: its order, links, loops and errors) on a thread of
// the pool, and hands the paths of the entries that `look` takes to `take` on the calling thread, in the
// walk's order, while the walk goes on ahead. `take` returning false ends the walk. A stop or a close of
// the run ends the wait for the walk at once: a walk held by a stalled disk is left behind and ends by
// itself when the disk answers. `look` runs on the walk's thread for as long as the walk runs, which
// may be after this returns: it must own (or share) whatever it uses.
void gf_listFolderTree(const std::filesystem::path& root,
                       std::function<ListStep(const os::FolderEntry&)> look,
                       const std::function<bool(const std::filesystem::path&)>& take);

// A scan's progress on the status line: "{text} {scanned} of {found} files", at most every 250 ms
// (scan thread).
class ScanProgress {
public:
    explicit ScanProgress(std::string text) : text_(std::move(text)) {}
    // A file to scan was found.
    void found() { ++found_; }
    // A file was scanned.
    void scanned();

private:
    static constexpr auto showEvery = std::chrono::milliseconds(250);
    std::string text_;
    std::uint64_t found_ = 0;
    std::uint64_t scanned_ = 0;
    std::chrono::steady_clock::time_point shown_{};
};
