/*
 * Finds the folders to scan, walks each folder tree for aircraft.cfg files and parses each file in
 * a pool task, collecting results oldest-first so liveries and report lines join the scan in walk
 * order. Usable folders get ranks by position, and a title belongs to the first section that
 * offers it. After the walks, registration data corrects cargo, airline and type, lower-ranked
 * liveries of an airline and type pair can be dropped, and the sorted liveries are written to
 * LiveriesScanned.xml before the report files. gf_scanForLiveries turns the outcome into messages,
 * user errors and the SCAN_LIVERIES setting.
 */
#include "liveries/livery_scan.h"

#include "liveries/livery_hooks.h"
#include "liveries/regcodes.h"

#include "core/generations.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/outside_text.h"
#include "core/path_text.h"
#include "core/program_paths.h"
#include "core/run_control.h"
#include "core/scan_task.h"
#include "core/scan_tasks.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/textfile.h"
#include "core/thread_pool.h"
#include "core/version.h"

#include "platform/os/folders.h"

#include "refdata/data_files.h"
#include "refdata/type_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <iterator>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace fs = std::filesystem;

// How long lf_collect waits for the oldest task before giving up on it; tests shorten it and
// gf_resetLiveryScanForTests puts back 10 seconds.
std::chrono::milliseconds liveryTaskWait{10'000};
// Copied into each scan's context as beforeParse when the scan starts, so a change made during a
// scan does not reach its tasks.
std::function<void(const fs::path&)> liveryTaskProbe;
// Copied into the context as taskBody; when set, every task runs it in place of both parsers,
// whatever the IVAO test chose.
std::function<FileScan(const ScanContext&, std::int32_t, const fs::path&)> liveryTaskBody;

namespace {

// Case-sensitive substring test.
bool lf_contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// ---- AI package detection ----

void lf_findPackage(const fs::path& root, std::vector<fs::path>& folders,
                    std::initializer_list<std::string_view> markers, std::string_view packageName) {
    // Takes the first entry, in directory iteration order, whose name holds any marker; an error
    // listing root throws to the caller.
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        const bool marked = std::any_of(markers.begin(), markers.end(),
                                        [&](std::string_view marker) { return lf_contains(name, marker); });
        // Names with "_CVT_" are passed over, and any entry type, file or folder, can match.
        if (!marked || lf_contains(name, "_CVT_")) continue;
        gf_logAndFlush(
            fmt::format("Automatic {} scan found folder: '{}'", packageName, entry.path().string()));
        folders.push_back(entry.path());
        // At most one folder per package: a second matching folder is never added.
        return;
    }
}

// ---- the walk ----

constexpr std::array<std::string_view, 9> skipWords{
    "airport", "lvfr", "mkstudios", "simwings", "fsdreamteam", "navigraph", "flytampa", "inibuilds", "_CVT_"};
// Paths whose UTF-8 form reaches this many bytes are not descended into.
constexpr std::size_t longPathBytes = 250;

// Letter case counts here, so only these exact spellings match.
bool lf_hasSkipWord(std::string_view path) {
    return std::any_of(skipWords.begin(), skipWords.end(),
                       [&](std::string_view word) { return lf_contains(path, word); });
}

// Only ASCII A to Z in `text` are folded; `lower` must already be lowercase, e.g. "Aircraft.CFG"
// matches "aircraft.cfg".
bool lf_equalsNoCase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = (text[i] >= 'A' && text[i] <= 'Z') ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Stem "aircraft" and extension ".cfg", in any letter case.
bool lf_isAircraftCfgName(std::string_view name) {
    // The whole file name is compared, so "aircraft.cfg.bak" or "my_aircraft.cfg" is not taken.
    return lf_equalsNoCase(name, "aircraft.cfg");
}

// Starts one file task on the pool in the slot taken for it. The task shares the scan's context: one
// that outlives its wait still reads valid data.
std::shared_ptr<ScanTaskResult<FileScan>> lf_startTask(const std::shared_ptr<const ScanContext>& context,
                                                       std::int32_t rank, const fs::path& path, bool ivao) {
    // The lambda holds its own copies of the context pointer, the rank and the path, so nothing it
    // reads depends on the walk's stack.
    return gf_startScanTask([context, rank, path, ivao] {
        // A set task body wins over the IVAO choice.
        if (context->taskBody) return context->taskBody(*context, rank, path);
        return ivao ? lf_searchLiveriesinIVAOFile(*context, rank, path)
                    : lf_searchLiveriesinFile(*context, rank, path);
    });
}

// What a scan keeps across its folders.
struct LiveryScanState {
    // The progress counts the folders from the start; folders the scan skips are reported to it as
    // walk skips.
    LiveryScanState(std::string statusText, std::size_t folders) : progress(std::move(statusText), folders) {}
    std::unordered_set<std::string> titles; // of scannedLiveries: a title belongs to the first section
    ScanReports reports;
    ScanProgress progress;
    std::vector<UnlistedFolder> unlisted; // the folders the walks could not list
};

// Waits at most liveryTaskWait for the oldest task and takes its result into the scan: a title goes to
// the first section, in walk order, that offers it; a later one leaves its line in the incomplete
// sections. A stop ends the wait (the scan's results are not used then).
void lf_collect(ScanTaskResult<FileScan>& result, LiveryScanState& state) {
    // The deadline is taken at each call, so each task gets the full wait counted from when its
    // collection starts, not from when it was started.
    switch (result.wait(std::chrono::steady_clock::now() + liveryTaskWait, gf_runStopToken())) {
    case ScanTaskWait::stopped:
        return;
    case ScanTaskWait::timedOut:
        // The caller logs this and drops the task, so that file's liveries and report lines are
        // lost while the scan goes on.
        throw std::runtime_error("Future wait timed out after 10 seconds");
    case ScanTaskWait::ready:
        break;
    }
    FileScan scan = result.take();
    for (LiveryCandidate& candidate : scan.liveries) {
        // `titles` lives for the whole scan, so a title found in a later folder also loses to an
        // earlier folder's; a false insert result marks the duplicate.
        if (state.titles.insert(candidate.livery.title).second)
            scannedLiveries.push_back(std::move(candidate.livery));
        else
            state.reports.incompleteSections.push_back(
                scan.duplicateLine(candidate.header, candidate.livery.title));
    }
    // A task's report lines are kept even when all its liveries were duplicates.
    state.reports.append(std::move(scan.reports));
}

// ---- files ----

fs::path lf_errorsPath(std::string_view name) {
    return os::inWorkingFolder(outputErrorsFolder / name);
}
fs::path lf_infoPath(std::string_view name) {
    return os::inWorkingFolder(outputInfoFolder / name);
}

// fs::remove on a missing file only returns false, but any other failure throws and ends the loop,
// leaving later entries in place. The errors folder comes last, after its files, since fs::remove
// takes away only an empty folder; one still holding other files throws, which is logged.
void lf_removePreviousScanFiles() {
    // LiveriesScanned.xml stays: it is replaced only by a complete scan, so that a scan cut short or
    // failing leaves the liveries of the last good one.
    const std::array<fs::path, 9> files{gf_scanReportPath("AircraftCfgWithNoFltsimSection.txt"),
                                        gf_scanReportPath("AirlineModelConversions.txt"),
                                        gf_scanReportPath("InlineRegcodes.txt"),
                                        gf_scanReportPath("InvalidAirlineCodes.txt"),
                                        gf_scanReportPath("InvalidAircraftCodes.txt"),
                                        gf_scanReportPath("Fixes.txt"),
                                        gf_scanReportPath("InvalidAircraftCfgFiles.txt"),
                                        gf_scanReportPath("IncompleFltsimSections.txt"),
                                        os::inWorkingFolder(outputErrorsFolder)};
    try {
        for (const fs::path& file : files)
            fs::remove(file);
    } catch (const std::exception& e) {
        gf_log(fmt::format("problems with removing previous files: {}", e.what()));
    }
}

// Fills the context's titles from the AIG and user regcodes; any exception is logged and the copy
// still runs with whatever titles were read before it.
void lf_readDontUseTitlesForScan(ScanContext& context) {
    try {
        const fs::path plain = refdataInputFolder() / "AIG-regcodes.xml";
        // The decrypted file exists only while the AIG titles are read and is removed after.
        if (gf_streamDecrypt(refdataInputFolder() / "AIG-regcodes.enc", plain)) {
            gf_readAigDontUseTitles();
            gf_removeIfExists(plain);
        }
        // User titles are read only when the my_regcodes folder holds at least one entry.
        if (gf_countDirectoryEntries(refdataInputFolder() / "my_regcodes") > 0) gf_readUserDontUseTitles();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("exception: {}", e.what()));
    }
    context.dontUseTitles.insert(dontUseTitles.begin(), dontUseTitles.end());
}

