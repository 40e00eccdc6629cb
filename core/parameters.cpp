#include "core/parameters.h"
#include "core/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
LoadResult lf_load(pugi::xml_document& doc, const fs::path& path) {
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

bool lf_save(pugi::xml_document& doc, const fs::path& path) {
    std::error_code error;
    if (gf_prependXmlDeclaration(doc, path, &error)) return true;
    gf_logError(fmt::format("saving: {} failed ({})", path_to_utf8(path), error.message()));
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

// The full save, with one more entry set (a single save that ends in a full save must not lose its
// setting, also when it is in no registry). `listOne` lists that setting: in a listing full save only
// when it is in no registry (the registered ones are listed with the others), otherwise always. The
// closing line belongs to the listing.
bool lf_saveFull(const FullBuild& build, const std::string* key = nullptr, const std::string* text = nullptr,
                 const std::function<void()>& listOne = {}) {
    auto path = lf_pathOrComplain("the settings are not saved");
    if (path.empty()) return false;
    pugi::xml_document doc;
    auto section = lf_buildFull(doc, build);
    bool ok = false;
    if (section) {
        if (key != nullptr) {
            const bool registered = lf_setEntry(section, *key, *text);
            if (listOne && (!build.listAndShow || !registered)) listOne();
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
// from that entry; the key and text of a single save are applied last.
bool gf_rebuildParametersWithRoot(const std::string* key, const std::string* text,
                                  const FileEntries* fromFile) {
    gf_log("Placing a root level around a new parameters.xml to make it 100% xml compliance",
           {.before = 1, .after = 1});
    return lf_saveFull(FullBuild{.fromFile = fromFile}, key, text);
}

// ---- Saves that another program blocked ----
//
// A backup, a virus scanner or a cloud folder's sync may hold parameters.xml for a while. A single save
// that could not write the file keeps its entry here; the next save writes it with its own, and until
// then a job on the thread pool tries again for a few seconds (never the window thread, which made the
// change). When that too fails, the status line says so. Guarded by the file mutex.
struct PendingSaves {
    std::map<std::string, std::string> entries; // key -> value text not yet in the file
    bool retrying = false;
    std::string lastError;
};
PendingSaves pendingSaves;
ParametersRetryPlan retryPlan;

// Wakes the retry job early (tests end it this way).
std::mutex retryWaitMutex;
std::condition_variable retryWake;
bool retryWakeFlag = false;
bool retryJobRunning = false; // under retryWaitMutex; its end is told through retryWake

// Sets the entries still waiting, except the one the caller writes itself.
void lf_setPending(pugi::xml_node section, const std::string& except) {
    for (const auto& [key, text] : pendingSaves.entries)
        if (key != except) lf_setEntry(section, key, text);
}

void lf_retryPendingSaves();

// After a save under the file mutex: done, or kept for the retry job (started when none runs).
void lf_afterSave(bool saved, const std::string& key, const std::string& text, const std::string& why) {
    if (saved) {
        pendingSaves.entries.clear();
        return;
    }
    pendingSaves.entries[key] = text;
    pendingSaves.lastError = why;
    if (pendingSaves.retrying) return;
    pendingSaves.retrying = true;
    {
        std::lock_guard wait(retryWaitMutex);
        retryJobRunning = true;
    }
    try {
        gf_runOnPool(lf_retryPendingSaves);
    } catch (const std::exception& e) {
        pendingSaves.retrying = false; // the next save tries again
        {
            std::lock_guard wait(retryWaitMutex);
            retryJobRunning = false;
        }
        gf_logError(fmt::format("parameters.xml: no retry of the save ({})", e.what()));
    }
}

// Writes one setting into the file at once (with any entries an earlier save could not write).
template <typename Setting> void lf_saveOne(const Setting& setting) {
    std::lock_guard lock(gf_parametersFileMutex());
    const std::string key = setting.name;
    const std::string text = setting.valueText();
    auto path = lf_pathOrComplain(fmt::format("{} is not saved", key));
    if (path.empty()) return;

    pugi::xml_document doc;
    auto loaded = lf_load(doc, path);
    switch (loaded.state) {
    case FileState::unreadable:
        gf_logError(
            fmt::format("{} is not saved: {} cannot be read ({})", key, path_to_utf8(path), loaded.why));
        lf_afterSave(false, key, text, loaded.why);
        return;
    case FileState::damaged:
    case FileState::missing: {
        if (loaded.state == FileState::damaged && !lf_keepDamaged(path, loaded.why)) {
            lf_afterSave(false, key, text, loaded.why);
            return;
        }
        // Everything in memory, so that no other setting is lost with the file, and over it what the
        // parser read of a damaged file before the fault (but not over an entry still waiting to be
        // written). Only this setting is listed.
        FileEntries fromFile = lf_entriesAnywhere(doc);
        fromFile.erase(key);
        for (const auto& [waiting, waitingText] : pendingSaves.entries)
            fromFile.erase(waiting);
        const bool saved = lf_saveFull(FullBuild{.listAndShow = false, .fromFile = &fromFile}, &key, &text,
                                       [&setting] { setting.log(); });
        lf_afterSave(saved, key, text, "the file could not be written");
        return;
    }
    case FileState::loaded:
        break;
    }

    auto root = doc.child("root");
    // Without root the whole file is rewritten. Before the full load the values in memory are still
    // the defaults, so every entry the file holds is taken over them (the one being saved excepted),
    // and the old file stays at hand first. When it cannot be kept, the entry goes into the file as it
    // stands and the repair waits for a later save.
    FileEntries fromFile;
    if (!root) {
        fromFile = lf_entriesAnywhere(doc);
        fromFile.erase(key);
        for (const auto& [waiting, waitingText] : pendingSaves.entries)
            fromFile.erase(waiting);
    }
    pugi::xml_node owner = root ? root : pugi::xml_node(doc);
    auto section = owner.child(parametersText.c_str());
    if (!section) section = owner.append_child(parametersText.c_str());
    lf_setPending(section, key);
    lf_setEntry(section, key, text);
    setting.log();
    const bool saved = root || !lf_keepAsGeneration(path, "has no root element")
                           ? lf_save(doc, path)
                           : gf_rebuildParametersWithRoot(&key, &text, &fromFile);
    lf_afterSave(saved, key, text, "the file could not be written");
}

// One more try of the entries still waiting (file mutex held): true when none is left.
bool lf_savePending() {
    if (pendingSaves.entries.empty()) return true;
    const auto path = parametersPath();
    if (path.empty()) return false;
    pugi::xml_document doc;
    const auto loaded = lf_load(doc, path);
    bool saved = false;
    if (loaded.state == FileState::loaded && doc.child("root")) {
        auto root = doc.child("root");
        auto section = root.child(parametersText.c_str());
        if (!section) section = root.append_child(parametersText.c_str());
        lf_setPending(section, {});
        saved = lf_save(doc, path);
    } else if (loaded.state == FileState::missing) {
        saved = lf_saveFull(FullBuild{.listAndShow = false}); // the values in memory hold the entries
    } else {
        pendingSaves.lastError = loaded.state == FileState::unreadable ? loaded.why : "it cannot be parsed";
        return false; // the next single save deals with a damaged file or one without root
    }
    if (saved) pendingSaves.entries.clear();
    return saved;
}

// The retry job's end (any way it ends).
void lf_retryJobEnded() {
    {
        std::lock_guard wait(retryWaitMutex);
        retryJobRunning = false;
    }
    retryWake.notify_all();
}

void lf_retryPendingSaves() {
    const ParametersRetryPlan plan = [] {
        std::lock_guard lock(gf_parametersFileMutex());
        return retryPlan;
    }();
    for (int attempt = 0; attempt < plan.attempts; ++attempt) {
        {
            std::unique_lock wait(retryWaitMutex);
            retryWake.wait_for(wait, plan.interval, [] { return retryWakeFlag; });
            retryWakeFlag = false;
        }
        std::lock_guard lock(gf_parametersFileMutex());
        if (pendingSaves.entries.empty() || lf_savePending()) {
            if (attempt > 0 || !pendingSaves.lastError.empty())
                gf_log("parameters.xml: the settings that could not be saved before are saved now");
            pendingSaves.retrying = false;
            pendingSaves.lastError.clear();
            lf_retryJobEnded();
            return;
        }
    }
    std::string message;
    {
        std::lock_guard lock(gf_parametersFileMutex());
        pendingSaves.retrying = false;
        if (!pendingSaves.entries.empty()) {
            std::string keys;
            for (const auto& [key, text] : pendingSaves.entries)
                keys += (keys.empty() ? "" : ", ") + key;
            message = fmt::format("Settings not saved ({}): {} is held by another program or cannot be "
                                  "written ({}). They are kept and saved with the next change.",
                                  keys, path_to_utf8(parametersPath()), pendingSaves.lastError);
        }
    }
    lf_retryJobEnded();
    if (!message.empty()) gf_showMessage(message, true);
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

std::recursive_mutex& gf_parametersFileMutex() {
    static std::recursive_mutex mutex;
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
    std::lock_guard lock(gf_parametersFileMutex());
    retryPlan = plan;
}

bool gf_parametersSavesPending() {
    std::lock_guard lock(gf_parametersFileMutex());
    return !pendingSaves.entries.empty() || pendingSaves.retrying;
}

void gf_retryParametersSaveNow() {
    {
        std::lock_guard wait(retryWaitMutex);
        retryWakeFlag = true;
    }
    retryWake.notify_all();
}

void gf_forgetPendingParametersSaves() {
    {
        std::lock_guard lock(gf_parametersFileMutex());
        pendingSaves.entries.clear();
        pendingSaves.lastError.clear();
    }
    // A retry job under way finds nothing left and ends.
    std::unique_lock wait(retryWaitMutex);
    while (retryJobRunning) {
        retryWakeFlag = true;
        retryWake.notify_all();
        retryWake.wait_for(wait, std::chrono::milliseconds(50), [] { return !retryJobRunning; });
    }
}
