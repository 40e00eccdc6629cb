#include "platform/os/folder_walk.h"

#include "platform/os/folder_listing.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace os {

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<void(const fs::path&)>> openHook;

// The real paths of the folders a walk has entered.
using EnteredFolders = std::unordered_set<fs::path::string_type>;

enum class Walked { whole, failed, stopped };

// The entries of one folder as its listing gave them; `failed` when the listing ended on an error.
struct Listing {
    std::mutex mutex;
    std::condition_variable listed;
    bool started = false; // taken by the thread that lists it
    bool done = false;
    std::vector<FolderEntry> entries;
    bool failed = false;
};

// Takes the listing for the calling thread: false when another has taken it.
bool lf_takeListing(Listing& listing) {
    std::lock_guard lock(listing.mutex);
    if (listing.started) return false;
    listing.started = true;
    return true;
}

void lf_listInto(Listing& listing, const fs::path& folder) {
    std::vector<FolderEntry> entries;
    bool whole = false;
    try {
        callOpenHook(folder);
        whole = folder_listing::listFolder(folder, entries);
    } catch (...) {
        whole = false; // out of memory: what was listed is walked, the tree ends there
    }
    std::lock_guard lock(listing.mutex);
    listing.entries = std::move(entries);
    listing.failed = !whole;
    listing.done = true;
    listing.listed.notify_all();
}

struct WalkState {
    const std::function<WalkStep(const FolderEntry&)>& visit;
    const std::function<void(std::function<void()>)>& listAhead;
    EnteredFolders entered;
    // The folders listed ahead and not walked yet.
    std::unordered_map<fs::path::string_type, std::shared_ptr<Listing>> ahead;
};

// The entries of `folder`, each folder among them walked right after its entry. `real` is the folder's
// real path: a folder that is no link lies in its parent's real folder, so only links need a look-up.
Walked lf_walk(const fs::path& folder, const fs::path& real, WalkState& state) {
    std::shared_ptr<Listing> listing;
    if (const auto found = state.ahead.find(folder.native()); found != state.ahead.end()) {
        listing = std::move(found->second);
        state.ahead.erase(found);
        // A listing no other thread has taken yet (all of them busy) is made here: the walk never
        // waits for a job queued behind others.
        if (lf_takeListing(*listing)) {
            lf_listInto(*listing, folder);
        } else {
            std::unique_lock lock(listing->mutex);
            listing->listed.wait(lock, [&] { return listing->done; });
        }
    } else {
        listing = std::make_shared<Listing>();
        lf_listInto(*listing, folder);
    }
    // Reading a folder waits on the disk: the folders among the entries are listed ahead by other
    // threads while this one walks (kept for the cold scans, see the scans' benchmarks). The order of
    // the walk stays this thread's.
    if (state.listAhead) {
        for (const FolderEntry& entry : listing->entries) {
            if (entry.type != FolderEntry::Type::folder || entry.link) continue;
            auto ahead = std::make_shared<Listing>();
            try {
                state.listAhead([ahead, path = entry.path] {
                    if (lf_takeListing(*ahead)) lf_listInto(*ahead, path);
                });
                state.ahead.emplace(entry.path.native(), std::move(ahead));
            } catch (...) {
                break; // listed when walked
            }
        }
    }
    for (const FolderEntry& entry : listing->entries) {
        const WalkStep step = state.visit(entry);
        if (step == WalkStep::stop) return Walked::stopped;
        if (step == WalkStep::skipFolder || entry.type != FolderEntry::Type::folder) continue;
        if (entry.link) {
            // The walk behind a link ends by itself on an error.
            const fs::path target = folder_listing::realPathOf(entry.path);
            if (state.entered.insert(target.native()).second &&
                lf_walk(entry.path, target, state) == Walked::stopped)
                return Walked::stopped;
            continue;
        }
        const fs::path inner = real / entry.path.filename();
        if (!state.entered.insert(inner.native()).second) continue;
        const Walked walked = lf_walk(entry.path, inner, state);
        if (walked != Walked::whole) return walked;
    }
    return listing->failed ? Walked::failed : Walked::whole;
}

} // namespace

void callOpenHook(const fs::path& path) {
    std::shared_ptr<const std::function<void(const fs::path&)>> hook;
    {
        std::lock_guard lock(hookMutex);
        hook = openHook;
    }
    if (hook && *hook) (*hook)(path);
}

void setOpenHookForTests(std::function<void(const fs::path&)> hook) {
    auto shared = std::make_shared<const std::function<void(const fs::path&)>>(std::move(hook));
    std::lock_guard lock(hookMutex);
    openHook = std::move(shared);
}

bool walkFolderTree(const fs::path& root, const std::function<WalkStep(const FolderEntry&)>& visit,
                    const std::function<void(std::function<void()>)>& listAhead) {
    const fs::path real = folder_listing::realPathOf(root);
    WalkState state{visit, listAhead, EnteredFolders{real.native()}, {}};
    return lf_walk(root, real, state) != Walked::stopped;
}

} // namespace os
