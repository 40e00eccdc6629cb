#pragma once
// The writing of the scan's files. Each file is written atomically (a reader sees the old file or the
// whole new one) by a few writers at once, on the threads of the pool, while the scan goes on. During a scan
// the writes do not wait for the disk: the new contents wait beside their files, are synced together, entered
// in the list of program-made files and the list saved, and only then take their files' names (before the
// list is saved and when the writers finish). A crash or a kill at any moment leaves each file with a content
// the list names, never a file the program wrote that the list does not know.
// All writes of one airport code go to the same writer, in the order they were asked for, so two
// files of one airport are written one after the other and the last one asked for is the one that
// stays. Outside a scan (no writers started) a write runs at once on the calling thread.

#include "scan/scan_write_notes.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Starts the writing with `count` writers (at least 1); each takes a thread of the pool while it has jobs.
void gf_startScanWriters(int count);
// Waits until every write asked for has been done (or dropped by a stop of the pool), then syncs the files
// (gf_syncScanWrites).
void gf_finishScanWrites();
// Runs `job` on the writer of `key` (at once when no writers run). A job's exception is reported in the
// scan log.
void gf_submitScanWrite(const std::string& key, std::function<void()> job);

// Writes one of the scan's files atomically and records it in the list of program-made files: while
// writers run without waiting for the disk (recorded at the next gf_syncScanWrites), else synced and
// recorded at once. During a scan a file that already holds the content is not written again, and an
// existing file is replaced only when this scan wrote it or the list named it unchanged at the scan's
// start (gf_takeStockOfScanFolders). A file keeps its old content (or is not there) until the next
// gf_syncScanWrites: its new content waits beside it and replaces it once synced and listed. False when
// it could not be written (the cause in the scan log) or is the user's.
bool gf_writeScanFile(const std::filesystem::path& file, std::string_view content);
// Whether `file` holds exactly `content` (read in pieces, without a copy of the file). With `hash`, the
// whole file is read and the hash of its content (gf_contentHash) put there (empty when it could not be
// read). Any thread.
bool gf_scanFileHolds(const std::filesystem::path& file, std::string_view content,
                      std::string* hash = nullptr);
// For a file this scan has not written before that was found holding exactly the content of the hash
// `contentHash` (gf_contentHash) that it would get (gf_scanFileHolds): what gf_writeScanFile does with
// such a file, without a look at the disk. False outside a scan (nothing done: the caller writes the
// file).
bool gf_keepScanFileAsFound(const std::filesystem::path& file, const std::string& contentHash);

// Syncs the files written so far, records the waiting new contents in the list of program-made files
// (beside the old ones) and saves it, puts them in place, and saves the list again with only the new
// contents. A file that cannot be synced, listed or put in place is reported in the scan log with the
// cause, and keeps its old content (or stays away).
void gf_syncScanWrites();
