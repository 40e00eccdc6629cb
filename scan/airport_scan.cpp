#include "scan/airport_scan.h"

#include "core/file_io.h"
#include "core/generations.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/program_paths.h"
#include "core/run_control.h"
#include "core/scan_task.h"
#include "core/scan_tasks.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/textfile.h"
#include "core/thread_pool.h"
#include "platform/os/folders.h"
#include "platform/os/read_file.h"
#include "refdata/airports.h"
#include "scan/airport_files.h"
#include "scan/publishers.h"
#include "scan/scan_folders.h"
#include "scan/scan_state.h"
#include "scan/scan_writer.h"
#include "scan/tblo.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> cutShort{false};
// The folders the walks of this scan could not list (scan thread).
std::vector<UnlistedFolder> unlistedFolders;

bool lf_is2020() {
    const auto& hook = gf_coreHooks().simulatorIs2020;
    return hook ? hook() : true;
}

// The codes of the airports table for the scan's tasks, copied when the first task of a scan starts: a
// task that outlives its wait still reads its own copy.
using CodeSet = std::unordered_set<std::string>;

class TaskCodes {
public:
    std::shared_ptr<const CodeSet> get() {
        std::call_once(once, [this] {
            codes = std::make_shared<const CodeSet>(airportTable.codes.begin(), airportTable.codes.end());
        });
        return codes;
    }

private:
    std::once_flag once;
    std::shared_ptr<const CodeSet> codes;
};

// A decoded file with what its task prepared for the scan's thread.
struct DecodedFile {
    bool airport = false; // the file's header lists an airport section: decoded
    BglDecodeResult decoded;
    PreparedFile prepared;
};

struct PendingTask {
    fs::path path;
    std::size_t root = 0; // the index of the scan's root the file is under
    std::shared_ptr<ScanTaskResult<DecodedFile>> result;
};

BglDecodeResult lf_decodeBytes(std::span<const std::uint8_t> bytes, const fs::path& path,
                               const std::function<bool(const std::string&)>& knownAirport);

// The work of one task: the quick check of the file's header, then, for a file with an airport
// section, its decoding and what the scan's thread needs of it. An exception is logged and passed on.
DecodedFile lf_checkDecodeAndPrepare(const fs::path& path, const CodeSet& codes) {
    try {
        DecodedFile file;
        if (!gf_hasAirportSection(path)) return file;
        file.airport = true;
        if (const auto& decode = gf_scanHooks().decodeFile)
            file.decoded = decode(path);
        else
            file.decoded =
                gf_decodeBglFile(path, [&codes](const std::string& code) { return codes.contains(code); });
        file.prepared = gf_prepareDecodedFile(path, file.decoded);
        return file;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Exception in lf_processBGLfile (std::ex): {} \xE2\x80\x94 {}",
                                gf_scanPathText(path), e.what()));
        throw;
    } catch (...) {
        gf_logError(fmt::format("Exception in lf_processBGLfile: {}", gf_scanPathText(path)));
        throw;
    }
}

// Starts the task of one file on the pool in the slot the caller has taken.
std::shared_ptr<ScanTaskResult<DecodedFile>> lf_startTask(const fs::path& path,
                                                          std::shared_ptr<const CodeSet> codes) {
    return gf_startScanTask([path, codes] { return lf_checkDecodeAndPrepare(path, *codes); });
}

// The list of program-made files is saved every few seconds during a scan (and at its end), so that
// the files of a scan that is cut off are still known as the program's. The files written so far are
// synced first: the list never names a file whose content may not have reached the disk.
std::chrono::steady_clock::time_point lastMadeFilesSave{};

void lf_saveMadeFilesNowAndThen() {
    auto& lastSave = lastMadeFilesSave;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSave < std::chrono::seconds(2)) return;
    lastSave = now;
    gf_syncScanWrites();
    gf_saveScanMadeFilesIfChanged();
}

