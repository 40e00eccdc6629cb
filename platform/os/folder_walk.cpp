#include "platform/os/folder_walk.h"

#include "platform/os/folder_listing.h"

#include <memory>
#include <mutex>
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
    std::vector<FolderEntry> entries;
    bool failed = false;
};

Listing lf_list(const fs::path& folder) {
    Listing listing;
    try {
        callOpenHook(folder);
        listing.failed = !folder_listing::listFolder(folder, listing.entries);
    } catch (...) {
        listing.failed = true; // out of memory: what was listed is walked, the tree ends there
    }
    return listing;
}

struct WalkState {
    const std::function<WalkStep(const FolderEntry&)>& visit;
    EnteredFolders entered;
};

// The entries of `folder`, each folder among them walked right after its entry. `real` is the folder's
// real path: a folder that is no link lies in its parent's real folder, so only links need a look-up.
Walked lf_walk(const fs::path& folder, const fs::path& real, WalkState& state) {
    // Listed when the walk comes to it: listing folders ahead on other threads made the scans slower
    // (see the scans' benchmarks).
    const Listing listing = lf_list(folder);
    for (const FolderEntry& entry : listing.entries) {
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
    return listing.failed ? Walked::failed : Walked::whole;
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
    WalkState state{visit, EnteredFolders{real.native()}};
    return lf_walk(root, real, state) != Walked::stopped;
}

} // namespace os