// The report's lines as written: one entry on one line, whatever a folder name or a file holds (a line
// break, a control byte, bytes that are not UTF-8), so that the file has as many lines as the log says.
std::vector<std::string> lf_reportLines(const std::vector<std::string>& entries) {
    std::vector<std::string> lines;
    lines.reserve(entries.size());
    for (const std::string& entry : entries)
        lines.push_back(gf_outsideText(entry, outsideTextNoLimit));
    return lines;
}

// `summary` is a runtime format string with {0} the count, {1} the ending from gf_plural and {2}
// the path; a summary may leave out {1}. A folder that cannot be made throws here, unlike in
// lf_writeFixesFile.
void lf_writeReport(const std::vector<std::string>& lines, const fs::path& path, std::string_view summary) {
    fs::create_directories(path.parent_path());
    (void)gf_writeLines(lf_reportLines(lines), path); // a file that cannot be written is skipped
    const std::size_t count = lines.size();
    const std::string_view plural = gf_plural(std::uint64_t{count});
    const std::string pathText = path.string();
    gf_log(fmt::vformat(summary, fmt::make_format_args(count, plural, pathText)));
}

// Fixes lines keep their collection order and their duplicates, being neither sorted nor made
// unique; a failure to make the folder is logged and nothing is written.
void lf_writeFixesFile(const std::vector<std::string>& lines) {
    const fs::path path = gf_scanReportPath("Fixes.txt");
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        gf_log(fmt::format("Error writing file {}: {}", path.string(), ec.message()));
        return;
    }
    (void)gf_writeLines(lf_reportLines(lines), path);
    gf_log(fmt::format("{} code fixes, see {}", lines.size(), path.string()));
}

