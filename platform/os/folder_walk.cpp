#include "platform/os/folder_walk.h"

#include "platform/os/folder_listing.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace os {

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<void(const fs::path&)>> openHook;

enum class Walked { whole, failed, stopped };

// The entries of one folder as the walk sees them; `failed` when the listing ended on an error. Listed
// ahead, a job fills it and the walk waits until it is `done`; the walk only reads it then.
struct Listing {
    std::mutex mutex;
    std::condition_variable_any listed;
    bool done = false;
    bool failed = false;
    std::vector<FolderEntry> entries;
    // Listed ahead only, one for each entry: look's step, and the listing of a folder entered.
    std::vector<EntryStep> steps;
    std::vector<std::shared_ptr<Listing>> inner;
};

// False when the listing ended on an error (what was listed stays).
bool lf_list(const fs::path& folder, std::vector<FolderEntry>& entries) {
    try {
        callOpenHook(folder);
        return folder_listing::listFolder(folder, entries);
    } catch (...) {
        return false; // out of memory: what was listed is walked, the tree ends there
    }
}

// What the jobs of a walk that lists ahead share with it.
struct Ahead {
    std::function<EntryStep(const FolderEntry&)> look;
    std::function<void(std::function<void()>)> run;
    std::atomic<bool> ended{false}; // the walk has returned: jobs not started list nothing
};

void lf_listAhead(const std::shared_ptr<Ahead>& ahead, const std::shared_ptr<Listing>& listing,
                  const fs::path& folder);

// A listing job's hold on its listing: one that never lists (the walk ended, or the job was dropped)
// still ends it, as a listing that failed, so that nothing waits for it.
struct ListingJob {
    std::shared_ptr<Ahead> ahead;
    std::shared_ptr<Listing> listing;
    fs::path folder;
    ListingJob() = default;
    ListingJob(const ListingJob&) = delete;
    ListingJob& operator=(const ListingJob&) = delete;
    ~ListingJob() {
        std::lock_guard lock(listing->mutex);
        if (listing->done) return;
        listing->failed = true;
        listing->done = true;
        listing->listed.notify_all();
    }
};

void lf_queue(const std::shared_ptr<Ahead>& ahead, std::shared_ptr<Listing> listing, fs::path folder) {
    const auto job = std::make_shared<ListingJob>();
    job->ahead = ahead;
    job->listing = std::move(listing);
    job->folder = std::move(folder);
    try {
        ahead->run([job] {
            if (!job->ahead->ended) lf_listAhead(job->ahead, job->listing, job->folder);
        });
    } catch (...) {
        lf_listAhead(job->ahead, job->listing, job->folder); // no thread for it: listed here
    }
}

// Lists `folder` into `listing`, and queues the listings of the folders in it that the walk will enter
// (a link is listed when the walk reaches it: whether it is entered depends on the folders walked
// before). Entries that are neither taken nor folders are not kept.
void lf_listAhead(const std::shared_ptr<Ahead>& ahead, const std::shared_ptr<Listing>& listing,
                  const fs::path& folder) {
    std::vector<FolderEntry> listed;
    const bool whole = lf_list(folder, listed);
    std::vector<FolderEntry> entries;
    std::vector<EntryStep> steps;
    std::vector<std::shared_ptr<Listing>> inner;
    bool complete = whole;
    try {
        for (FolderEntry& entry : listed) {
            EntryStep step;
            try {
                step = ahead->look(entry);
            } catch (...) {
                // the look reports its own errors
            }
            const bool folderEntered = entry.type == FolderEntry::Type::folder && step.descend;
            if (!folderEntered && !step.take) continue;
            inner.push_back(folderEntered && !entry.link ? std::make_shared<Listing>() : nullptr);
            steps.push_back(step);
            entries.push_back(std::move(entry));
        }
    } catch (...) {
        complete = false; // out of memory: as an error of the listing
        inner.resize(entries.size());
        steps.resize(entries.size());
    }
    {
        std::lock_guard lock(listing->mutex);
        listing->entries = std::move(entries);
        listing->steps = std::move(steps);
        listing->inner = inner;
        listing->failed = !complete;
        listing->done = true;
        listing->listed.notify_all();
    }
    // The first folder last, so that it is at the front of the jobs queued first: the listings are
    // made in about the walk's order. The entries are read only from now on.
    for (std::size_t i = inner.size(); i-- > 0;)
        if (inner[i] && !ahead->ended) lf_queue(ahead, std::move(inner[i]), listing->entries[i].path);
}

