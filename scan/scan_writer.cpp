#include "scan/scan_writer.h"

#include "core/file_io.h"
#include "core/strings.h"
#include "core/thread_pool.h"
#include "platform/os/files.h"
#include "scan/path_keys.h"
#include "scan/scan_folders.h"
#include "scan/scan_made_files.h"
#include "scan/scan_state.h"
#include "scan/scan_write_notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <unordered_set>
#include <vector>

#include <sodium.h>

namespace fs = std::filesystem;

namespace {

// One writer: the writes of its airport codes, one after the other in the order they were asked for,
// on a thread of the pool. A run on the pool takes the jobs until the queue is empty; the next job
// starts another run. Threads: submit on the scan's thread (and its tasks), the runs on the pool.
class Writer {
public:
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Waits until the queue is done (or dropped by a stop of the pool).
    ~Writer() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return !running; });
    }

    void submit(std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            if (running) return;
            running = true;
        }
        // The run's ticket ends the run when the pool drops it unrun (a stop of the pool at the close).
        auto ticket = std::make_shared<RunTicket>(*this);
        try {
            gf_runOnPool([ticket] {
                ticket->ran = true;
                ticket->writer.run();
            });
        } catch (...) {
            // No thread to be had: the job runs here, as it does outside a scan.
            ticket->ran = true;
            run();
        }
    }

private:
    struct RunTicket {
        explicit RunTicket(Writer& writer) : writer(writer) {}
        RunTicket(const RunTicket&) = delete;
        RunTicket& operator=(const RunTicket&) = delete;
        ~RunTicket() {
            if (!ran) writer.dropQueue();
        }
        Writer& writer;
        bool ran = false;
    };

    void run() {
        std::unique_lock lock(mutex);
        while (!jobs.empty()) {
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            try {
                job();
            } catch (const std::exception& e) {
                gf_addToScanLog(fmt::format("{}writing a file failed: {}", "===> ", e.what()));
            } catch (...) {
                gf_addToScanLog(fmt::format("{}writing a file failed", "===> "));
            }
            job = nullptr; // its captures go before the lock is taken again
            lock.lock();
        }
        running = false;
        done.notify_all();
    }

    // The pool was stopped before the run started: the writes are not made (their files keep what they
    // hold, and the scan runs again at the next start).
    void dropQueue() {
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        dropped.swap(jobs);
        running = false;
        done.notify_all();
    }

    std::mutex mutex;
    std::condition_variable done; // the run has ended
    std::deque<std::function<void()>> jobs;
    bool running = false; // a run is queued on the pool or running
};

std::mutex writersMutex;
std::vector<std::unique_ptr<Writer>> writers;

// Files found holding what the scan would write, with the hash of their content, not yet synced.
std::atomic<bool> batching{false};
std::mutex unsyncedMutex;
std::vector<std::pair<fs::path, std::string>> unsynced;
// Files whose new content waits in a temporary file beside them, with its hash: renamed over them once
// synced and listed, so that a name never holds an empty or partial file nor one the list does not know.
struct Replacement {
    fs::path temp;
    std::string hash;
};
std::map<fs::path, Replacement> replacements;
// The files whose new contents gf_syncScanWrites has taken and not yet put in place (or dropped).
std::set<fs::path> renaming;

} // namespace

void gf_startScanWriters(int count) {
    std::lock_guard lock(writersMutex);
    writers.clear();
    // A writer takes a thread of the pool only while it has jobs: a rescan that finds its files as they
    // would be written takes none.
    writers.resize(static_cast<std::size_t>(std::max(1, count)));
    batching = true;
}

void gf_finishScanWrites() {
    std::vector<std::unique_ptr<Writer>> finishing;
    {
        std::lock_guard lock(writersMutex);
        finishing.swap(writers);
    }
    finishing.clear(); // each writer finishes its queue first
    gf_syncScanWrites();
    batching = false;
}

