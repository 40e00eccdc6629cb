#pragma once
// The scans' shared ground: the walk of a folder tree on a thread of the pool whose files a scan takes
// in the walk's order, and the progress a scan shows on the status line. (The throttle of the scan
// tasks is in task_slots.h.)

#include "core/task_slots.h"
#include "platform/os/folder_walk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What the walk does with one entry.
struct ListStep {
    bool descend = true; // a folder (or a link to one) is entered; false: it is passed over
    bool take = false;   // the entry's path is handed to `take`
};

// A folder that the walk could not list, or not whole, with the system's reason. The walk went on
// without it.
struct UnlistedFolder {
    std::filesystem::path folder;
    std::string reason;
};

// A scan's progress on the status line, at most every 250 ms (scan thread). Until the scan's last walk
// has ended, the files found are only a part of those to come: "{text} {scanned} file(s) scanned, still
// searching"; then "{text} {scanned} of {found} files", shown at once when that walk ends.
class ScanProgress {
public:
    // `walks`: the folders the scan walks one after the other.
    ScanProgress(std::string text, std::size_t walks) : text_(std::move(text)), walks_(walks) {}
    // gf_listFolderTree tells of its walk: it starts, it has found `files` to scan so far, it has ended
    // with `files` found. The files of earlier walks count too.
    void walkStarts();
    void walkFound(std::uint64_t files);
    void walkEnds(std::uint64_t files);
    // A folder of the scan is not walked (it is not there): one walk fewer to wait for.
    void walkSkipped() { ++walksEnded_; }
    // A file was scanned.
    void scanned();

private:
    void show();

    static constexpr auto showEvery = std::chrono::milliseconds(250);
    std::string text_;
    std::size_t walks_;
    std::size_t walksEnded_ = 0;
    bool walking_ = false;
    std::uint64_t earlierWalks_ = 0; // files found by the walks before this one
    std::uint64_t found_ = 0;
    std::uint64_t scanned_ = 0;
    std::chrono::steady_clock::time_point shown_{};
};

// Walks the tree below `root` (os::walkFolderTree: its order, links, loops and errors) on a thread of
// the pool, and hands the paths of the entries that `look` takes to `take` on the calling thread, in the
// walk's order, while the walk goes on ahead. `take` returning false ends the walk. A stop or a close of
// the run ends the wait for the walk at once: a walk held by a stalled disk is left behind and ends by
// itself when the disk answers. `look` runs on the walk's thread for as long as the walk runs, which
// may be after this returns: it must own (or share) whatever it uses. The files taken and whether the
// walk has ended go to `progress`. Returns the folders the walk could not list (as far as it got),
// each logged with its reason.
std::vector<UnlistedFolder> gf_listFolderTree(const std::filesystem::path& root,
                                              std::function<ListStep(const os::FolderEntry&)> look,
                                              const std::function<bool(const std::filesystem::path&)>& take,
                                              ScanProgress* progress = nullptr);