// The real paths of the folders a walk has entered.
using EnteredFolders = std::unordered_set<fs::path::string_type>;

struct WalkState {
    // Serial: the visitor of walkFolderTree. Listed ahead: null.
    const std::function<WalkStep(const FolderEntry&)>* visit = nullptr;
    // Listed ahead: the jobs' share, the take and the stop.
    std::shared_ptr<Ahead> ahead;
    const std::function<bool(const FolderEntry&)>* take = nullptr;
    std::stop_token stop;
    EnteredFolders entered;
};

// The listing of `folder`, there when this returns; null when a stop ended the wait.
std::shared_ptr<Listing> lf_listingOf(const fs::path& folder, std::shared_ptr<Listing> listing,
                                      WalkState& state) {
    if (!state.ahead) {
        listing = std::make_shared<Listing>();
        listing->failed = !lf_list(folder, listing->entries);
        return listing;
    }
    if (!listing) {
        listing = std::make_shared<Listing>();
        lf_queue(state.ahead, listing, folder);
    }
    std::unique_lock lock(listing->mutex);
    if (!listing->listed.wait(lock, state.stop, [&] { return listing->done; })) return nullptr;
    return listing;
}

WalkStep lf_visit(const Listing& listing, std::size_t i, WalkState& state) {
    const FolderEntry& entry = listing.entries[i];
    if (state.visit) return (*state.visit)(entry);
    const EntryStep& step = listing.steps[i];
    if (step.take && !(*state.take)(entry)) return WalkStep::stop;
    return step.descend ? WalkStep::next : WalkStep::skipFolder;
}

// The entries of `folder`, each folder among them walked right after its entry. `real` is the folder's
// real path: a folder that is no link lies in its parent's real folder, so only links need a look-up.
// `listing` is the folder's listing when it was queued ahead.
Walked lf_walk(const fs::path& folder, const fs::path& real, std::shared_ptr<Listing> queued,
               WalkState& state) {
    const std::shared_ptr<Listing> listing = lf_listingOf(folder, std::move(queued), state);
    if (!listing) return Walked::stopped;
    for (std::size_t i = 0; i < listing->entries.size(); ++i) {
        const WalkStep step = lf_visit(*listing, i, state);
        if (step == WalkStep::stop) return Walked::stopped;
        const FolderEntry& entry = listing->entries[i];
        if (step == WalkStep::skipFolder || entry.type != FolderEntry::Type::folder) continue;
        std::shared_ptr<Listing> inner = state.ahead ? std::move(listing->inner[i]) : nullptr;
        if (entry.link) {
            // The walk behind a link ends by itself on an error.
            const fs::path target = folder_listing::realPathOf(entry.path);
            if (state.entered.insert(target.native()).second &&
                lf_walk(entry.path, target, nullptr, state) == Walked::stopped)
                return Walked::stopped;
            continue;
        }
        const fs::path innerReal = real / entry.path.filename();
        if (!state.entered.insert(innerReal.native()).second) continue;
        const Walked walked = lf_walk(entry.path, innerReal, std::move(inner), state);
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

bool walkFolderTree(const fs::path& root, const std::function<WalkStep(const FolderEntry&)>& visit) {
    const fs::path real = folder_listing::realPathOf(root);
    WalkState state;
    state.visit = &visit;
    state.entered.insert(real.native());
    return lf_walk(root, real, nullptr, state) != Walked::stopped;
}

bool walkFolderTreeListedAhead(const fs::path& root, std::function<EntryStep(const FolderEntry&)> look,
                               const std::function<bool(const FolderEntry&)>& take,
                               const std::function<void(std::function<void()>)>& run, std::stop_token stop) {
    const fs::path real = folder_listing::realPathOf(root);
    WalkState state;
    state.ahead = std::make_shared<Ahead>();
    state.ahead->look = std::move(look);
    state.ahead->run = run;
    state.take = &take;
    state.stop = std::move(stop);
    state.entered.insert(real.native());
    // The jobs still queued list nothing once the walk has ended, however it ends.
    struct End {
        Ahead& ahead;
        ~End() { ahead.ended = true; }
    } end{*state.ahead};
    return lf_walk(root, real, nullptr, state) != Walked::stopped;
}

} // namespace os
