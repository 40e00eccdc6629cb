/*
 * Defines the scan's shared globals and its log. gf_addToScanLog sends a line to the current
 * thread's capture while a ScanLogCapture is alive there. Otherwise the line goes to the shared
 * list under scanLogMutex.
 */
#include "scan/scan_state.h"

#include "core/outside_text.h"
#include "core/strings.h"

std::mutex scanLogMutex;
std::vector<std::string> scanLogLines;
std::atomic<bool> airportFilesChanged{false};
std::atomic<std::uint64_t> tbloFileCount{0};
std::atomic<bool> tbloPackingFailed{false};
std::atomic<std::int64_t> scanTaskWaitMs{10000};

namespace {
ScanHooks hooks;
thread_local std::vector<std::string>* capturedLines = nullptr;
} // namespace

// Captures nest per thread. Each one remembers the earlier target and its destructor restores it,
// so they must end in reverse order of creation.
ScanLogCapture::ScanLogCapture(std::vector<std::string>& lines) : previous(capturedLines) {
    capturedLines = &lines;
}

ScanLogCapture::~ScanLogCapture() {
    capturedLines = previous;
}

std::string gf_scanPathText(const std::filesystem::path& path) {
    return gf_outsideText(path_to_utf8(path), outsideTextNoLimit);
}

void gf_addToScanLog(std::string line) {
    if (capturedLines) {
        capturedLines->push_back(std::move(line));
        return;
    }
    std::lock_guard lock(scanLogMutex);
    scanLogLines.push_back(std::move(line));
}

std::vector<std::string> gf_scanLogCopy() {
    std::lock_guard lock(scanLogMutex);
    return scanLogLines;
}

bool gf_tbloCollected() {
    return tbloFileCount.load() != 0;
}

ScanHooks& gf_scanHooks() {
    return hooks;
}
