/*
 * Puts the scan's shared globals back to their start values and calls the forget functions of the
 * scan's other parts.
 */
#include "scan/scan_reset.h"

#include "scan/airport_files.h"
#include "scan/publishers.h"
#include "scan/scan_folders.h"
#include "scan/scan_made_files.h"
#include "scan/scan_state.h"

#include <mutex>

void gf_resetScanState() {
    {
        std::lock_guard lock(scanLogMutex);
        scanLogLines.clear();
    }
    airportFilesChanged = false;
    tbloFileCount = 0;
    tbloPackingFailed = false;
    scanTaskWaitMs = 10000;
    gf_scanHooks() = ScanHooks{};
    gf_forgetScanMadeFiles();
    gf_forgetScanFoldersStock();
    // Turning keeping off also clears the cached manifest answers.
    gf_keepManifestLookups(false);
    gf_forgetGeneratedPublishers();
}
