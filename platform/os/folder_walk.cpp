#include "platform/os/folder_walk.h"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace fs = std::filesystem;

namespace os {

namespace {

std::mutex hookMutex;
std::shared_ptr<const std::function<void(const fs::path&)>> openHook;

// The real paths of the folders a walk has entered.
using EnteredFolders = std::unordered_set<fs::path::string_type>;

fs::path lf_realPath(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec) real = fs::absolute(path, ec).lexically_normal();
    return real;
}

enum class Walked { whole, failed, stopped };

// The entries of `folder`, each folder among them walked right after its entry. `real` is the folder's
// real path: a folder that is no link lies in its parent's real folder, so only links need a look-up.
Walked lf_walk(const fs::path& folder, const fs::path& real, EnteredFolders& entered,
               const std::function<WalkStep(const FolderEntry&)>& visit) {
    callOpenHook(folder);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& found = *it;
        FolderEntry entry;
        entry.path = found.path();
        std::error_code typeError;
        entry.link = found.is_symlink(typeError);
        const fs::file_status status = entry.link ? found.status(typeError) : found.symlink_status(typeError);
        entry.type = fs::is_regular_file(status) ? FolderEntry::Type::file
                     : fs::is_directory(status)  ? FolderEntry::Type::folder
                                                 : FolderEntry::Type::other;
        const WalkStep step = visit(entry);
        if (step == WalkStep::stop) return Walked::stopped;
        if (step == WalkStep::skipFolder || entry.type != FolderEntry::Type::folder) continue;
        if (entry.link) {
            // The walk behind a link ends by itself on an error.
            const fs::path target = lf_realPath(entry.path);
            if (entered.insert(target.native()).second &&
                lf_walk(entry.path, target, entered, visit) == Walked::stopped)
                return Walked::stopped;
            continue;
        }
        const fs::path inner = real / entry.path.filename();
        if (!entered.insert(inner.native()).second) continue;
        const Walked walked = lf_walk(entry.path, inner, entered, visit);
        if (walked != Walked::whole) return walked;
    }
    return ec ? Walked::failed : Walked::whole;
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
    const fs::path real = lf_realPath(root);
    EnteredFolders entered{real.native()};
    return lf_walk(root, real, entered, visit) != Walked::stopped;
}

} // namespace os