namespace {

// The new content of a file waits beside it until gf_syncScanWrites; a later write of the same file in
// this scan takes the place of the waiting one.
bool lf_replaceLater(const fs::path& file, std::string_view content) {
    std::error_code error;
    const std::optional<fs::path> temp = gf_writeTemporaryBeside(file, content, &error);
    if (!temp) {
        gf_addToScanLog(
            fmt::format("{}Writing {} did not succeed: {}", "===> ", path_to_utf8(file), error.message()));
        return false;
    }
    Replacement replacement{*temp, gf_contentHash(content)};
    std::lock_guard lock(unsyncedMutex);
    auto [it, added] = replacements.try_emplace(file, replacement);
    if (!added) {
        gf_dropTemporary(it->second.temp);
        it->second = std::move(replacement);
    }
    return true;
}

bool lf_waitsForReplacement(const fs::path& file) {
    std::lock_guard lock(unsyncedMutex);
    return replacements.contains(file) || renaming.contains(file);
}

enum class OnDisk { absent, same, different };

// Whether `file` holds exactly `content`, read in pieces. With `hash`, the whole file is read and the hash of
// its content (as gf_contentHash gives it) put there; it stays empty when the file could not be read.
OnDisk lf_compareWithDisk(const fs::path& file, std::string_view content, std::string* hash = nullptr) {
    os::FileReader reader;
    if (reader.open(file)) return OnDisk::absent;
    crypto_generichash_state state;
    if (hash) {
        hash->clear();
        if (sodium_init() < 0) hash = nullptr;
    }
    if (hash) crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    // One byte longer than the content: a file that holds it comes with one read (and one more that
    // finds its end). A rare large one is read in pieces.
    const std::size_t bufferSize = std::clamp<std::size_t>(content.size() + 1, 16 * 1024, 4 * 1024 * 1024);
    const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    OnDisk result = OnDisk::same;
    bool failed = false;
    for (;;) {
        std::size_t got = 0;
        if (reader.read(std::span(buffer.get(), bufferSize), got)) {
            result = OnDisk::different;
            failed = true;
            break;
        }
        if (got == 0) {
            if (!content.empty()) result = OnDisk::different;
            break;
        }
        if (hash)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.get()),
                                      static_cast<unsigned long long>(got));
        if (result == OnDisk::same &&
            (got > content.size() || std::memcmp(buffer.get(), content.data(), got) != 0)) {
            result = OnDisk::different;
            if (!hash) break;
        }
        if (result == OnDisk::same) content.remove_prefix(got);
    }
    reader.close();
    if (hash && !failed) {
        std::array<unsigned char, crypto_generichash_BYTES> out;
        crypto_generichash_final(&state, out.data(), out.size());
        static constexpr char digits[] = "0123456789abcdef";
        hash->reserve(out.size() * 2);
        for (const unsigned char byte : out) {
            *hash += digits[byte >> 4];
            *hash += digits[byte & 0x0F];
        }
    }
    return result;
}

} // namespace

bool gf_scanFileHolds(const fs::path& file, std::string_view content, std::string* hash) {
    return lf_compareWithDisk(file, content, hash) == OnDisk::same;
}

bool gf_keepScanFileAsFound(const fs::path& file, const std::string& contentHash) {
    if (!batching) return false;
    gf_noteProducedByThisScan(file);
    // The list names the file with this content already, or it becomes the program's with it.
    if (gf_listedHashAtScanStart(file) == contentHash) return true;
    std::lock_guard lock(unsyncedMutex);
    unsynced.emplace_back(file, contentHash);
    return true;
}

bool gf_writeScanFile(const fs::path& file, std::string_view content) {
    if (!batching) return gf_scanMadeFiles().writeAndRecord(file, content);
    const std::optional<std::string> listed = gf_listedHashAtScanStart(file);
    const bool producedBefore = gf_producedByThisScan(file);
    // A file this scan has written before whose new content waits beside it, or is on its way to its
    // name (gf_syncScanWrites has taken it and not yet renamed it): the disk tells nothing of what the
    // file will hold. This content waits beside it as well and takes its name after the earlier one.
    if (producedBefore && lf_waitsForReplacement(file)) return lf_replaceLater(file, content);
    // A listed file of the last scan is read whole with the comparison: the hash of what it holds tells
    // whether nobody changed it since.
    const bool lastScans = listed && !producedBefore;
    std::string onDiskHash;
    const OnDisk onDisk = lf_compareWithDisk(file, content, lastScans ? &onDiskHash : nullptr);
    if (onDisk == OnDisk::same) {
        // Already there: nothing to write. A file that the scan found as the list names it now holds
        // the listed content (a user who changed it since made it the user's; it stays as it is).
        gf_noteProducedByThisScan(file);
        if (lastScans && gf_stateAtScanStart(file) == MadeFiles::State::unchanged) return true;
        std::string hash = onDiskHash.empty() ? gf_contentHash(content) : std::move(onDiskHash);
        if (listed == hash) return true;
        std::lock_guard lock(unsyncedMutex);
        unsynced.emplace_back(file, std::move(hash));
        return true;
    }
    // Only a file of the last scan that nobody changed since, or one of this scan, is replaced (a file
    // that could not be read has no hash and counts as changed).
    if (onDisk == OnDisk::different && !producedBefore && (!listed || onDiskHash != *listed)) {
        gf_addToScanLog(fmt::format("{}{} is your own file: not replaced", "===> ", path_to_utf8(file)));
        return false;
    }
    // The new content is synced, and the list names it, before it takes the file's name (gf_syncScanWrites):
    // after a crash or a kill the name holds the old content or the whole new one, and the list names the
    // one it holds.
    if (!lf_replaceLater(file, content)) return false;
    gf_noteProducedByThisScan(file);
    return true;
}

