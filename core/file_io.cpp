/*
 * Rewrites files by way of a temporary file beside the target that is then renamed over it, and
 * removes the temporary files that interrupted saves left behind. Each temporary name is built
 * from the target's name, the process id and a process-wide counter. From its creation until it is
 * renamed or dropped, the name sits in a mutex-guarded set that every leftover sweep passes over.
 * gf_writeFileAtomically sweeps, writes a synced temporary, renames it and syncs the folder;
 * gf_writeTemporaryBeside with gf_replaceWithTemporary does the same without waiting, leaving the
 * syncing to gf_syncFiles.
 */
#include "core/file_io.h"

#include "core/log.h"
#include "core/parallel.h"
#include "core/program_paths.h"
#include "core/strings.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/process.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// Together with the process id, this gives every temporary name a distinct suffix, so two saves of
// one file, in this process or another, never pick the same name.
std::atomic<unsigned> tempCounter{0};

// The temporary files of the saves under way in this process: a look for leftovers passes them over.
std::mutex underWayMutex;
// Guarded by underWayMutex. Paths are compared exactly as lf_writeTemporary built them
// (parent_path() / name), so a sweep must join names the same way to find them.
std::set<fs::path> underWay;

// The error out-parameter is optional: with nullptr a caller gets only the bool or optional
// result.
void lf_setError(std::error_code* error, std::error_code ec) {
    if (error != nullptr) *error = ec;
}

void lf_finished(const fs::path& temp) {
    std::lock_guard lock(underWayMutex);
    underWay.erase(temp);
}

bool lf_isUnderWay(const fs::path& temp) {
    std::lock_guard lock(underWayMutex);
    return underWay.contains(temp);
}

// The content in a new temporary file beside `path` (an existing file's permissions kept), synced or
// only handed to the disk, and noted as under way. Nothing is left behind on failure.
std::optional<fs::path> lf_writeTemporary(const fs::path& path, std::string_view content,
                                          std::error_code* error, os::Durability durability) {
    // A path such as "dir/" has no file name. Its temporary would be "..tmp<pid>-<n>", which
    // gf_isTemporaryFileName rejects, so no later sweep would ever remove it.
    if (path.filename().empty()) {
        lf_setError(error, std::make_error_code(std::errc::invalid_argument));
        return std::nullopt;
    }
    // Through UTF-8 both ways: on Windows a narrow name would go through the ANSI code page.
    const fs::path temp =
        path.parent_path() / utf8_to_path(fmt::format(".{}.tmp{}-{}", path_to_utf8(path.filename()),
                                                      os::processId(), tempCounter.fetch_add(1)));
    {
        // Registered before the file exists, so a sweep on another thread that lists the folder in
        // the middle of the write already skips it.
        std::lock_guard lock(underWayMutex);
        underWay.insert(temp);
    }
    // The target path goes along so that writeNewFile can give the new file an existing file's
    // permissions.
    if (const std::error_code ec = os::writeNewFile(temp, content, durability, path)) {
        lf_finished(temp);
        lf_setError(error, ec);
        return std::nullopt;
    }
    // Cleared on success, so an error_code the caller reuses does not keep an earlier failure.
    if (error != nullptr) error->clear();
    return temp;
}

bool lf_writeAtomically(const fs::path& path, std::string_view content, std::error_code* error,
                        os::Durability durability) {
    const std::optional<fs::path> temp = lf_writeTemporary(path, content, error, durability);
    if (!temp) return false;
    // On failure gf_replaceWithTemporary has already removed the temporary and its under-way
    // entry.
    if (!gf_replaceWithTemporary(*temp, path, error)) return false;
    // The folder sync's result is ignored: once the rename has succeeded, true is returned even if
    // the folder could not be synced.
    if (durability == os::Durability::synced) gf_syncFolder(path.parent_path());
    return true;
}

// Removes the leftovers among the files of `folder` whose names `wanted` accepts.
template <typename Wanted> void lf_removeLeftovers(const fs::path& folder, Wanted wanted) {
    std::error_code ec;
    // A bare file name has an empty parent. It is listed as "." but joined below to the empty
    // folder, so the paths match those in underWay.
    const fs::path listed = folder.empty() ? fs::path(".") : folder;
    // Any error opening the folder or advancing ends the loop quietly, and nothing is removed
    // after it.
    for (fs::directory_iterator it(listed, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        std::error_code entryError;
        // symlink_status does not follow links, so a link with a temporary's name is neither
        // followed nor removed; a failed status is not regular and is skipped.
        if (!gf_isTemporaryFileName(name) || !wanted(name) ||
            it->symlink_status(entryError).type() != fs::file_type::regular)
            continue;
        const fs::path file = folder / it->path().filename();
        if (lf_isUnderWay(file)) continue;
        if (const std::error_code removeError = os::removeFile(file))
            gf_logError(
                fmt::format("{} could not be removed: {}", path_to_utf8(file), removeError.message()));
        else
            gf_log(fmt::format("removed {}, left by an interrupted save", path_to_utf8(file)));
    }
}

} // namespace

