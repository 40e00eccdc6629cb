/*
 * Keeps two sets of path keys for the running scan under one mutex, so any thread can note or
 * query them: files the scan asked to write and files it produced or found as it would write them.
 * gf_clearScanWriteNotes empties both.
 */
#include "scan/scan_write_notes.h"

#include "scan/path_keys.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

std::mutex notesMutex;
std::unordered_set<std::string> notes;
// The files this scan wrote, or found as it would have written them.
std::unordered_set<std::string> produced;

// Every insert and lookup goes through this one key, so a caller of gf_keyProducedByThisScan must
// pass a key made by gf_normalAbsoluteKey.
std::string lf_noteKey(const fs::path& file) {
    return gf_normalAbsoluteKey(file);
}

} // namespace

void gf_noteProducedByThisScan(const fs::path& file) {
    std::lock_guard lock(notesMutex);
    produced.insert(lf_noteKey(file));
}

bool gf_writtenByThisScan(const fs::path& file) {
    std::lock_guard lock(notesMutex);
    return notes.contains(lf_noteKey(file));
}

void gf_noteScanWrite(const fs::path& file) {
    std::lock_guard lock(notesMutex);
    notes.insert(lf_noteKey(file));
}

bool gf_producedByThisScan(const fs::path& file) {
    return gf_keyProducedByThisScan(lf_noteKey(file));
}

bool gf_keyProducedByThisScan(const std::string& key) {
    std::lock_guard lock(notesMutex);
    return produced.contains(key);
}

void gf_clearScanWriteNotes() {
    std::lock_guard lock(notesMutex);
    notes.clear();
    produced.clear();
}
