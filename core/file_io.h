#pragma once
// The one way the program rewrites a file in full: the content goes to a temporary file in the same
// folder (".NAME.tmp<pid>-<n>"), is flushed and synced to disk, and the temporary file is renamed over the
// old one. A reader sees either the old file or the new one, never a half-written file.
//
// A save that is killed half way leaves its temporary file behind. Such leftovers are removed by the next
// save of the same file (gf_writeFileAtomically), at start-up
// (gf_removeStaleTemporaryFilesAtStartUp), before the scan takes stock of its folders, and never taken for a
// file of the user's (gf_isTemporaryFileName). A temporary file of a save still under way in this process is
// never removed.
// Any thread: a call touches only the files and folders it is given.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Writes `content` as the whole new content of `path`, after removing what killed saves of it left. True
// on success; on failure the old file is untouched, the temporary file is removed and `error` (when given)
// holds the cause.
bool gf_writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                            std::error_code* error = nullptr);

// The first half of a write that does not wait for the disk (for many files written at once and synced
// together at the end with gf_syncFiles): `content` in a new temporary file beside `path`
// (".NAME.tmp<pid>-<n>", an existing file's permissions kept), handed to the disk but not synced. The
// caller renames it over `path` (gf_replaceWithTemporary) or removes it (gf_dropTemporary); until then it
// counts as a save under way. Nothing on failure, with `error` (when given) set.
std::optional<std::filesystem::path> gf_writeTemporaryBeside(const std::filesystem::path& path,
                                                             std::string_view content,
                                                             std::error_code* error = nullptr);
// Renames a temporary file of gf_writeTemporaryBeside over `path` (not synced: gf_syncFolder). On failure
// the temporary file is removed. Either way it is no longer a save under way.
bool gf_replaceWithTemporary(const std::filesystem::path& temporary, const std::filesystem::path& path,
                             std::error_code* error = nullptr);
// Removes a temporary file of gf_writeTemporaryBeside that is not wanted any more.
void gf_dropTemporary(const std::filesystem::path& temporary);

// Syncs a folder's names (after renames in it). False when it could not be opened or synced.
bool gf_syncFolder(const std::filesystem::path& folder, std::error_code* error = nullptr);

// Syncs the content of the files to disk, then each of their folders once (their names). All files
// are first handed to the disk together and then waited for, which costs far less than one sync after
// each write. Returns the files that could not be synced (a file whose folder could not be synced
// among them).
std::vector<std::filesystem::path> gf_syncFiles(const std::vector<std::filesystem::path>& files);

// Whether a file name is that of a durable save's temporary file (".NAME.tmp<digits>-<digits>").
bool gf_isTemporaryFileName(std::string_view name);

// Removes the temporary files that killed saves of `path` left beside it, each with a log line (an error
// line when it cannot be removed). Those of saves under way in this process stay.
void gf_removeStaleTemporaryFiles(const std::filesystem::path& path);
// The same for every file directly in `folder`.
void gf_removeStaleTemporaryFilesIn(const std::filesystem::path& folder);
// At start-up: the same for the folders of the working folder the program saves its files in (the
// working folder, output and its info and errors, airports, the airports folders of the scan and the
// add-on, the learned folders with the makers' folders in them, new_version). The per-user folder's
// parameters.xml is looked after when it is read.
void gf_removeStaleTemporaryFilesAtStartUp();
