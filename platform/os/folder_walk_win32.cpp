#include "platform/os/folder_walk.h"

#include "platform/os/win32_headers.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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

// The final path of what `path` leads to (links and junctions resolved; GCC's canonical does not
// resolve them on Windows), or its absolute path when it cannot be opened.
fs::path lf_realPath(const fs::path& path) {
    HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        std::wstring buffer(MAX_PATH, L'\0');
        DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED);
        if (n >= buffer.size()) {
            buffer.resize(n + 1);
            n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED);
        }
        ::CloseHandle(h);
        if (n > 0 && n < buffer.size()) return fs::path(buffer.substr(0, n));
    }
    std::error_code ec;
    return fs::absolute(path, ec).lexically_normal();
}

// A symbolic link or a junction (a mount point): both lead elsewhere.
bool lf_isLink(const WIN32_FIND_DATAW& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// The type of what the entry leads to: its own attributes, for a link its target's (a dangling link is
// "other").
FolderEntry::Type lf_typeOf(const fs::path& path, const WIN32_FIND_DATAW& found, bool link) {
    DWORD attributes = found.dwFileAttributes;
    if (link) {
        HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return FolderEntry::Type::other;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool ok = ::GetFileInformationByHandle(h, &info);
        ::CloseHandle(h);
        if (!ok) return FolderEntry::Type::other;
        attributes = info.dwFileAttributes;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FolderEntry::Type::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FolderEntry::Type::other;
    return FolderEntry::Type::file;
}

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
    bool failed = false;
    try {
        callOpenHook(folder);
        WIN32_FIND_DATAW found{};
        const fs::path pattern = folder / L"*";
        HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            failed = true;
        } else {
            do {
                const std::wstring_view name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                FolderEntry& entry = entries.emplace_back();
                entry.path = folder / found.cFileName;
                entry.link = lf_isLink(found);
                entry.type = lf_typeOf(entry.path, found, entry.link);
            } while (::FindNextFileW(find, &found));
            failed = ::GetLastError() != ERROR_NO_MORE_FILES;
            ::FindClose(find);
        }
    } catch (...) {
        failed = true;
    }
    std::lock_guard lock(listing.mutex);
    listing.entries = std::move(entries);
    listing.failed = failed;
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
            const fs::path target = lf_realPath(entry.path);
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
    const fs::path real = lf_realPath(root);
    WalkState state{visit, listAhead, EnteredFolders{real.native()}, {}};
    return lf_walk(root, real, state) != Walked::stopped;
}

} // namespace os
