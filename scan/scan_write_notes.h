#pragma once
// The notes of which files the running scan has asked to write and which it has produced, kept by the
// scan's writers and read by the sweep of its folders.

#include <filesystem>
#include <string>

// The files this scan has asked to write (also those not written yet): they are the program's.
bool gf_writtenByThisScan(const std::filesystem::path& file);
void gf_noteScanWrite(const std::filesystem::path& file);
// The files this scan has written (or found with the content it would have written).
void gf_noteProducedByThisScan(const std::filesystem::path& file);
bool gf_producedByThisScan(const std::filesystem::path& file);
// The same by the file's key (gf_normalAbsoluteKey).
bool gf_keyProducedByThisScan(const std::string& key);
// Forgets the notes (start of a scan, tests).
void gf_clearScanWriteNotes();