// Waits at most the task wait for the oldest task and acts on its result; an error is returned as
// text. A closed window ends the wait at once: the task may hang on a slow file system.
std::optional<std::string> lf_collect(PendingTask& pending) {
    try {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(scanTaskWaitMs.load());
        switch (pending.result->wait(deadline, gf_runCloseToken())) {
        case ScanTaskWait::stopped:
            cutShort = true;
            return std::string("the window was closed");
        case ScanTaskWait::timedOut:
            return std::string("Future wait timed out after 10 seconds");
        case ScanTaskWait::ready:
            break;
        }
        DecodedFile file = pending.result->take();
        if (!file.airport) return std::nullopt;
        gf_applyDecodedFile(pending.path, pending.root, std::move(file.decoded), file.prepared);
        lf_saveMadeFilesNowAndThen();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

std::size_t lf_utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool lf_hasSkippedWord(std::string_view utf8);

// The walk's tests of one entry: the skip test, then for a BGL file the name tests. True when the file
// goes to a task.
bool lf_wantsCheck(const os::FolderEntry& entry, ListStep& step) {
    const std::string path = path_to_utf8(entry.path);
    if (gf_isSkippedScanPath(path)) {
        step.descend = false;
        return false;
    }
    const std::string extension = path_to_utf8(entry.path.extension());
    if (extension.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(extension[i])) != ".bgl"[i]) return false;
    // A link counts by what it leads to.
    if (entry.type != os::FolderEntry::Type::file) return false;
    return path.find("statics") == std::string::npos && path.find("afcad updates") == std::string::npos &&
           path.find("_heliports") == std::string::npos;
}

void lf_scanFolder(const fs::path& root, std::size_t rootIndex, TaskCodes& codes, ScanProgress& progress) {
    const std::string rootText = gf_scanPathText(root);
    gf_addToScanLog(fmt::format("Scanning for {} airports in {}", "addon ", rootText));
    std::deque<PendingTask> pending;
    const auto limit = static_cast<std::size_t>(std::max(1, gf_scanTaskLimit()));
    const auto aborted = [rootText](const std::exception& e) {
        gf_addToScanLog(
            fmt::format("{} airports search in folder {} aborted, cause: {}", "===> ", rootText, e.what()));
    };
    std::vector<UnlistedFolder> unlisted = gf_listFolderTree(
        root,
        [aborted](const os::FolderEntry& entry) {
            ListStep step;
            try {
                step.take = lf_wantsCheck(entry, step);
            } catch (const std::exception& e) {
                aborted(e);
            }
            return step;
        },
        [&](const fs::path& path) {
            // A stop starts no further task and ends the walk; a task started before it is still waited for.
            if (!gf_claimTaskSlot()) return false;
            try {
                pending.push_back(PendingTask{path, rootIndex, lf_startTask(path, codes.get())});
            } catch (const std::exception& e) {
                aborted(e);
            }
            // The results are taken in the walk's order with up to twice as many files pending as
            // tasks may run: a long task at the head does not hold back the start of the next ones.
            if (pending.size() > 2 * limit) {
                PendingTask oldest = std::move(pending.front());
                pending.pop_front();
                if (auto error = lf_collect(oldest))
                    gf_addToScanLog(fmt::format("{} airports search aborted, futs inner,\n{}\n{}\n{}",
                                                "===> ", *error, pending.size() + 1, gf_scanPathText(path)));
                progress.scanned();
            }
            return !runControl.stopping();
        },
        &progress);
    for (UnlistedFolder& folder : unlisted) {
        gf_addToScanLog(
            fmt::format("{} cannot list {}: {}", "===> ", gf_scanPathText(folder.folder), folder.reason));
        unlistedFolders.push_back(std::move(folder));
    }
    // A stop ends the walk: the scan runs again at the next start.
    if (runControl.stopping()) cutShort = true;
    // A closed window ends the scan without waiting for the tasks: they may hang on a slow file system.
    // What they find is not written (the box stays ticked and the next start scans again).
    if (runControl.close.load() && !pending.empty()) {
        gf_addToScanLog(fmt::format("{} the window was closed: {} started task{} not waited for", "===> ",
                                    pending.size(), gf_plural(std::uint64_t{pending.size()})));
        pending.clear();
        cutShort = true;
    }
    while (!pending.empty()) {
        PendingTask oldest = std::move(pending.front());
        pending.pop_front();
        if (auto error = lf_collect(oldest))
            gf_addToScanLog(fmt::format("{} airports search in {} aborted, futs outer error: {}", "===> ",
                                        rootText, *error));
        progress.scanned();
    }
}

void lf_scanRoots(const std::vector<fs::path>& roots) {
    TaskCodes codes;
    ScanProgress progress("Scanning for addon airports ...", roots.size());
    for (std::size_t index = 0; index < roots.size(); ++index) {
        const fs::path& root = roots[index];
        if (root.empty()) {
            progress.walkSkipped();
            continue;
        }
        std::error_code ec;
        const fs::file_status status = fs::status(root, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("exists", root, ec);
        if (fs::is_directory(status)) {
            lf_scanFolder(root, index, codes, progress);
            continue;
        }
        progress.walkSkipped();
        if (fs::exists(status))
            gf_showMessage(fmt::format("{} is not a folder name, skipped!", gf_scanPathText(root)), true);
        else
            gf_showMessage(fmt::format("{} does not exist, skipped!", gf_scanPathText(root)), true);
    }
}

// The scan log as one text, a line each.
std::string lf_scanLogText(const std::vector<std::string>& lines) {
    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += '\n';
    }
    return content;
}

void lf_finishScanWrites() {
    gf_keepManifestLookups(false);
    gf_finishScanWrites();
}

// The end of a scan in the airports folders: the last scan's files that this one did not write again
// go, and the list of program-made files is saved. A walk that could not list a folder, and a scan
// that was cut short (a stop, a close, an exception), have not seen every file: what this scan did
// not write may belong to what it did not reach, and stays until a whole scan.
void lf_sweepScanFolders() {
    try {
        const FoldersSwept swept = gf_sweepScanFolders(
            !cutShort && unlistedFolders.empty() ? SweepUnwritten::remove : SweepUnwritten::keep);
        // The files that went are named (a few; then their number).
        constexpr std::size_t named = 20;
        for (std::size_t i = 0; i < std::min(named, swept.removed.size()); ++i)
            gf_log(fmt::format("Removed {}: the scan did not find its airport again",
                               gf_scanPathText(swept.removed[i])));
        if (swept.removed.size() > named)
            gf_log(
                fmt::format("... and {} more files of the last scan removed", swept.removed.size() - named));
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Clearing the airports folders failed: {}", e.what()));
    }
    gf_saveScanMadeFilesIfChanged();
}

bool lf_hasSkippedWord(std::string_view utf8) {
    // The words are in lower case: the path is compared without regard to case, a byte at a time.
    static constexpr std::string_view words[] = {
        "fs-base",       "tutorials",           "aircraft",   "bushtrip",
        "discovery",     "point-of-interest",   "simobjects", "vcockpits",
        "aig-aitraffic", "justflight-aircraft", "fsltl",      "gsx-pro",
        "gsx-world",     "landingchallenge"};
    std::string lower(utf8);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(words), std::end(words),
                       [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
}

BglDecodeResult lf_decodeBytes(std::span<const std::uint8_t> bytes, const fs::path& path,
                               const std::function<bool(const std::string&)>& knownAirport) {
    BglDecodeOptions options;
    options.simulatorIs2024 = !lf_is2020();
    options.knownAirport = knownAirport;
    if (!options.knownAirport)
        options.knownAirport = [](const std::string& code) { return airportTable.codes.contains(code); };
    options.pathUtf8 = gf_scanPathText(path); // for the lines of the scan log
    return gf_decodeBgl(bytes, options);
}

} // namespace

bool gf_isSkippedScanPath(std::string_view utf8Path) {
    return lf_utf16Length(utf8Path) >= 250 || lf_hasSkippedWord(utf8Path);
}

bool gf_hasAirportSection(const fs::path& path) {
    const os::ReadOnlyFile file(path);
    if (!file) return false;
    // The header and the table of a few hundred sections come with one read; a file that ends within
    // it needs no look at its size.
    std::array<std::uint8_t, 4096> buffer;
    const std::size_t got = file.readAt(0, buffer.data(), buffer.size());
    const std::optional<std::uint64_t> size = got < buffer.size() ? got : file.size();
    if (!size) return false;
    const std::span<const std::uint8_t> head(buffer.data(), got);
    const std::uint64_t end = gf_bglSectionTableEnd(head, *size);
    if (end <= got) return gf_bglHasAirportSection(head, *size);
    std::vector<std::uint8_t> table(static_cast<std::size_t>(end));
    table.resize(file.readAt(0, table.data(), table.size()));
    return gf_bglHasAirportSection(table, *size);
}

BglDecodeResult gf_decodeBglFile(const fs::path& path,
                                 const std::function<bool(const std::string&)>& knownAirport) {
    BglDecodeResult result;
    const os::ReadOnlyFile file(path);
    if (!file) return result;
    const std::optional<std::uint64_t> size = file.size();
    if (!size) return result;
    if (*size > maxBglFileBytes) {
        result.events.push_back(BglEvent{
            BglEvent::Kind::note,
            BglNote{BglNote::To::scanLog, fmt::format("{}{} is larger than 256 MiB ({} bytes), skipped",
                                                      "===> ", gf_scanPathText(path), *size)},
            0});
        return result;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    return lf_decodeBytes(bytes, path, knownAirport);
}

std::vector<fs::path> gf_airportScanRoots() {
    std::vector<fs::path> roots;
    const auto& inInstall = gf_scanHooks().inInstallPath;
    if (!inInstall) return roots;
    if (lf_is2020()) roots.push_back(inInstall("Official"));
    roots.push_back(inInstall("Community"));
    std::erase_if(roots, [](const fs::path& p) { return p.empty(); });
    return roots;
}

bool gf_runAirportScan(const std::vector<fs::path>& roots) {
    gf_log(fmt::format("The scan will search {} folder{}", roots.size(), roots.size() == 1 ? "" : "s"));
    const fs::path scanLog = os::inWorkingFolder(outputInfoFolder / "AirportsScanLog.txt");
    std::error_code ec;
    fs::remove(scanLog, ec);
    if (ec)
        gf_log(fmt::format("problems with removing previous files (maybe still open?): {}", ec.message()));
    tbloFileCount = 0;
    tbloPackingFailed = false;
    cutShort = false;
    unlistedFolders.clear();
    {
        std::lock_guard lock(scanLogMutex);
        scanLogLines.clear();
        scanLogLines.reserve(2048);
    }
    gf_clearScanWriteNotes();
    gf_forgetGeneratedPublishers();
    gf_keepManifestLookups(true);
    // The list was saved just before the run: the first save during it comes a few seconds in.
    lastMadeFilesSave = std::chrono::steady_clock::now();
    gf_startScanWriters(std::max(2, gf_scanTaskLimit()));
    {
        // A scan that ends in an exception finishes its writes and sweeps the folders, and writes no
        // scan log.
        struct FinishOnException {
            bool done = false;
            ~FinishOnException() {
                if (done) return;
                cutShort = true;
                lf_finishScanWrites();
                lf_sweepScanFolders();
            }
        } onException;
        lf_scanRoots(roots);
        onException.done = true;
    }
    // The files asked for are all written (or reported) before the scan log and the collection. Then
    // the last scan's files that this one did not write again go, while the scan log is written.
    lf_finishScanWrites();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(scanLogMutex);
        lines.swap(scanLogLines);
    }
    fs::create_directories(scanLog.parent_path(), ec);
    std::error_code writeError;
    if (!gf_writeFileAtomically(scanLog, lf_scanLogText(lines), &writeError))
        gf_logError(fmt::format("saving: {} failed: {}", path_to_utf8(scanLog), writeError.message()));
    lf_sweepScanFolders();
    gf_log(fmt::format("{} written", path_to_utf8(scanLog)));
    gf_showMessage("", false);
    gf_collectTblo(gf_listMyThirdpartyXmlFiles());
    if (airportFilesChanged) gf_log("Airports scan successful");
    return airportFilesChanged;
}

void gf_scanForAddonAirports() {
    gf_showMessage("Scanning for addon airports ...", false);
    gf_logAndFlush(
        fmt::format("++++++++++++++++++++++++ airports scan {} starts +++++++++++++++++++++++++++++",
                    "automatic "),
        {.before = 1});
    cutShort = false;
    airportFilesChanged = false;
    // The collection's folder is emptied here; one that is not there is made when the first file is
    // collected into it.
    const fs::path tblo = os::inWorkingFolder(tbloFolder);
    std::error_code ec;
    const bool tbloExists = fs::exists(tblo, ec);
    if (ec) throw fs::filesystem_error("exists", tblo, ec);
    if (tbloExists) gf_removeFilesFromDirectory(tblo);
    const std::vector<fs::path> roots = gf_airportScanRoots();

    // The last scan's files stay until this scan has written its own over them: at its end it removes
    // those it did not write again.
    gf_loadScanMadeFiles();
    std::vector<fs::path> folders;
    if (lf_is2020()) folders.push_back(os::inWorkingFolder(mySimaddonFolder));
    folders.push_back(os::inWorkingFolder(myThirdpartyFolder));
    gf_takeStockOfScanFolders(folders);

    const bool found = gf_runAirportScan(roots);
    const std::uint64_t unlisted = unlistedFolders.size();
    if (unlisted > 0)
        gf_showMessage(fmt::format("The airport scan could not list {} folder{} (see the log): it runs again "
                                   "at the next start",
                                   unlisted, gf_plural(unlisted)),
                       true);
    else if (!found)
        gf_showMessage("Warning: Scan has not found any add-on airports", true);

    if (cutShort) {
        gf_log("The scan was stopped before its end: it runs again at the next start");
    } else if (unlisted == 0) {
        SCAN_AIRPORTS.value = false;
        SCAN_AIRPORTS.save();
        SCAN_AIRPORTS.showValue();
    }
    if (const auto& repaint = gf_scanHooks().repaintStatus) repaint();
    if (tbloFileCount == 0 && !tbloPackingFailed) {
        fs::remove_all(tblo, ec);
        if (ec) throw fs::filesystem_error("remove_all", tblo, ec);
        if (const auto& repaint = gf_scanHooks().repaintStatus) repaint();
    }
    gf_logAndFlush("-------------------------- airports scan ends    ----------------------------",
                   {.after = 1});
}
