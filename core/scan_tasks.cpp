#include "core/scan_tasks.h"

#include "core/run_control.h"
#include "core/thread_pool.h"

#include <new>

namespace fs = std::filesystem;

void gf_listFolderTree(const fs::path& root, std::function<ListStep(const os::FolderEntry&)> look,
                       const std::function<bool(const fs::path&)>& take) {
    // The listings go ahead of the scan's file tasks in the pool's queue: the walk waits for them.
    const std::function<void(std::function<void()>)> run = [](std::function<void()> job) {
        gf_runOnPoolFirst(std::move(job));
    };
    try {
        os::walkFolderTreeListedAhead(
            root, std::move(look),
            [&](const os::FolderEntry& entry) { return !runControl.stopping() && take(entry.path); }, run,
            gf_runStopToken());
    } catch (const std::bad_alloc&) {
        // an allocation failure ends the walk as an error of the listing does
    }
}
