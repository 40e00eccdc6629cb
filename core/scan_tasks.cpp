#include "core/scan_tasks.h"

#include "core/hooks.h"
#include "core/log.h"
#include "core/outside_text.h"
#include "core/run_control.h"
#include "core/strings.h"
#include "core/thread_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The paths the walk has taken and the caller not yet, shared by the walk's thread and the caller.
struct WalkFeed {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<fs::path> paths;
    bool walked = false;     // the walk has ended
    bool abandoned = false;  // the caller has gone: the walk ends at its next entry
    bool waiting = false;    // the caller waits for a path (woken only then)
    std::uint64_t taken = 0; // the paths the walk has taken
    std::vector<UnlistedFolder> unlisted;
};

void lf_walkInto(WalkFeed& feed, const fs::path& root,
                 const std::function<ListStep(const os::FolderEntry&)>& look) {
    try {
        os::walkFolderTree(
            root,
            [&](const os::FolderEntry& entry) {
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
                    ++feed.taken;
                    if (feed.waiting) feed.changed.notify_one();
                }
                return step.descend ? os::WalkStep::next : os::WalkStep::skipFolder;
            },
            [&](const fs::path& folder, const std::error_code& error) {
                UnlistedFolder unlisted{folder, error.message()};
                std::lock_guard lock(feed.mutex);
                feed.unlisted.push_back(std::move(unlisted));
            });
    } catch (...) {
        // An allocation failure ends the walk: the tree was not listed whole.
        try {
            UnlistedFolder unlisted{root, std::make_error_code(std::errc::not_enough_memory).message()};
            std::lock_guard lock(feed.mutex);
            feed.unlisted.push_back(std::move(unlisted));
        } catch (...) {
        }
    }
    std::lock_guard lock(feed.mutex);
    feed.walked = true;
    feed.changed.notify_one();
}

// A path of the user's in a log line: a line break or a control byte in a name does not split it.
std::string lf_safePath(const fs::path& path) {
    return gf_outsideText(path_to_utf8(path), outsideTextNoLimit);
}

// The folders a walk could not list, a line each, held back as the feed holds back its repeated lines:
// a package removed during a scan fails every folder below it, and the log gets the first few lines
// and the number of the others.
void lf_logUnlisted(const fs::path& root, const std::vector<UnlistedFolder>& unlisted) {
    static constexpr std::string_view kind = "Cannot list the folder";
    LogThrottle throttle;
    for (const UnlistedFolder& folder : unlisted)
        if (throttle.admit(kind, LogThrottle::Clock::now()))
            gf_log(fmt::format("{} {}: {}; the scan went on without it", kind, lf_safePath(folder.folder),
                               folder.reason));
    for (const std::string& line : throttle.summaries(fmt::format("The walk of {}", lf_safePath(root)),
                                                      LogThrottle::Clock::now(), true))
        gf_log(line);
}

} // namespace

std::vector<UnlistedFolder> gf_listFolderTree(const fs::path& root,
                                              std::function<ListStep(const os::FolderEntry&)> look,
                                              const std::function<bool(const fs::path&)>& take,
                                              ScanProgress* progress) {
    const auto feed = std::make_shared<WalkFeed>();
    try {
        gf_runOnPool([feed, root, look = std::move(look)] { lf_walkInto(*feed, root, look); });
    } catch (const std::exception& e) {
        // No thread for the walk: nothing of the tree was listed.
        UnlistedFolder unlisted{root, e.what()};
        gf_log(fmt::format("Cannot list the folder {}: {}", lf_safePath(root), unlisted.reason));
        return {std::move(unlisted)};
    }
    if (progress != nullptr) progress->walkStarts();
    const std::stop_token stop = gf_runStopToken();
    std::unique_lock lock(feed->mutex);
    for (;;) {
        if (progress != nullptr) {
            if (feed->walked)
                progress->walkEnds(feed->taken);
            else
                progress->walkFound(feed->taken);
        }
        // The token too: a wait on a stopped token returns at once, and must not turn into a spin.
        if (runControl.stopping() || stop.stop_requested()) break;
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
    // A walk ended early finds nothing more.
    if (progress != nullptr) progress->walkEnds(feed->taken - feed->paths.size());
    std::vector<UnlistedFolder> unlisted = std::move(feed->unlisted);
    feed->unlisted.clear();
    lock.unlock();
    lf_logUnlisted(root, unlisted);
    return unlisted;
}

void ScanProgress::walkStarts() {
    walking_ = true;
    earlierWalks_ = found_;
}

void ScanProgress::walkFound(std::uint64_t files) {
    found_ = earlierWalks_ + files;
}

void ScanProgress::walkEnds(std::uint64_t files) {
    if (!walking_) return;
    found_ = earlierWalks_ + files;
    walking_ = false;
    ++walksEnded_;
    // The total is known from the end of the last walk on: shown at once.
    if (walksEnded_ >= walks_ || std::chrono::steady_clock::now() - shown_ >= showEvery) show();
}

void ScanProgress::scanned() {
    ++scanned_;
    if (std::chrono::steady_clock::now() - shown_ < showEvery) return;
    show();
}

void ScanProgress::show() {
    shown_ = std::chrono::steady_clock::now();
    if (walking_ || walksEnded_ < walks_)
        gf_showMessage(
            fmt::format("{} {} file{} scanned, still searching", text_, scanned_, gf_plural(scanned_)),
            false);
    else
        gf_showMessage(fmt::format("{} {} of {} files", text_, scanned_, found_), false);
}
