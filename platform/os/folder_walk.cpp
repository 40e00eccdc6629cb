#include "platform/os/folder_walk.h"

#include "platform/os/folder_listing.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace os {

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<void(const fs::path&)>> openHook;

// The real paths of the folders a walk has entered.
using EnteredFolders = std::unordered_set<fs::path::string_type>;

// The entries of one folder as its listing gave them, and the system's error when the listing failed.
struct Listing {
    std::vector<FolderEntry> entries;
    std::error_code error;
};

Listing lf_list(const fs::path& folder) {
    Listing listing;
    try {
        callOpenHook(folder);
        listing.error = folder_listing::listFolder(folder, listing.entries);
    } catch (const std::system_error& e) {
        listing.error = e.code();
    } catch (...) {
        listing.error = std::make_error_code(std::errc::not_enough_memory);
    }
    return listing;
}

struct WalkState {
    const std::function<WalkStep(const FolderEntry&)>& visit;
    const UnlistedFolderReport& unlisted;
    EnteredFolders entered;
};

// The entries of `folder`, each folder among them walked right after its entry; false when the visitor
// ended the walk. `real` is the folder's real path: a folder that is no link lies in its parent's real
// folder, so only links need a look-up. A folder that cannot be listed, or not whole, is reported once
// and the walk goes on with what was listed and then with the folder's next sibling.
bool lf_walk(const fs::path& folder, const fs::path& real, WalkState& state) {
    // Listed when the walk comes to it: listing folders ahead on other threads made the scans slower
    // (see the scans' benchmarks).
    const Listing listing = lf_list(folder);
    if (listing.error && state.unlisted) state.unlisted(folder, listing.error);
    for (const FolderEntry& entry : listing.entries) {
        const WalkStep step = state.visit(entry);
        if (step == WalkStep::stop) return false;
        if (step == WalkStep::skipFolder || entry.type != FolderEntry::Type::folder) continue;
        const fs::path inner =
            entry.link ? folder_listing::realPathOf(entry.path) : real / entry.path.filename();
        if (!state.entered.insert(inner.native()).second) continue;
        if (!lf_walk(entry.path, inner, state)) return false;
    }
    return true;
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
                    const UnlistedFolderReport& unlisted) {
    const fs::path real = folder_listing::realPathOf(root);
    WalkState state{visit, unlisted, EnteredFolders{real.native()}};
    return lf_walk(root, real, state);
}

} // namespace os