// Byte-wise sort; with `unique`, equal lines are neighbours after it, so each line is kept once.
void lf_sort(std::vector<std::string>& lines, bool unique = false) {
    std::sort(lines.begin(), lines.end());
    if (unique) lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

// The "No errors" test leaves out the empty-file list and the conversions, which are written under
// "Information:".
void lf_reportScanProblems(ScanReports& reports, const std::vector<std::string>& conversions) {
    const bool noErrors = reports.invalidAirlineLines.empty() && reports.invalidAircraftLines.empty() &&
                          reports.fixLines.empty() && reports.invalidCfgFiles.empty() &&
                          reports.incompleteSections.empty();
    gf_log(noErrors ? "No errors" : "Errors:", {.before = 1});
    if (!reports.invalidAirlineLines.empty()) {
        lf_sort(reports.invalidAirlineLines);
        lf_writeReport(reports.invalidAirlineLines, gf_scanReportPath("InvalidAirlineCodes.txt"),
                       "{0} invalid airline code{1}, see {2}");
    }
    if (!reports.invalidAircraftLines.empty()) {
        lf_sort(reports.invalidAircraftLines);
        lf_writeReport(reports.invalidAircraftLines, gf_scanReportPath("InvalidAircraftCodes.txt"),
                       "{0} invalid model code{1}, see {2}");
    }
    if (!reports.fixLines.empty()) lf_writeFixesFile(reports.fixLines);
    if (!reports.invalidCfgFiles.empty()) {
        lf_sort(reports.invalidCfgFiles);
        lf_writeReport(reports.invalidCfgFiles, gf_scanReportPath("InvalidAircraftCfgFiles.txt"),
                       "{0} invalid aircraft.cfg files, see {2}");
    }
    if (!reports.incompleteSections.empty()) {
        // Only the incomplete sections are made unique; the other lists keep repeated lines.
        lf_sort(reports.incompleteSections, true);
        lf_writeReport(reports.incompleteSections, gf_scanReportPath("IncompleFltsimSections.txt"),
                       "{0} incomplete [fltsim.x] sections, see {2}");
    }
    gf_log("Information:", {.before = 1});
    if (!reports.noFltsimFiles.empty()) {
        lf_sort(reports.noFltsimFiles);
        lf_writeReport(reports.noFltsimFiles, gf_scanReportPath("AircraftCfgWithNoFltsimSection.txt"),
                       "{0} empty aircraft.cfg files, see {2}");
    }
    if (!conversions.empty())
        lf_writeReport(conversions, gf_scanReportPath("AirlineModelConversions.txt"),
                       "{0} liveries updated with real live data from dbase, see {2}");
}

// The hook is optional: with none set the count is not shown.
void lf_showLiveryCount(std::uint64_t count) {
    if (const auto& show = gf_liveryHooks().showLiveryCount) show(count);
}

void lf_call(const std::function<void()>& hook) {
    if (hook) hook();
}

} // namespace

