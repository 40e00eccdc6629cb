#pragma once
// parameters.xml in the per-user folder: root > parameters > parameter (name, value) entries.
//
// Every load-modify-save of the file holds one process-wide mutex, so the window thread and the
// worker never interleave their saves. Every rewrite goes through the atomic file writer: a reader,
// or a crash at any moment, finds either the old file or the new one. A file that cannot be parsed,
// or one without root that a single save rewrites in full, is kept as its first generation
// (parameters0.xml) before it is replaced; the new file takes every value the old one still gives (the
// first entry of each key, wherever it stands) over the values in memory, which before the full load
// are only the defaults. A file that cannot be read at all (permissions, I/O) is never replaced.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class Parameter;

// The mutex around every load-modify-save of parameters.xml. Recursive: a single save may end in a
// full save under the same lock.
std::recursive_timed_mutex& gf_parametersFileMutex();

// Full load at start-up: sets every registered setting from the file (defaults for missing keys,
// numbers clamped), appends the missing keys and writes the file back with foreign entries kept.
// True when there was no usable file and a file of defaults was written instead (a first start).
bool gf_readParameters();

// A file that cannot be parsed (cut short by a crash or a full disk) is kept as parameters0.xml and
// replaced by the entries that read whole before the fault, in file order (an error line names them).
// True when it was replaced. Nothing happens to a file that parses, that cannot be read, or in which no
// entry reads whole (the full load then writes defaults as for a missing file).
bool gf_salvageParameters();

// Full save: every registered setting in registry order, with its default (writeDefaults; the
// default of PROGRAM_VERSION is first set to the running version) or its value. Entries of keys no
// registered setting has are dropped. False when the file could not be written (logged).
bool gf_saveParameters(bool writeDefaults);

// Removes the first entry with the key; false when there is no file, no section, no such entry, or
// the file could not be written.
// The migration names obsolete keys, which no registered setting has any more.
bool gf_removeParameter(std::string_view key);

// A single save that cannot write the file (another program holds it) keeps its entry; the next save
// writes it, and meanwhile a job on the thread pool tries again `attempts` times, `interval` apart. When
// those fail too, the user is told which settings are not saved (gf_showNotice, and an error line of the
// log); the entries wait for the next save.
struct ParametersRetryPlan {
    std::chrono::milliseconds interval{500};
    int attempts = 10;
};
void gf_setParametersRetryPlan(ParametersRetryPlan plan);
// The calling thread (the window thread) never touches parameters.xml from now on: its single saves are
// kept at once for the job on the thread pool, which writes them (and tries again as above), so that a
// file another program holds never holds up the window.
void gf_handOverParameterSaves();
// Entries wait to be written, or the job runs.
bool gf_parametersSavesPending();
// The close, before the process ends (on a thread that may wait, never the window thread while the
// window is up): no job starts any more, the one under way ends (woken; waited for), and the entries
// still waiting are written, tried again until `limit` has passed. What still cannot be written is
// named in one error line of the log (and shown, while there is a window). Returns the keys not saved.
std::vector<std::string> gf_finishParametersSaves(std::chrono::milliseconds limit);
// Drops the waiting entries and waits for the job's end (tests, between their cases).
void gf_forgetPendingParametersSaves();

// The heading and closing lines of the log listing.
std::string gf_parametersHeading();
std::string gf_parametersClosingLine();
