/*
 * Keeps the per-user folder in one mutex-guarded path, and derives parameters.xml from it. The
 * path is set from the roaming application-data folder or directly by tests. Readers get copies
 * taken under the lock.
 */
#include "core/program_paths.h"

#include <mutex>

#include "core/known_folders.h"
#include "core/log.h"
#include "core/version.h"
#include "platform/os/folders.h"

namespace {

std::mutex pathsMutex;
std::filesystem::path userFolderPath;

} // namespace

std::filesystem::path userFolder() {
    std::lock_guard lock(pathsMutex);
    return userFolderPath;
}

std::filesystem::path parametersPath() {
    std::lock_guard lock(pathsMutex);
    // While no folder is set, this returns an empty path rather than a bare "parameters.xml",
    // which would resolve against the working folder.
    if (userFolderPath.empty()) return {};
    return userFolderPath / parametersFileName;
}

std::filesystem::path gf_resolveUserFolder() {
    auto appData = gf_getAppDataPath();
    if (appData.empty()) {
        gf_logError("No per-user folder: the settings cannot be loaded or kept");
        // The throw comes before the lock is taken, so the stored folder stays unchanged.
        throw orv::UserErrorException(99,
                                      "Could not find the AppData path: " + os::roamingAppDataFolderRemedy());
    }
    std::lock_guard lock(pathsMutex);
    userFolderPath = appData / userFolderName;
    return userFolderPath;
}

void gf_setUserFolder(const std::filesystem::path& folder) {
    std::lock_guard lock(pathsMutex);
    userFolderPath = folder;
}