// ---- AI package detection ----

void lf_findAigFolders(const fs::path& root, std::vector<fs::path>& folders) {
    // Markers are case-sensitive substring tests on entry names, e.g. "aig-aitraffic-oci-beta"
    // matches while "AIG-AITRAFFIC-OCI" does not.
    lf_findPackage(root, folders, {"aig-aitraffic-oci"}, "AIG");
}
void lf_findFsltlFolders(const fs::path& root, std::vector<fs::path>& folders) {
    lf_findPackage(root, folders, {"fsltl-traffic-base"}, "FSLTL");
}
void lf_findJfFolders(const fs::path& root, std::vector<fs::path>& folders) {
    // Either marker finds a JF package, still at most one folder.
    lf_findPackage(root, folders, {"justflight-aircraft-traffic-fleet", "justflight-fstraffic-module"}, "JF");
}
void lf_findMtlFolders(const fs::path& root, std::vector<fs::path>& folders) {
    lf_findPackage(root, folders, {"IVAO_MTL"}, "IVAO_MTL");
}
void lf_findUserAiTrafficFolders(const fs::path& root, std::vector<fs::path>& folders) {
    lf_findPackage(root, folders, {"user-aitraffic"}, "user-aitraffic");
}

// Splits the selection at exactly ", " and keeps the scanner of each known name, in selection
// order; unknown or empty pieces are dropped. E.g. "AIG, MTL" gives the AIG and MTL scanners,
// while "AIG,MTL" is one unknown piece and gives none.
std::vector<AiPackageScanner> gf_aiPackageScannersOf(std::string_view selection) {
    static const std::unordered_map<std::string_view, AiPackageScanner> byName{{"AIG", lf_findAigFolders},
                                                                               {"FSLTL", lf_findFsltlFolders},
                                                                               {"JF", lf_findJfFolders},
                                                                               {"MTL", lf_findMtlFolders}};
    std::vector<AiPackageScanner> scanners;
    std::size_t start = 0;
    // After the last piece start becomes size()+2, which ends the loop; an empty selection runs
    // once with an empty piece.
    while (start <= selection.size()) {
        std::size_t end = selection.find(", ", start);
        if (end == std::string_view::npos) end = selection.size();
        if (const auto found = byName.find(selection.substr(start, end - start)); found != byName.end())
            scanners.push_back(found->second);
        start = end + 2;
    }
    return scanners;
}

// No selected choice throws; user-aitraffic is looked for in every automatic scan, whatever the
// selection.
void lf_findAiPackageFolders(const fs::path& root, std::vector<fs::path>& folders) {
    const auto index = AI_PACKAGE_SELECTOR.selectedIndex();
    if (!index) throw std::runtime_error(fmt::format("{} not set", AI_PACKAGE_SELECTOR.name));
    for (const AiPackageScanner scanner : gf_aiPackageScannersOf(AI_PACKAGE_SELECTOR.choices.at(*index)))
        scanner(root, folders);
    lf_findUserAiTrafficFolders(root, folders);
}

// Each non-empty lfolder parameter adds one folder; only existence is checked here, and whether it
// is a folder is checked when the scan starts.
void lf_findManualFolders(std::vector<fs::path>& folders) {
    for (const StringParameter* setting : lfolderParameters) {
        const std::string value = setting->value();
        if (value.empty()) continue;
        (void)utf8_to_wide(value); // refuses a value that is not UTF-8
        const fs::path path = utf8_to_path(value);
        // The first missing path logs and throws user error 243, so no folder is scanned.
        if (!fs::exists(path)) {
            gf_logError(fmt::format("{}: '{}' does not exist", setting->name, value));
            throw orv::UserErrorException(
                243, fmt::format("the path pointed to by parameter '{}' does not exist, see Log.txt!",
                                 setting->name));
        }
        folders.push_back(path);
    }
}

// ---- the scan ----

fs::path gf_scanReportPath(std::string_view fileName) {
    // Only these two reports go to the info folder; every other name goes to the errors folder.
    const bool info =
        fileName == "AircraftCfgWithNoFltsimSection.txt" || fileName == "AirlineModelConversions.txt";
    return info ? lf_infoPath(fileName) : lf_errorsPath(fileName);
}