void gf_syncScanWrites() {
    std::vector<std::pair<fs::path, std::string>> found;
    std::map<fs::path, Replacement> waiting;
    {
        std::lock_guard lock(unsyncedMutex);
        found.swap(unsynced);
        waiting.swap(replacements);
        for (const auto& entry : waiting)
            renaming.insert(entry.first);
    }
    if (found.empty() && waiting.empty()) return;
    // Whatever way this ends, the files taken have their contents in place or dropped.
    struct TakenFiles {
        const std::map<fs::path, Replacement>& files;
        ~TakenFiles() {
            std::lock_guard lock(unsyncedMutex);
            for (const auto& entry : files)
                renaming.erase(entry.first);
        }
    } taken{waiting};
    if (const auto& during = gf_scanHooks().duringSync) during();
    std::vector<fs::path> files;
    files.reserve(found.size() + waiting.size());
    for (const auto& entry : found)
        files.push_back(entry.first);
    for (const auto& [file, replacement] : waiting)
        files.push_back(replacement.temp);
    const std::vector<fs::path> failedList = gf_syncFiles(files);
    const std::set<fs::path> failed(failedList.begin(), failedList.end());
    MadeFiles& made = gf_scanMadeFiles();
    const auto report = [](const fs::path& file, const std::string& cause) {
        gf_addToScanLog(fmt::format("{}Writing {} did not succeed: {}", "===> ", path_to_utf8(file), cause));
    };
    const std::string notSynced = "its content could not be synced to the disk";
    // A file found holding what the scan would write becomes the program's once that is on the disk.
    for (const auto& [file, hash] : found) {
        if (failed.contains(file))
            report(file, notSynced);
        else
            made.recordHash(file, hash);
    }
    // The list names the new contents (beside the old ones) before they take the files' names.
    std::vector<fs::path> pending;
    for (auto& [file, replacement] : waiting) {
        if (failed.contains(replacement.temp)) {
            gf_dropTemporary(replacement.temp);
            report(file, notSynced);
            continue;
        }
        made.recordPending(file, replacement.hash);
        pending.push_back(file);
    }
    if (pending.empty()) return;
    std::error_code listError;
    if (!made.save(&listError)) {
        for (const fs::path& file : pending) {
            made.settle(file, false);
            gf_dropTemporary(waiting.at(file).temp);
            report(file, fmt::format("{} could not be saved ({})", path_to_utf8(made.listPath()),
                                     listError.message()));
        }
        return;
    }
    std::set<fs::path> folders;
    std::vector<fs::path> renamed;
    for (const fs::path& file : pending) {
        std::error_code renameError;
        if (!gf_replaceWithTemporary(waiting.at(file).temp, file, &renameError)) {
            made.settle(file, false);
            report(file, renameError.message());
            continue;
        }
        renamed.push_back(file);
        folders.insert(file.parent_path());
    }
    std::map<fs::path, std::error_code> folderErrors;
    for (const fs::path& folder : folders) {
        std::error_code syncError;
        if (!gf_syncFolder(folder, &syncError)) folderErrors.emplace(folder, syncError);
    }
    for (const fs::path& file : renamed) {
        // A new name not known to be on the disk keeps both contents listed.
        if (const auto error = folderErrors.find(file.parent_path()); error != folderErrors.end())
            report(file, fmt::format("its folder could not be synced ({})", error->second.message()));
        else
            made.settle(file, true);
    }
    // The list names each file with the one content it now holds.
    if (!made.save(&listError))
        gf_addToScanLog(fmt::format("{}Saving {} did not succeed: {}", "===> ", path_to_utf8(made.listPath()),
                                    listError.message()));
}

void gf_submitScanWrite(const std::string& key, std::function<void()> job) {
    {
        std::lock_guard lock(writersMutex);
        if (!writers.empty()) {
            std::unique_ptr<Writer>& writer = writers[std::hash<std::string>{}(key) % writers.size()];
            if (!writer) writer = std::make_unique<Writer>();
            writer->submit(std::move(job));
            return;
        }
    }
    job();
}
