#include "core/parameters.h"
#include "core/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/generations.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/program_paths.h"
#include "core/restore_parameters.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/thread_pool.h"
#include "core/version.h"
#include "core/xml.h"

#include <chrono>
#include <condition_variable>

namespace fs = std::filesystem;

namespace {

// The window shows a numeric choice through its hook (gf_showIntParameter); without one, the value goes
// into the control as its text.
void lf_showIntParameter(const NumericChoiceParameter& parameter) {
    if (const auto& show = gf_coreHooks().showIntParameter) {
        show(parameter);
        return;
    }
    parameter.showValue();
}

const std::string parametersText = "parameters";
const std::string nameText = "name";
const std::string valueText = "value";
// The banner widths of the log listing: the closing line is 10 + 70 = 80 asterisks; the heading is 70
// wide around its text, so that with " parameters " it is 80 characters as well.
constexpr int bannerWidthA = 10;
constexpr int bannerWidthB = 70;

enum class FileState {
    loaded,     // parsed
    missing,    // no file
    damaged,    // there, but not well-formed XML
    unreadable, // there (or not known), but it could not be read: never overwrite it
};

struct LoadResult {
    FileState state;
    std::string why;
};

// A parse that failed inside a start tag leaves that element in the tree with what was read of its
// attributes so far (a value cut short reads as a shorter value, a name as a shorter name): it is no
// whole entry. The element being read is the last node of the tree.
void lf_dropCutElement(pugi::xml_document& doc, pugi::xml_parse_status status) {
    if (status != pugi::status_bad_start_element && status != pugi::status_bad_attribute) return;
    pugi::xml_node last = doc;
    while (pugi::xml_node child = last.last_child())
        last = child;
    if (last != doc && last.type() == pugi::node_element) last.parent().remove_child(last);
}

// Reads the file. A damaged file leaves in `doc` what was read whole before the fault.
// A link whose file is missing (a synced or offline folder not there yet) is the user's file, not a
// missing one: it is never replaced by a new file.
std::optional<std::string> lf_linkToMissingFile(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    const auto target = fs::status(path, ec);
    if (target.type() != fs::file_type::not_found) return std::nullopt;
    return fmt::format("a link to a missing file: {}",
                       (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message());
}

LoadResult lf_load(pugi::xml_document& doc, const fs::path& path) {
    if (auto link = lf_linkToMissingFile(path)) return {FileState::unreadable, *link};
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) return {FileState::unreadable, ec.message()};
    if (status.type() == fs::file_type::not_found) return {FileState::missing, {}};
    if (!fs::is_regular_file(status)) return {FileState::unreadable, "not a regular file"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {FileState::unreadable, std::strerror(errno)};
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {FileState::unreadable, "read error"};
    const auto result = doc.load_buffer(content.data(), content.size());
    if (!result) {
        lf_dropCutElement(doc, result.status);
        return {FileState::damaged, fmt::format("{} at byte {}", result.description(), result.offset)};
    }
    return {FileState::loaded, {}};
}

// Under the file mutex: the cause of the last failed save, and whether failed saves go unlogged (the
// save job's tries again, which report once, when they give up).
std::string lastSaveError;
bool quietSaveErrors = false;

bool lf_save(pugi::xml_document& doc, const fs::path& path) {
    std::error_code error;
    if (gf_prependXmlDeclaration(doc, path, &error)) return true;
    lastSaveError = error.message();
    if (!quietSaveErrors)
        gf_logError(fmt::format("saving: {} failed ({})", path_to_utf8(path), lastSaveError));
    return false;
}

// A file that is about to be replaced by the values in memory is kept as parameters0.xml first. False
// when that failed: then the file must stay as it is.
bool lf_keepAsGeneration(const fs::path& path, const std::string& reason) {
    if (gf_save1GenerationOf(path)) {
        gf_log(fmt::format("{} {}; kept as {}", path_to_utf8(path), reason,
                           path_to_utf8(gf_generationName(path, 1))));
        return true;
    }
    gf_logError(
        fmt::format("{} {} nor kept as a generation; it is left as it is", path_to_utf8(path), reason));
    return false;
}

bool lf_keepDamaged(const fs::path& path, const std::string& why) {
    return lf_keepAsGeneration(path, fmt::format("could not be parsed ({})", why));
}

enum class Salvage {
    nothing, // no entry read whole: the caller goes on as with any damaged file
    taken,   // the file is kept as its generation and `doc` holds the entries that read whole
    notKept, // the file could not be kept as its generation: it must stay as it is
};

// A damaged file (cut short by a crash or a full disk) still holds every entry before its fault. They
// are taken over: `doc` becomes root > parameters > those entries in file order, once the damaged file
// is kept as parameters0.xml.
Salvage lf_takeWholeEntries(pugi::xml_document& doc, const fs::path& path, const std::string& why) {
    pugi::xml_document whole;
    auto section = whole.append_child("root").append_child(parametersText.c_str());
    std::vector<std::string> keys;
    for (auto entry : gf_rootChild(doc, parametersText.c_str()).children("parameter")) {
        auto name = entry.attribute(nameText.c_str());
        if (!name || !section.append_copy(entry)) continue;
        keys.emplace_back(name.as_string());
    }
    if (keys.empty()) return Salvage::nothing;
    if (!lf_keepDamaged(path, why)) return Salvage::notKept;
    gf_logError(fmt::format("{}: {} {} read whole before the fault {} taken over ({}); every other setting "
                            "takes its default",
                            path_to_utf8(path), keys.size(), keys.size() == 1 ? "entry" : "entries",
                            keys.size() == 1 ? "is" : "are", fmt::join(keys, ", ")));
    doc.reset(whole);
    return Salvage::taken;
}

fs::path lf_pathOrComplain(std::string_view what) {
    auto path = parametersPath();
    if (path.empty()) gf_logError(fmt::format("parameters.xml: no per-user folder, {}", what));
    return path;
}

// Sets every entry with the key to the text (adding a missing value attribute), or appends one. False
// when it had to append one.
bool lf_setEntry(pugi::xml_node section, const std::string& key, const std::string& text) {
    bool found = false;
    for (auto entry : section.children("parameter")) {
        if (key != entry.attribute(nameText.c_str()).as_string()) continue;
        auto value = entry.attribute(valueText.c_str());
        if (!value) value = entry.append_attribute(valueText.c_str());
        value.set_value(text.c_str());
        found = true;
    }
    if (!found) gf_appendStringParameter(section, key, text);
    return found;
}

// The entries of a file that the repair replaces, by key: the first entry of every key, those of the
// section the full load reads first, then the others wherever in the document they stand.
using FileEntries = std::map<std::string, pugi::xml_node, std::less<>>;

FileEntries lf_entriesAnywhere(const pugi::xml_document& doc) {
    FileEntries entries;
    auto take = [&entries](pugi::xml_node entry) {
        if (auto name = entry.attribute(nameText.c_str())) entries.emplace(name.as_string(), entry);
    };
    for (auto entry : gf_rootChild(doc, parametersText.c_str()).children("parameter"))
        take(entry);
    std::vector<pugi::xml_node> pending{doc};
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        if (node.type() == pugi::node_element && std::strcmp(node.name(), "parameter") == 0) take(node);
        // Children pushed last to first, so that they are visited in document order.
        for (auto child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back(child);
    }
    return entries;
}

// How a full document is built.
struct FullBuild {
    // Defaults instead of the values in memory.
    bool writeDefaults = false;
    // List every setting in the log and refresh its control (a full save); a single save that
    // replaces a missing or damaged file lists only its own setting.
    bool listAndShow = true;
    // Values read from the file being replaced, taken over the values in memory.
    const FileEntries* fromFile = nullptr;
};

// The entry of the file being replaced for the key, when there is one.
const pugi::xml_node* lf_fileEntry(const FullBuild& build, const std::string& key) {
    if (build.fromFile == nullptr) return nullptr;
    auto it = build.fromFile->find(key);
    return it == build.fromFile->end() ? nullptr : &it->second;
}

void lf_writeBool(pugi::xml_node section, const BoolParameter& p, const FullBuild& build) {
    bool v = build.writeDefaults ? p.defaultValue : p.value.load();
    if (auto* entry = lf_fileEntry(build, p.name)) v = entry->attribute(valueText.c_str()).as_bool(false);
    p.writeEntry(section, v, build.listAndShow);
}

// The value the file keeps: RANGE's value may be a radius the automatic range or a learned file put in
// force, the file keeps the user's own.
std::int32_t lf_storedValue(const IntParameter& p) {
    return &p == &RANGE ? gf_userRange() : p.value.load();
}

void lf_writeInt(pugi::xml_node section, const IntParameter& p, const FullBuild& build) {
    std::int32_t v = build.writeDefaults ? p.defaultValue : lf_storedValue(p);
    if (auto* entry = lf_fileEntry(build, p.name))
        v = p.clamped(entry->attribute(valueText.c_str()).as_int(0));
    p.writeEntry(section, v, build.listAndShow);
}

void lf_writeString(pugi::xml_node section, const StringParameter& p, const FullBuild& build) {
    std::string v = build.writeDefaults ? p.defaultValue() : p.value();
    if (auto* entry = lf_fileEntry(build, p.name)) v = entry->attribute(valueText.c_str()).as_string();
    p.writeEntry(section, v, build.listAndShow);
}

// The full document of every registered setting. Empty node when the section could not be added.
pugi::xml_node lf_buildFull(pugi::xml_document& doc, const FullBuild& build) {
    auto root = doc.append_child("root");
    if (build.writeDefaults) PROGRAM_VERSION.setDefault(gf_programVersion.toString());
    auto section = root.append_child(parametersText.c_str());
    if (!section) return section;
    const bool show = build.listAndShow;
    for (auto* p : boolParameters)
        lf_writeBool(section, *p, build);
    for (auto* p : checkBoxParameters) {
        lf_writeBool(section, *p, build);
        if (show) p->showValue();
    }
    for (auto* p : intParameters)
        lf_writeInt(section, *p, build);
    for (auto* p : numericChoiceParameters) {
        lf_writeInt(section, *p, build);
        if (show) lf_showIntParameter(*p);
    }
    for (auto* p : stringParameters)
        lf_writeString(section, *p, build);
    for (auto* p : controlStringParameters) {
        lf_writeString(section, *p, build);
        if (show) p->showValue();
    }
    return section;
}

// Entries a save sets over what the file or memory gives: key -> value text.
using Entries = std::map<std::string, std::string, std::less<>>;

// The full save, with more entries set (a single save that ends in a full save must not lose its
// settings, also when they are in no registry). `listOne` lists the saved settings: in a listing full
// save only when one is in no registry (the registered ones are listed with the others), otherwise
// always. The closing line belongs to the listing.
bool lf_saveFull(const FullBuild& build, const Entries* extra = nullptr,
                 const std::function<void()>& listOne = {}) {
    auto path = lf_pathOrComplain("the settings are not saved");
    if (path.empty()) return false;
    if (auto link = lf_linkToMissingFile(path)) {
        gf_logError(fmt::format("saving: {} refused ({}); it is left as it is", path_to_utf8(path), *link));
        return false;
    }
    pugi::xml_document doc;
    auto section = lf_buildFull(doc, build);
    bool ok = false;
    if (section) {
        if (extra != nullptr) {
            bool allRegistered = true;
            for (const auto& [key, text] : *extra)
                allRegistered = lf_setEntry(section, key, text) && allRegistered;
            if (listOne && (!build.listAndShow || !allRegistered)) listOne();
        }
        ok = lf_save(doc, path);
    } else {
        gf_logError(fmt::format("saving: {} failed ({})", path_to_utf8(path),
                                std::make_error_code(std::errc::not_enough_memory).message()));
    }
    if (build.listAndShow) gf_log(gf_parametersClosingLine(), {.after = 1});
    return ok;
}

// Rewrites the file with root from the values in memory, or where `fromFile` has an entry of a key,
// from that entry; the entries of a single save are applied last.
bool gf_rebuildParametersWithRoot(const Entries* extra, const FileEntries* fromFile) {
    gf_log("Placing a root level around a new parameters.xml to make it 100% xml compliance",
           {.before = 1, .after = 1});
    return lf_saveFull(FullBuild{.fromFile = fromFile}, extra);
}

// Writes the entries into the file (file mutex held): set in the file as it stands, or, when there is
// no usable file, in a full save of the values in memory. False with `why` when the file was not
// written. `listOne` lists the settings being saved.
bool lf_writeEntries(const Entries& entries, std::string& why, const std::function<void()>& listOne) {
    std::string keys;
    for (const auto& [key, text] : entries)
        keys += (keys.empty() ? "" : ", ") + key;
    auto path = lf_pathOrComplain(fmt::format("{} is not saved", keys));
    if (path.empty()) {
        why = "no per-user folder";
        return false;
    }

    pugi::xml_document doc;
    auto loaded = lf_load(doc, path);
    // Everything in memory, so that no other setting is lost with the file, and over it what the file
    // still gives (but not over an entry being saved).
    const auto fromFileBut = [&entries](const pugi::xml_document& from) {
        FileEntries fromFile = lf_entriesAnywhere(from);
        for (const auto& [key, text] : entries)
            fromFile.erase(key);
        return fromFile;
    };
    switch (loaded.state) {
    case FileState::unreadable:
        if (!quietSaveErrors)
            gf_logError(
                fmt::format("{} is not saved: {} cannot be read ({})", keys, path_to_utf8(path), loaded.why));
        why = loaded.why;
        return false;
    case FileState::damaged:
    case FileState::missing: {
        if (loaded.state == FileState::damaged && !lf_keepDamaged(path, loaded.why)) {
            why = loaded.why;
            return false;
        }
        // What the parser read of a damaged file before the fault. Only the saved settings are listed.
        const FileEntries fromFile = fromFileBut(doc);
        lastSaveError = "the file could not be written";
        const bool saved =
            lf_saveFull(FullBuild{.listAndShow = false, .fromFile = &fromFile}, &entries, listOne);
        why = lastSaveError;
        return saved;
    }
    case FileState::loaded:
        break;
    }

    auto root = doc.child("root");
    // Without root the whole file is rewritten. Before the full load the values in memory are still
    // the defaults, so every entry the file holds is taken over them (those being saved excepted),
    // and the old file stays at hand first. When it cannot be kept, the entries go into the file as it
    // stands and the repair waits for a later save.
    FileEntries fromFile;
    if (!root) fromFile = fromFileBut(doc);
    pugi::xml_node owner = root ? root : pugi::xml_node(doc);
    auto section = owner.child(parametersText.c_str());
    if (!section) section = owner.append_child(parametersText.c_str());
    for (const auto& [key, text] : entries)
        lf_setEntry(section, key, text);
    if (listOne) listOne();
    lastSaveError = "the file could not be written";
    const bool saved = root || !lf_keepAsGeneration(path, "has no root element")
                           ? lf_save(doc, path)
                           : gf_rebuildParametersWithRoot(&entries, &fromFile);
    why = lastSaveError;
    return saved;
}

// ---- Saves that another program blocked, and saves of the window thread ----
//
// A backup, a virus scanner or a cloud folder's sync may hold parameters.xml for a while. A single save
// that could not write the file keeps its entry here; the next save writes it with its own, and until
// then a job on the thread pool tries again for a few seconds. When that too fails, the user is told.
// The window thread never touches the file: its saves are kept here at once and the job writes them.
// The close ends the job and writes what is left itself (gf_finishParametersSaves).
struct PendingSaves {
    Entries entries; // key -> value text not yet in the file
    std::string lastError;
    bool jobRunning = false; // the job is queued or runs
    bool wake = false;       // the job tries at once
    bool closed = false;     // the close took over: no job starts, a running one ends
};
// Taken alone or inside the file mutex, never around it; the window thread takes only this one.
std::mutex pendingMutex;
std::condition_variable pendingChanged;
PendingSaves pendingSaves;
ParametersRetryPlan retryPlan;

// The saves of this thread are kept for the job instead of touching the file.
thread_local bool savesHandedOver = false;

void lf_saveJob();

// Starts the job unless one runs or the close took over (pending mutex held).
void lf_startJob() {
    if (pendingSaves.jobRunning || pendingSaves.closed) return;
    pendingSaves.jobRunning = true;
    try {
        gf_runOnPool(lf_saveJob);
    } catch (const std::exception& e) {
        pendingSaves.jobRunning = false; // the next save, or the close, tries again
        gf_logError(fmt::format("parameters.xml: no retry of the save ({})", e.what()));
    }
}

// A write of the entries waiting, with a save's own entries over them.
struct PendingWrite {
    Entries waiting; // as they were taken
    Entries written;
};

PendingWrite lf_withPending(const Entries& own) {
    std::lock_guard lock(pendingMutex);
    PendingWrite write{pendingSaves.entries, own};
    for (const auto& [key, text] : pendingSaves.entries)
        write.written.emplace(key, text);
    return write;
}

// After a successful write (pending mutex held): what it wrote, or overwrote, is no longer waiting; an
// entry changed since it was taken still waits.
void lf_written(const PendingWrite& write) {
    for (auto it = pendingSaves.entries.begin(); it != pendingSaves.entries.end();) {
        const auto taken = write.waiting.find(it->first);
        const auto put = write.written.find(it->first);
        const bool done = (taken != write.waiting.end() && taken->second == it->second) ||
                          (put != write.written.end() && put->second == it->second);
        it = done ? pendingSaves.entries.erase(it) : std::next(it);
    }
}

// After a write: done, or `own` is kept waiting for the job.
void lf_afterWrite(bool saved, const PendingWrite& write, const Entries& own, const std::string& why) {
    std::lock_guard lock(pendingMutex);
    if (saved) {
        lf_written(write);
        return;
    }
    for (const auto& [key, text] : own)
        pendingSaves.entries[key] = text;
    pendingSaves.lastError = why;
    lf_startJob();
}

// Writes one setting into the file at once (with any entries an earlier save could not write). On the
// window thread it is only kept for the job.
template <typename Setting> void lf_saveOne(const Setting& setting) {
    const Entries own{{setting.name, setting.valueText()}};
    if (savesHandedOver) {
        setting.log();
        std::lock_guard lock(pendingMutex);
        pendingSaves.entries[setting.name] = own.begin()->second;
        pendingSaves.wake = true;
        lf_startJob();
        pendingChanged.notify_all();
        return;
    }
    std::lock_guard lock(gf_parametersFileMutex());
    const PendingWrite write = lf_withPending(own);
    std::string why;
    const bool saved = lf_writeEntries(write.written, why, [&setting] { setting.log(); });
    lf_afterWrite(saved, write, own, why);
}

// A setting as the window names it (its key where the window has no name for it).
std::string lf_shownName(const std::string& key) {
    const auto& label = gf_coreHooks().settingLabel;
    return label ? label(key) : key;
}

// The settings as the window names them, with their keys.
std::string lf_namedSettings(const Entries& entries) {
    std::string named;
    for (const auto& [key, text] : entries) {
        const std::string shown = lf_shownName(key);
        named += (named.empty() ? "" : ", ") + (shown == key ? key : fmt::format("{} ({})", shown, key));
    }
    return named;
}

// One more try of the entries waiting (file mutex held): true when none is left.
bool lf_savePending() {
    const PendingWrite write = lf_withPending({});
    if (write.written.empty()) return true;
    std::string why;
    quietSaveErrors = true;
    const bool saved = lf_writeEntries(write.written, why, {});
    quietSaveErrors = false;
    std::lock_guard lock(pendingMutex);
    if (saved) {
        lf_written(write);
    } else {
        pendingSaves.lastError = why;
    }
    return pendingSaves.entries.empty();
}

// The user is told which settings are not in the file and why; the log names each of them.
void lf_tellNotSaved(const Entries& entries, const std::string& why, std::string_view after) {
    const std::string path = path_to_utf8(parametersPath());
    std::vector<std::string> labels;
    for (const auto& [key, text] : entries) {
        std::string shown = lf_shownName(key);
        if (std::find(labels.begin(), labels.end(), shown) == labels.end())
            labels.push_back(std::move(shown));
    }
    gf_showNotice(fmt::format("Settings not saved ({}): {} is held by another program or cannot be written "
                              "({}). {}",
                              fmt::join(labels, ", "), path, why, after));
    gf_logError(fmt::format("parameters.xml: settings not saved: {}; {} is held by another program or cannot "
                            "be written ({})",
                            lf_namedSettings(entries), path, why));
}

void lf_saveJob() {
    std::unique_lock lock(pendingMutex);
    const ParametersRetryPlan plan = retryPlan;
    int failures = 0;
    for (;;) {
        pendingChanged.wait_for(lock, plan.interval, [] { return pendingSaves.wake || pendingSaves.closed; });
        pendingSaves.wake = false;
        if (pendingSaves.closed || pendingSaves.entries.empty()) break;
        lock.unlock();
        bool allSaved = false;
        {
            std::lock_guard file(gf_parametersFileMutex());
            allSaved = lf_savePending();
        }
        lock.lock();
        if (allSaved) {
            if (failures > 0)
                gf_log("parameters.xml: the settings that could not be saved before are saved now");
            failures = 0;
            if (pendingSaves.entries.empty()) break;
            continue; // a change kept meanwhile
        }
        if (++failures < plan.attempts) continue;
        const Entries left = pendingSaves.entries;
        const std::string why = pendingSaves.lastError;
        lock.unlock();
        lf_tellNotSaved(left, why, "They are kept and saved with the next change.");
        lock.lock();
        // A change kept meanwhile starts the tries again.
        if (!pendingSaves.wake) break;
        failures = 0;
    }
    pendingSaves.jobRunning = false;
    pendingChanged.notify_all();
}

template <typename Setting> void lf_loadBool(Setting& p, const pugi::xml_node& doc, pugi::xml_node section) {
    if (auto v = gf_readBoolParameter(doc, p.name)) {
        p.value = *v;
        p.log();
    } else {
        p.value = p.defaultValue;
        p.log();
        gf_appendBoolParameter(section, p.name, p.value.load());
    }
}

template <typename Setting> void lf_loadInt(Setting& p, const pugi::xml_node& doc, pugi::xml_node section) {
    if (auto v = gf_readIntParameter(doc, p.name)) {
        p.setClamped(*v);
        p.log();
    } else {
        p.value = p.defaultValue;
        p.log();
        gf_appendIntParameter(section, p.name, p.value.load());
    }
}

void lf_loadString(StringParameter& p, const pugi::xml_node& doc, pugi::xml_node section) {
    const bool present = p.readXml(doc);
    p.log();
    if (!present) gf_appendStringParameter(section, p.name, p.value());
}

} // namespace

std::recursive_timed_mutex& gf_parametersFileMutex() {
    static std::recursive_timed_mutex mutex;
    return mutex;
}

std::string gf_parametersHeading() {
    return gf_starBanner(0, bannerWidthB, false, false, parametersText);
}

std::string gf_parametersClosingLine() {
    return gf_starBanner(bannerWidthA, bannerWidthB, false, false, "");
}

bool gf_readParameters() {
    std::lock_guard lock(gf_parametersFileMutex());
    gf_log("");
    gf_log(gf_parametersHeading());
    auto path = lf_pathOrComplain("the settings keep their defaults");
    if (path.empty()) {
        gf_log(gf_parametersClosingLine(), {.after = 1});
        return false;
    }
    const std::string pathText = path_to_utf8(path);
    gf_removeStaleTemporaryFiles(path);

    pugi::xml_document doc;
    auto loaded = lf_load(doc, path);
    if (loaded.state == FileState::unreadable) {
        gf_logError(
            fmt::format("{} cannot be read ({}); the settings keep their defaults", pathText, loaded.why));
        gf_log(gf_parametersClosingLine(), {.after = 1});
        return false;
    }
    if (loaded.state == FileState::damaged) {
        switch (lf_takeWholeEntries(doc, path, loaded.why)) {
        case Salvage::notKept:
            gf_log(gf_parametersClosingLine());
            return false;
        case Salvage::taken:
            loaded.state = FileState::loaded;
            break;
        case Salvage::nothing:
            break;
        }
    }
    pugi::xml_node section;
    if (loaded.state == FileState::loaded) section = gf_rootChild(doc, parametersText.c_str());
    if (!section) {
        if (loaded.state != FileState::missing) {
            const bool kept = loaded.state == FileState::damaged
                                  ? lf_keepDamaged(path, loaded.why)
                                  : lf_keepAsGeneration(path, "has no parameters section");
            if (!kept) {
                gf_log(gf_parametersClosingLine(), {.after = 1});
                return false;
            }
        }
        gf_log(pathText + " not found,  create new with default values:");
        gf_saveParameters(true);
        return true;
    }

    gf_log(fmt::format("from '{}'", pathText));
    for (auto* p : boolParameters)
        lf_loadBool(*p, doc, section);
    for (auto* p : checkBoxParameters) {
        lf_loadBool(*p, doc, section);
        p->showValue();
    }
    for (auto* p : intParameters)
        lf_loadInt(*p, doc, section);
    for (auto* p : numericChoiceParameters) {
        lf_loadInt(*p, doc, section);
        lf_showIntParameter(*p);
    }
    for (auto* p : stringParameters)
        lf_loadString(*p, doc, section);
    for (auto* p : controlStringParameters) {
        lf_loadString(*p, doc, section);
        p->showValue();
    }
    lf_save(doc, path);
    gf_log(gf_parametersClosingLine(), {.after = 1});
    return false;
}

bool gf_salvageParameters() {
    std::lock_guard lock(gf_parametersFileMutex());
    const auto path = parametersPath();
    if (path.empty()) return false;
    pugi::xml_document doc;
    const auto loaded = lf_load(doc, path);
    if (loaded.state != FileState::damaged) return false;
    return lf_takeWholeEntries(doc, path, loaded.why) == Salvage::taken && lf_save(doc, path);
}

bool gf_saveParameters(bool writeDefaults) {
    std::lock_guard lock(gf_parametersFileMutex());
    return lf_saveFull(FullBuild{.writeDefaults = writeDefaults});
}

bool gf_removeParameter(std::string_view key) {
    std::lock_guard lock(gf_parametersFileMutex());
    auto path = parametersPath();
    if (path.empty()) return false;
    pugi::xml_document doc;
    if (lf_load(doc, path).state != FileState::loaded) return false;
    auto section = gf_rootChild(doc, parametersText.c_str());
    if (!section) return false;
    for (auto entry : section.children("parameter")) {
        if (key != entry.attribute(nameText.c_str()).as_string()) continue;
        section.remove_child(entry);
        gf_logUnlessStopping(fmt::format("Parameter '{}' removed", key));
        return lf_save(doc, path);
    }
    return false;
}

void BoolParameter::save() const {
    lf_saveOne(*this);
}
void IntParameter::save() const {
    lf_saveOne(*this);
}
void StringParameter::save() const {
    lf_saveOne(*this);
}

void gf_setParametersRetryPlan(ParametersRetryPlan plan) {
    std::lock_guard lock(pendingMutex);
    retryPlan = plan;
}

bool gf_parametersSavesPending() {
    std::lock_guard lock(pendingMutex);
    return !pendingSaves.entries.empty() || pendingSaves.jobRunning;
}

void gf_handOverParameterSaves() {
    savesHandedOver = true;
}

std::vector<std::string> gf_finishParametersSaves(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(pendingMutex);
    pendingSaves.closed = true;
    pendingChanged.notify_all();
    pendingChanged.wait_until(lock, deadline, [] { return !pendingSaves.jobRunning; });
    const auto interval = retryPlan.interval;
    while (!pendingSaves.entries.empty()) {
        lock.unlock();
        bool allSaved = false;
        {
            std::unique_lock file(gf_parametersFileMutex(), std::defer_lock);
            if (file.try_lock_until(deadline)) {
                allSaved = lf_savePending();
            } else {
                std::lock_guard again(pendingMutex);
                pendingSaves.lastError = "an earlier save of it does not end";
            }
        }
        lock.lock();
        if (allSaved || std::chrono::steady_clock::now() + interval >= deadline) break;
        // Nothing wakes this wait early: the close has taken over.
        pendingChanged.wait_for(lock, interval);
    }
    const Entries left = pendingSaves.entries;
    const std::string why = pendingSaves.lastError;
    lock.unlock();
    if (left.empty()) return {};
    lf_tellNotSaved(left, why, "They are lost with this close.");
    std::vector<std::string> keys;
    for (const auto& [key, text] : left)
        keys.push_back(key);
    return keys;
}

void gf_forgetPendingParametersSaves() {
    std::unique_lock lock(pendingMutex);
    pendingSaves.entries.clear();
    pendingSaves.lastError.clear();
    // A job under way ends; the next case starts without one.
    pendingSaves.closed = true;
    pendingChanged.notify_all();
    pendingChanged.wait(lock, [] { return !pendingSaves.jobRunning; });
    pendingSaves.closed = false;
    pendingSaves.wake = false;
}