// For each livery whose registration has a record, takes cargo, airline and type from the record
// and returns one line per changed field for AirlineModelConversions.txt, each with the title
// padded to 80 characters.
std::vector<std::string> lf_applyRegistrationData(std::list<LiveryData>& liveries) {
    std::vector<std::string> lines;
    for (LiveryData& livery : liveries) {
        if (livery.atcid.empty()) continue;
        const auto record = gf_findRegRecord(livery.atcid);
        if (!record) continue;
        // Cargo is always taken from the record, while an empty airline or type in the record
        // leaves the livery's own.
        if (record->cargo != livery.cargo) {
            lines.push_back(fmt::format("{:80} {} cargo {} => {}", livery.title, livery.atcid, livery.cargo,
                                        record->cargo));
            livery.cargo = record->cargo;
        }
        // The operator stands for the airline only when it is an airline code (the data set also
        // gives operators by name).
        const std::string& airline = gf_isIcaoAirline(record->opr) ? record->opr : record->airl;
        if (!airline.empty() && airline != livery.airl) {
            lines.push_back(
                fmt::format("{:80} {} airl {} => {}", livery.title, livery.atcid, livery.airl, airline));
            livery.airl = airline;
        }
        if (!record->type.empty() && record->type != livery.type) {
            lines.push_back(fmt::format("{:80} {} model {} => {}", livery.title, livery.atcid, livery.type,
                                        record->type));
            livery.type = record->type;
        }
    }
    return lines;
}

// Keeps, for each airline and type pair, only the liveries with the smallest priority value, so
// earlier folders win. E.g. (ABC, B738) at priorities 1 and 2 keeps only the one at 1, while (XYZ,
// A320) found only at 2 stays.
void lf_keepBestRankedLiveries(std::list<LiveryData>& liveries) {
    if (liveries.empty()) return;
    // One folder (or one rank) has nothing to remove.
    const std::int32_t firstRank = liveries.front().priority;
    if (std::all_of(liveries.begin(), liveries.end(),
                    [firstRank](const LiveryData& livery) { return livery.priority == firstRank; }))
        return;
    struct PairHash {
        std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const noexcept {
            return std::hash<std::string_view>{}(key.first) * 31u + std::hash<std::string_view>{}(key.second);
        }
    };
    // The keys view strings inside the list's elements; list nodes do not move, so the views stay
    // valid until an element is removed.
    std::unordered_map<std::pair<std::string_view, std::string_view>, std::int32_t, PairHash> best;
    best.reserve(liveries.size());
    for (const LiveryData& livery : liveries) {
        const auto [slot, added] = best.try_emplace({livery.airl, livery.type}, livery.priority);
        if (!added) slot->second = std::min(slot->second, livery.priority);
    }
    // The keys view the liveries' texts: decide first, then remove.
    std::vector<bool> drop;
    drop.reserve(liveries.size());
    for (const LiveryData& livery : liveries)
        drop.push_back(livery.priority > best.at({livery.airl, livery.type}));
    best.clear();
    std::size_t index = 0;
    // `drop` holds one flag per livery in list order, and the counter steps through it in that
    // same order.
    liveries.remove_if([&](const LiveryData&) { return drop[index++]; });
}

