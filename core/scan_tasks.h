#pragma once
// The scans' shared ground: the throttle of the scan tasks (one counter of running tasks and its
// limit), and the walk of a folder tree whose folders are listed on the pool and whose files a scan
// takes in the walk's order.

#include "core/task_slots.h"
#include "platform/os/folder_walk.h"

#include <filesystem>
#include <functional>

// What the walk does with one entry: `descend` enters a folder (or a link to one), `take` hands the
// entry's path to the scan.
using ListStep = os::EntryStep;

// Walks the tree below `root` (os::walkFolderTree: its order, links, loops and errors) with each folder
// listed by a job on the pool, ahead of the walk, and hands the paths of the entries that `look` takes
// to `take` on the calling thread, in the walk's order. `take` returning false ends the walk. A stop or
// a close of the run ends the walk and its wait for a listing at once: a listing held by a stalled disk
// is left behind and ends by itself when the disk answers. `look` runs on the pool's threads, for many
// entries at once and possibly after this returns: it must be safe for that and own (or share) whatever
// it uses.
void gf_listFolderTree(const std::filesystem::path& root,
                       std::function<ListStep(const os::FolderEntry&)> look,
                       const std::function<bool(const std::filesystem::path&)>& take);