bool gf_writeFileAtomically(const fs::path& path, std::string_view content, std::error_code* error) {
    gf_removeStaleTemporaryFiles(path);
    return lf_writeAtomically(path, content, error, os::Durability::synced);
}

std::optional<fs::path> gf_writeTemporaryBeside(const fs::path& path, std::string_view content,
                                                std::error_code* error) {
    return lf_writeTemporary(path, content, error, os::Durability::handedToDisk);
}

bool gf_replaceWithTemporary(const fs::path& temporary, const fs::path& path, std::error_code* error) {
    const std::error_code ec = os::replaceFile(temporary, path);
    // The result of the removal is ignored, and the under-way entry is dropped whether or not the
    // rename worked.
    if (ec) os::removeFile(temporary);
    lf_finished(temporary);
    lf_setError(error, ec);
    return !ec;
}

void gf_dropTemporary(const fs::path& temporary) {
    os::removeFile(temporary);
    lf_finished(temporary);
}

bool gf_syncFolder(const fs::path& folder, std::error_code* error) {
    const std::error_code ec = os::syncFolder(folder);
    lf_setError(error, ec);
    return !ec;
}

std::vector<fs::path> gf_syncFiles(const std::vector<fs::path>& files) {
    // Syncs of several threads at once share the file system's journal commits.
    std::vector<char> fileSynced(files.size(), 0);
    // One char per file rather than a std::vector<bool>: each task writes only its own index, and
    // packed bits would make writes to neighbouring files race.
    gf_forEachOnThreads(files.size(), gf_hardwareThreads(), 8,
                        [&](std::size_t i) { fileSynced[i] = os::syncFile(files[i]) ? 0 : 1; });
    std::map<fs::path, bool> folders;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (fileSynced[i]) folders.emplace(files[i].parent_path(), false);
    for (auto& [folder, synced] : folders)
        synced = gf_syncFolder(folder);
    std::vector<fs::path> failed;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!fileSynced[i] || !folders.at(files[i].parent_path())) failed.push_back(files[i]);
    return failed;
}

bool gf_isTemporaryFileName(std::string_view name) {
    // ".NAME.tmp<digits>-<digits>", NAME not empty.
    if (name.size() < 2 || name.front() != '.') return false;
    // rfind takes the last ".tmp", so a NAME that contains ".tmp" still parses: ".a.tmp.tmp1-2"
    // gives numbers "1-2". Requiring tmp >= 2 keeps NAME at least one character long.
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos || tmp < 2) return false;
    const std::string_view numbers = name.substr(tmp + 4);
    const std::size_t dash = numbers.find('-');
    // Both digit runs must be non-empty: ".x.tmp-1", ".x.tmp1-" and ".x.tmp1" are all rejected.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == numbers.size()) return false;
    const auto allDigits = [](std::string_view text) {
        return text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return allDigits(numbers.substr(0, dash)) && allDigits(numbers.substr(dash + 1));
}

void gf_removeStaleTemporaryFiles(const fs::path& path) {
    const std::string name = path_to_utf8(path.filename());
    // An empty file name sweeps nothing, just as lf_writeTemporary refuses to write for one.
    if (name.empty()) return;
    const std::string prefix = "." + name + ".tmp";
    lf_removeLeftovers(path.parent_path(), [&](const std::string& candidate) {
        // The name's own leftovers, not those of a name that merely begins like it.
        return candidate.starts_with(prefix) && candidate.rfind(".tmp") == prefix.size() - 4;
    });
}

void gf_removeStaleTemporaryFilesIn(const fs::path& folder) {
    lf_removeLeftovers(folder, [](const std::string&) { return true; });
}

void gf_removeStaleTemporaryFilesAtStartUp() {
    // The empty path, resolved through os::inWorkingFolder like the others, stands for the working
    // folder itself.
    std::vector<fs::path> folders{
        fs::path(),         outputFolder,          outputInfoFolder,        outputErrorsFolder,
        airportsFolder,     myThirdpartyFolder,    mySimaddonFolder,        learnedFolder,
        learnedStockFolder, learnedSimaddonFolder, learnedThirdpartyFolder, newVersionFolder};
    // The learned files of a maker lie in a folder of the maker's name.
    std::error_code ec;
    for (fs::directory_iterator it(os::inWorkingFolder(learnedThirdpartyFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        // A failed type query counts as not a directory; only folders one level below the learned
        // third-party folder are added.
        if (it->is_directory(typeError)) folders.push_back(learnedThirdpartyFolder / it->path().filename());
    }
    for (const fs::path& folder : folders)
        gf_removeStaleTemporaryFilesIn(os::inWorkingFolder(folder));
}