namespace {

// The walk of one folder: liveries go to `scannedLiveries`, report lines to the state's, in walk order.
void lf_searchLiveriesinFolder(const std::shared_ptr<const ScanContext>& context, std::int32_t rank,
                               const fs::path& folder, LiveryScanState& state) {
    // The skip words are looked for below the scanned folder only: the user's own folder names above
    // it (a drive, a user or a folder named after an airport) do not stop the scan.
    const std::size_t rootLength = path_to_utf8(folder).size();
    // Gives the walk's choice for one entry: no descent below a path with a skip word after the
    // root or of 250 or more bytes, and a take for non-folder entries named aircraft.cfg. E.g.
    // with root "C:/lvfr-files", "C:/lvfr-files/ai" is descended but "C:/lvfr-files/ai/lvfr-x" is
    // not. An exception is logged and the step returned as default-constructed.
    const auto look = [rootLength](const os::FolderEntry& entry) {
        ListStep step;
        try {
            std::string made, madeName;
            const std::string& path = path_utf8_text(entry.path, made);
            // The min keeps substr from throwing for a path shorter than the root's text.
            if (lf_hasSkipWord(std::string_view(path).substr(std::min(rootLength, path.size()))) ||
                lf_pathToUtf8(entry.path).size() >= longPathBytes)
                step.descend = false;
            // A link is taken unless it leads to a folder.
            step.take = entry.type != os::FolderEntry::Type::folder &&
                        lf_isAircraftCfgName(path_utf8_text(entry.path.filename(), madeName));
        } catch (const std::exception& e) {
            gf_logError(
                fmt::format("liveries search in {} aborted, cause: {}", lf_pathToUtf8(entry.path), e.what()));
        }
        return step;
    };
    // When one more task than `limit` is pending, the oldest is collected first, so at most
    // `limit` stay outstanding between files.
    const auto limit = static_cast<std::size_t>(gf_scanTaskLimit());
    std::deque<std::shared_ptr<ScanTaskResult<FileScan>>> pending;
    // Collects and removes the oldest task; any failure, a timeout included, is logged with the
    // given prefix and the task is still popped, so its file is not counted as scanned.
    const auto collectOldest = [&](std::string_view failure) {
        try {
            lf_collect(*pending.front(), state);
            state.progress.scanned();
        } catch (const std::exception& e) {
            gf_logError(fmt::format("{}{}", failure, e.what()));
        }
        pending.pop_front();
    };
    // Files are taken in walk order and `pending` keeps that order, which is what lets the first
    // section to offer a title keep it.
    std::vector<UnlistedFolder> unlisted = gf_listFolderTree(
        folder, look,
        [&](const fs::path& path) {
            // A failed slot claim means a stop and ends the listing.
            if (!gf_claimTaskSlot()) return false; // a stop
            try {
                std::string made;
                const std::string& text = path_utf8_text(path, made);
                // The IVAO parser is chosen by a case-sensitive test of the full path.
                const bool ivao = lf_contains(text, "ivao_x-csl") || lf_contains(text, "IVAO_MTL");
                pending.push_back(lf_startTask(context, rank, path, ivao));
            } catch (const std::exception& e) {
                gf_logError(
                    fmt::format("liveries search in {} aborted, cause: {}", lf_pathToUtf8(path), e.what()));
            }
            if (pending.size() > limit) collectOldest("liveries inner search aborted: ");
            // Returning false ends the listing on a stop.
            return !runControl.stopping();
        },
        &state.progress);
    // Folders the walk could not list are kept for the outcome and the caller's message.
    std::move(unlisted.begin(), unlisted.end(), std::back_inserter(state.unlisted));
    // On a stop the rest are left uncollected; each keeps the context alive through its own copy.
    while (!pending.empty() && !runControl.stopping())
        collectOldest("liveries search aborted, futs outer, ");
}

} // namespace

