#include "core/scan_tasks.h"

#include "core/hooks.h"
#include "core/run_control.h"
#include "core/thread_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The paths the walk has taken and the caller not yet, shared by the walk's thread and the caller.
struct WalkFeed {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<fs::path> paths;
    bool walked = false;    // the walk has ended
    bool abandoned = false; // the caller has gone: the walk ends at its next entry
    bool waiting = false;   // the caller waits for a path (woken only then)
};

void lf_walkInto(WalkFeed& feed, const fs::path& root,
                 const std::function<ListStep(const os::FolderEntry&)>& look) {
    try {
        os::walkFolderTree(root, [&](const os::FolderEntry& entry) {
            {
                std::lock_guard lock(feed.mutex);
                if (feed.abandoned) return os::WalkStep::stop;
            }
            ListStep step;
            try {
                step = look(entry);
            } catch (...) {
                // the caller's look reports its own errors
            }
            if (step.take) {
                std::lock_guard lock(feed.mutex);
                feed.paths.push_back(entry.path);
                if (feed.waiting) feed.changed.notify_one();
            }
            return step.descend ? os::WalkStep::next : os::WalkStep::skipFolder;
        });
    } catch (...) {
        // an allocation failure ends the walk as an error of the iteration does
    }
    std::lock_guard lock(feed.mutex);
    feed.walked = true;
    feed.changed.notify_one();
}

} // namespace

void gf_listFolderTree(const fs::path& root, std::function<ListStep(const os::FolderEntry&)> look,
                       const std::function<bool(const fs::path&)>& take) {
    const auto feed = std::make_shared<WalkFeed>();
    try {
        gf_runOnPool([feed, root, look = std::move(look)] { lf_walkInto(*feed, root, look); });
    } catch (...) {
        return; // no thread for the walk: nothing found, as for a folder that cannot be listed
    }
    const std::stop_token stop = gf_runStopToken();
    std::unique_lock lock(feed->mutex);
    for (;;) {
        if (runControl.stopping()) break;
        if (feed->paths.empty()) {
            if (feed->walked) break;
            feed->waiting = true;
            feed->changed.wait(lock, stop, [&] { return !feed->paths.empty() || feed->walked; });
            feed->waiting = false;
            continue;
        }
        const fs::path path = std::move(feed->paths.front());
        feed->paths.pop_front();
        lock.unlock();
        const bool goOn = take(path);
        lock.lock();
        if (!goOn) break;
    }
    feed->abandoned = true;
}

void ScanProgress::scanned() {
    ++scanned_;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ < showEvery) return;
    shown_ = now;
    gf_showMessage(fmt::format("{} {} of {} files", text_, scanned_, found_), false);
}
