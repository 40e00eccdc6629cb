#include "scan/scan_folders.h"

#include "core/file_io.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/strings.h"
#include "scan/path_keys.h"
#include "scan/scan_made_files.h"
#include "scan/scan_write_notes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <sodium.h>

namespace fs = std::filesystem;

namespace {

// The files of the folders are listed when the scan takes stock of them. The state of a listed file is
// read when it is first asked for, or noted by whoever reads the file anyway (the
// decoding tasks compare the airport files with the disk): only the files the scan meets are read.
struct Present {
    bool readable = false;                // the folders could be listed
    std::unordered_set<std::string> keys; // absolute keys of the regular files in them
};

struct Stock {
    fs::path base;                                       // the list's folder
    std::vector<fs::path> folders;                       // as given, in their order
    std::set<std::string, std::less<>> folderKeys;       // their normal absolute forms ("/" separators)
    std::unordered_map<std::string, std::string> listed; // the list: relative path -> hash
    Present present;                                     // the files found in the folders
    std::unordered_map<std::string, MadeFiles::State>
        states; // absolute key -> state, of listed files as read
};

std::mutex stockMutex;
Stock stock;

fs::path lf_normalAbsolute(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

// The key of a file in the list: its path relative to the list's folder, "/" separators.
std::string lf_listKey(const fs::path& base, const fs::path& file) {
    return gf_relativeKey(base, file);
}

// Calls `found(name, key)` for each regular file directly in `folder` (a link counts by what it leads
// to), in the order of the folder's listing. `key` is the file's normal absolute key when the folder's
// path is its own (empty otherwise): no path is made of the name for it.
template <typename Found> void lf_forEachRegularFileIn(const fs::path& folder, Found&& found) {
    std::string madeFolder;
    const std::string& folderText = path_utf8_text(folder, madeFolder);
    std::string key;
    std::size_t nameAt = 0;
    if (gf_isNormalAbsolute(folderText)) {
        key = folderText;
        if (key.back() != '/') key += '/';
        nameAt = key.size();
    }
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        // Kept: filename() gives a temporary path, and `name` may be its own text.
        const fs::path fileName = it->path().filename();
        std::string madeName;
        const std::string& name = path_utf8_text(fileName, madeName);
        if (nameAt != 0) {
            key.resize(nameAt);
            key += name;
        }
        found(std::string_view(name), std::string_view(nameAt != 0 ? key : std::string()));
    }
}

// The hash of a file's content (as gf_contentHash gives it), read in pieces; nothing when it cannot be
// read, `missing` set when it is not there.
std::optional<std::string> lf_hashOnDisk(const fs::path& file, bool& missing) {
    missing = false;
    if (sodium_init() < 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        missing = !fs::exists(file, ec) && !ec;
        return std::nullopt;
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
    std::array<char, 16 * 1024> buffer;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    if (in.bad()) return std::nullopt;
    std::array<unsigned char, crypto_generichash_BYTES> out;
    crypto_generichash_final(&state, out.data(), out.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(out.size() * 2);
    for (const unsigned char byte : out) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

Present lf_presentIn(const std::vector<fs::path>& folders) {
    Present present;
    try {
        for (const fs::path& folder : folders)
            lf_forEachRegularFileIn(folder, [&](std::string_view name, std::string_view key) {
                present.keys.insert(key.empty() ? gf_normalAbsoluteKey(folder / utf8_to_path(name))
                                                : std::string(key));
            });
        present.readable = !present.keys.empty();
    } catch (const std::exception&) {
        present = Present{};
    }
    return present;
}

MadeFiles::State lf_stateOf(const std::string& hash, const std::string& listed) {
    return hash == listed ? MadeFiles::State::unchanged : MadeFiles::State::changed;
}

} // namespace

void gf_takeStockOfScanFolders(const std::vector<fs::path>& folders) {
    // What killed saves left is no file of the user's.
    for (const fs::path& folder : folders)
        gf_removeStaleTemporaryFilesIn(folder);
    MadeFiles& made = gf_scanMadeFiles();
    Stock next;
    next.base = made.base();
    next.folders = folders;
    for (const fs::path& folder : folders)
        next.folderKeys.insert(lf_normalAbsolute(folder).generic_string());
    for (auto& [key, hash] : made.entries())
        next.listed.emplace(key, std::move(hash));
    next.present = lf_presentIn(folders);
    std::lock_guard lock(stockMutex);
    stock = std::move(next);
}

void gf_forgetScanFoldersStock() {
    Stock forgotten;
    std::lock_guard lock(stockMutex);
    std::swap(forgotten, stock);
}

std::optional<MadeFiles::State> gf_stateAtScanStart(const fs::path& file) {
    const std::string key = gf_normalAbsoluteKey(file);
    std::optional<std::string> listed;
    {
        std::lock_guard lock(stockMutex);
        // Nothing there, or could not be read: not known.
        if (!stock.present.readable) return std::nullopt;
        if (stock.present.keys.contains(key)) {
            const auto it = stock.listed.find(lf_listKey(stock.base, file));
            if (it == stock.listed.end()) return MadeFiles::State::notListed;
            if (const auto known = stock.states.find(key); known != stock.states.end()) return known->second;
            listed = it->second;
        } else {
            // The key is the file's normal absolute form: what precedes its last separator is its
            // folder's.
            const std::size_t slash = key.rfind('/');
            const std::string_view folder =
                slash == std::string::npos ? std::string_view()
                                           : std::string_view(key).substr(0, std::max<std::size_t>(slash, 1));
            if (stock.folderKeys.contains(folder)) return MadeFiles::State::missing;
            return std::nullopt;
        }
    }
    // A file this scan has asked to write may not hold what it held at the start any more.
    if (gf_writtenByThisScan(file)) return std::nullopt;
    bool missing = false;
    const std::optional<std::string> hash = lf_hashOnDisk(file, missing);
    // A file that cannot be read counts as not there.
    const MadeFiles::State state = hash ? lf_stateOf(*hash, *listed) : MadeFiles::State::missing;
    std::lock_guard lock(stockMutex);
    return stock.states.try_emplace(key, state).first->second;
}

void gf_noteHashAtScanStart(const fs::path& file, const std::string& hash) {
    std::lock_guard lock(stockMutex);
    if (stock.base.empty()) return;
    const auto it = stock.listed.find(lf_listKey(stock.base, file));
    if (it == stock.listed.end()) return;
    stock.states.try_emplace(gf_normalAbsoluteKey(file), lf_stateOf(hash, it->second));
}

std::optional<std::string> gf_listedHashAtScanStart(const fs::path& file) {
    std::lock_guard lock(stockMutex);
    if (stock.base.empty()) return std::nullopt;
    const auto it = stock.listed.find(lf_listKey(stock.base, file));
    if (it == stock.listed.end()) return std::nullopt;
    return it->second;
}

FoldersSwept gf_sweepScanFolders(SweepUnwritten unwritten) {
    Stock taken;
    {
        std::lock_guard lock(stockMutex);
        taken = std::move(stock);
        stock = Stock{};
    }
    FoldersSwept result;
    if (taken.folders.empty()) return result;
    MadeFiles& made = gf_scanMadeFiles();
    // The folders as they are now: what this scan did not write is the last scan's or the user's.
    std::vector<fs::path> files;
    if (unwritten == SweepUnwritten::remove)
        for (const fs::path& folder : taken.folders)
            lf_forEachRegularFileIn(folder, [&](std::string_view name, std::string_view key) {
                if (key.empty() ? !gf_producedByThisScan(folder / utf8_to_path(name))
                                : !gf_keyProducedByThisScan(std::string(key)))
                    files.push_back(folder / utf8_to_path(name));
            });
    // (No threads are sought for no files: the usual rescan wrote or kept every file again.)
    const std::vector<MadeFiles::State> states =
        files.empty() ? std::vector<MadeFiles::State>() : made.states(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        if (states[i] != MadeFiles::State::unchanged) {
            if (states[i] == MadeFiles::State::missing) continue; // gone meanwhile: forgotten below
            gf_log(fmt::format("{} is your own file: kept", path_to_utf8(file)));
            result.kept.push_back(file);
            continue;
        }
        std::error_code ec;
        if (fs::remove(file, ec) && !ec) {
            made.forget(file);
            result.removed.push_back(file);
        } else {
            gf_logError(fmt::format("Cannot remove {}", path_to_utf8(file)));
            result.failed.push_back(file);
        }
    }
    // Listed files of these folders that are gone.
    std::set<std::string> folderKeys;
    for (const fs::path& folder : taken.folders)
        folderKeys.insert(lf_listKey(taken.base, folder));
    // A listed file that this scan wrote or kept is passed over by its key, without a path made of it.
    std::string fileKey = path_to_utf8(taken.base);
    const bool baseKeyed = gf_isNormalAbsolute(fileKey);
    if (baseKeyed && fileKey.back() != '/') fileKey += '/';
    const std::size_t keyAt = fileKey.size();
    for (const auto& [key, hash] : made.entries()) {
        if (baseKeyed) {
            fileKey.resize(keyAt);
            fileKey += key;
            if (gf_isNormalAbsolute(fileKey) && gf_keyProducedByThisScan(fileKey)) continue;
        }
        const fs::path listed = utf8_to_path(key);
        if (!folderKeys.contains(listed.parent_path().generic_string())) continue;
        const fs::path file = taken.base / listed;
        if (gf_producedByThisScan(file)) continue;
        std::error_code ec;
        if (!fs::exists(file, ec) && !ec) made.forget(file);
    }
    return result;
}