// Runs the walks in folder order and turns their results into one outcome; nothing is written
// after a stop or when no livery was found.
LiveryScanOutcome lf_scanLiveryFolders(const std::vector<fs::path>& folders,
                                       std::vector<UnlistedFolder>* unlisted) {
    scannedLiveries.clear();
    lf_removePreviousScanFiles();
    auto context = std::make_shared<ScanContext>();
    lf_readDontUseTitlesForScan(*context);
    // Tasks read titles only from the context, so the global set is emptied once copied.
    dontUseTitles.clear();
    context->beforeParse = liveryTaskProbe;
    context->taskBody = liveryTaskBody;
    // The tasks get a const view of the context; nothing changes it after this point.
    const std::shared_ptr<const ScanContext> shared = context;

    LiveryScanState state(
        fmt::format("Scanning {}for liveries ...", LIG_PRIORITIZE.value ? "prioritized " : ""),
        folders.size());
    std::int32_t rank = 0;
    std::size_t foldersWithLiveries = 0;
    std::uint64_t total = 0;
    for (const fs::path& folder : folders) {
        // Empty, missing and non-folder entries are skipped without taking a rank.
        if (folder.empty()) {
            state.progress.walkSkipped();
            continue;
        }
        if (!fs::exists(folder)) {
            gf_log(folder.string() + " does not exist, skipped!");
            state.progress.walkSkipped();
            continue;
        }
        if (!fs::is_directory(folder)) {
            gf_log(folder.string() + " is not a folder name, skipped!");
            state.progress.walkSkipped();
            continue;
        }
        // Ranks count usable folders from 1 and stop at 10, e.g. folders A, missing, B give A rank
        // 1 and B rank 2, and the 11th usable folder onward all share 10.
        rank = std::min(rank + 1, 10);
        // After a stop the loop still runs through the remaining folders but walks none.
        if (runControl.stopping()) continue;
        const std::size_t before = scannedLiveries.size();
        lf_searchLiveriesinFolder(shared, rank, folder, state);
        if (runControl.stopping()) continue;
        // Counts only liveries this folder kept; titles already taken by earlier folders are not
        // in it.
        const std::uint64_t added = scannedLiveries.size() - before;
        const std::string foundIn = fmt::format("found in {}", folder.string());
        if (added == 0) {
            gf_log(fmt::format("No liveries {}", foundIn));
        } else {
            gf_log(fmt::format("{} liverie{} {}", added, gf_plural(added), foundIn));
            total += added;
            ++foldersWithLiveries;
        }
    }
    if (runControl.stopping()) {
        scannedLiveries.clear();
        // The first scan has no previous file to keep (a link that leads nowhere is none either).
        std::error_code ec;
        // An error from exists counts as a previous file being there.
        const bool previous = fs::exists(gf_liveriesScannedPath(), ec) || ec;
        gf_log(previous
                   ? "Livery scan cut short by a stop: nothing written, the previous LiveriesScanned.xml kept"
                   : "Livery scan cut short by a stop: nothing written, and there is no LiveriesScanned.xml "
                     "yet: the next start scans again");
        return LiveryScanOutcome::stopped;
    }
    // Copied out before the empty check, so a scan with no liveries can still say which folders it
    // could not read.
    if (unlisted != nullptr) *unlisted = state.unlisted;
    // With no liveries nothing is written and no reports are made; the previous
    // LiveriesScanned.xml stays.
    if (scannedLiveries.empty()) {
        lf_showLiveryCount(0);
        return LiveryScanOutcome::noLiveries;
    }
    if (folders.size() > 1) gf_log(fmt::format("{} in total", total));

    // Registration data is applied before ranking, so the airline and type pairs compared are the
    // corrected ones.
    const std::vector<std::string> conversions = lf_applyRegistrationData(scannedLiveries);
    // Only with prioritizing on and at least two folders that gave liveries.
    if (LIG_PRIORITIZE.value && foldersWithLiveries > 1) lf_keepBestRankedLiveries(scannedLiveries);
    gf_sortLiveries(scannedLiveries);
    // After sorting, unique drops equal neighbours, so each equal livery stays once.
    scannedLiveries.unique();
    const bool written = lf_writeScannedLiveries(gf_liveriesScannedPath());
    // The list is emptied whether or not the file was written.
    scannedLiveries.clear();
    if (!written) {
        // The scan stays to be done: the box stays ticked and the next start scans again.
        gf_logError("Livery scan not finished: LiveriesScanned.xml could not be saved");
        return LiveryScanOutcome::notSaved;
    }
    // Reports are written only after the liveries file is saved.
    lf_reportScanProblems(state.reports, conversions);
    gf_showMessage("", false);
    // Folders that could not be listed make the outcome incomplete even though the file was
    // written.
    return state.unlisted.empty() ? LiveryScanOutcome::complete : LiveryScanOutcome::incomplete;
}

// ---- the scan entry ----

namespace {

// The folders a scan could not list, for the error of a scan that found nothing: the first with the
// system's reason, and how many more.
std::string lf_unlistedText(const std::vector<UnlistedFolder>& unlisted) {
    // Needs a non-empty list. E.g. three unlisted folders give "the folder X cannot be read
    // (reason) and 2 more folder" followed by gf_plural's ending.
    std::string text = fmt::format("the folder {} cannot be read ({})", path_to_utf8(unlisted.front().folder),
                                   unlisted.front().reason);
    if (unlisted.size() > 1)
        text += fmt::format(" and {} more folder{}", unlisted.size() - 1,
                            gf_plural(std::uint64_t{unlisted.size() - 1}));
    return text;
}

} // namespace

