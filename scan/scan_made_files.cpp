/*
 * Holds one process-wide MadeFiles list for the airports folder of the working folder. It is made
 * on first use, or made anew by gf_loadScanMadeFiles. Beside it is a copy of the entries the list
 * file last held, so a save with no changes is skipped. madeFilesMutex guards the pointer and that
 * copy.
 */
#include "scan/scan_made_files.h"

#include "core/log.h"
#include "core/program_paths.h"
#include "core/strings.h"
#include "platform/os/folders.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace {
std::mutex madeFilesMutex;
std::unique_ptr<MadeFiles> madeFiles;
// The entries as the list file holds them (last loaded or saved); nothing when not known.
std::optional<std::map<std::string, std::string>> savedEntries;
} // namespace

void gf_saveScanMadeFilesIfChanged() {
    MadeFiles& made = gf_scanMadeFiles();
    std::map<std::string, std::string> entries = made.entries();
    {
        std::lock_guard lock(madeFilesMutex);
        // An unknown saved state (nullopt) never equals a map, so the list is then always written.
        if (savedEntries == entries) return;
    }
    std::error_code ec;
    if (!made.save(&ec)) {
        gf_logError(fmt::format("Cannot write {}: {}", path_to_utf8(made.listPath()), ec.message()));
        return;
    }
    std::lock_guard lock(madeFilesMutex);
    // The copy moves forward only after a successful save, so a failed write is tried again on the
    // next call.
    savedEntries = std::move(entries);
}

MadeFiles& gf_scanMadeFiles() {
    std::lock_guard lock(madeFilesMutex);
    if (!madeFiles) madeFiles = std::make_unique<MadeFiles>(os::inWorkingFolder(airportsFolder));
    return *madeFiles;
}

MadeFiles& gf_loadScanMadeFiles() {
    {
        std::lock_guard lock(madeFilesMutex);
        madeFiles = std::make_unique<MadeFiles>(os::inWorkingFolder(airportsFolder));
        // Cleared before loading: if the load fails, the next save writes whatever the list then
        // holds.
        savedEntries.reset();
    }
    std::error_code ec;
    if (madeFiles->load(&ec)) {
        std::lock_guard lock(madeFilesMutex);
        savedEntries = madeFiles->entries();
    } else {
        gf_logError(fmt::format("Cannot read {}: {}", path_to_utf8(madeFiles->listPath()), ec.message()));
    }
    return *madeFiles;
}

void gf_forgetScanMadeFiles() {
    std::lock_guard lock(madeFilesMutex);
    madeFiles.reset();
    savedEntries.reset();
}