// Runs one scan for the user: takes folders from the Community folder's AI packages or from the
// lfolder parameters, runs the scan and maps its outcome to a message or a user error. The AI
// package selector is disabled while it runs. Only a complete scan clears SCAN_LIVERIES, so any
// other ending leaves the scan to run at the next start.
void gf_scanForLiveries() {
    const LiveryHooks& hooks = gf_liveryHooks();
    const bool automatic = LIG_AUTOMATIC.value;
    AI_PACKAGE_SELECTOR.enable(false);
    gf_showMessage(fmt::format("Scanning {}for liveries ...", LIG_PRIORITIZE.value ? "prioritized " : ""),
                   false);
    gf_log(fmt::format("++++++++++++++++++++++++ liveries scan {} starts ++++++++++++++++++++++++++++++++",
                       automatic ? "automatic" : "manual"),
           {.before = 1});

    std::vector<fs::path> folders;
    folders.reserve(10);
    if (automatic) {
        // Without the hook, or with no known install path, the root is empty and no package is
        // looked for, which ends in user error 43.
        const fs::path root = hooks.communityFolder ? hooks.communityFolder() : fs::path();
        if (!root.empty()) lf_findAiPackageFolders(root, folders);
    } else {
        lf_findManualFolders(folders);
    }

    if (folders.empty()) {
        if (automatic) {
            AI_PACKAGE_SELECTOR.enable(true);
            throw orv::UserErrorException(43,
                                          "Automatic scan has not found any AI packages, choose a different "
                                          "selection (or go to Manual mode, see Manual 5.2)");
        }
        // Opens the manual and the parameters folder for the user before the error that asks for
        // lfolder parameters.
        lf_call(hooks.openManual);
        lf_call(hooks.openParametersFolder);
        throw orv::UserErrorException(
            48,
            fmt::format(
                "Exit {} first!   Then set one or more lfolder parameters to your liveries, see Manual 5.2",
                "Skyloom"));
    }

    std::vector<UnlistedFolder> unlisted;
    const LiveryScanOutcome outcome = lf_scanLiveryFolders(folders, &unlisted);
    switch (outcome) {
    case LiveryScanOutcome::noLiveries:
        // With unlisted folders, the error names the first with its reason and counts the rest.
        if (!unlisted.empty()) {
            // What could not be read is the likelier cause than the selection.
            const std::string cause = lf_unlistedText(unlisted);
            if (!automatic) throw orv::UserErrorException(53, fmt::format("no liveries found: {}", cause));
            AI_PACKAGE_SELECTOR.enable(true);
            throw orv::UserErrorException(
                143, fmt::format("Automatic scan has not found any liveries: {}", cause));
        }
        if (!automatic) throw orv::UserErrorException(53, "no liveries found");
        AI_PACKAGE_SELECTOR.enable(true);
        throw orv::UserErrorException(143,
                                      "Automatic scan has not found any liveries, choose a different "
                                      "selection, or switch off automatic and set lfolder parameter(-s)");
    case LiveryScanOutcome::incomplete:
        // Written with what was found; the box stays ticked: the next start-up scans again.
        AI_PACKAGE_SELECTOR.enable(true);
        lf_call(hooks.repaintCounts);
        gf_showMessage(fmt::format("The livery scan could not list {} folder{} (see the log): it runs again "
                                   "at the next start",
                                   unlisted.size(), gf_plural(std::uint64_t{unlisted.size()})),
                       true);
        gf_logAndFlush("++++++++++++++++++++++++ liveries scan incomplete ++++++++++++++++++++++++++++++++",
                       {.before = 1, .after = 1});
        return;
    case LiveryScanOutcome::stopped:
    case LiveryScanOutcome::notSaved:
        // The box stays ticked: the next start-up scans again.
        AI_PACKAGE_SELECTOR.enable(true);
        gf_logAndFlush(
            fmt::format("++++++++++++++++++++++++ liveries scan {} ++++++++++++++++++++++++++++++++",
                        outcome == LiveryScanOutcome::stopped ? "stopped" : "not saved"),
            {.before = 1, .after = 1});
        return;
    case LiveryScanOutcome::complete:
        break;
    }

    // Saving the unticked box keeps the next start from scanning again.
    SCAN_LIVERIES.value = false;
    SCAN_LIVERIES.save();
    SCAN_LIVERIES.showValue();
    lf_call(hooks.repaintControls);
    AI_PACKAGE_SELECTOR.enable(true);
    lf_call(hooks.repaintCounts);
    gf_logAndFlush("++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++",
                   {.before = 1, .after = 1});
}

// Puts the three test settings back to their defaults: a 10-second wait and no probe or task body.
void gf_resetLiveryScanForTests() {
    liveryTaskWait = std::chrono::milliseconds(10'000);
    liveryTaskProbe = nullptr;
    liveryTaskBody = nullptr;
}
