/*
 * Keeps a list of the files the program wrote with a BLAKE2b content hash of each, so that
 * unchanged own files can be told from files the user edited or made. Keys are paths relative to
 * the base folder. A write goes through writeAndRecord: recordPending stores the new hash and
 * keeps the previous one in earlier, save writes the list with both, the file is written, and
 * settle keeps one of the two. load resolves a replacement left unsettled by hashing the file on
 * disk. A mutex guards both maps, and file hashing runs outside it.
 */
#include "refdata/made_files.h"

#include "core/file_io.h"
#include "core/parallel.h"
#include "core/strings.h"

#include <sodium.h>

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t hashBytes = crypto_generichash_BYTES; // 32

void lf_initSodium() {
    // Initialised once through a function-local static; a failed initialisation makes every later
    // call throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

std::string lf_hex(const unsigned char* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// A listed hash must be exactly 64 lowercase hex digits, as lf_hex writes them; any other text
// makes load skip the line.
bool lf_isHash(std::string_view text) {
    if (text.size() != hashBytes * 2) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

fs::path lf_normalAbsolute(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) absolute = p;
    return absolute.lexically_normal();
}

} // namespace

std::string gf_contentHash(std::string_view content) {
    lf_initSodium();
    std::array<unsigned char, hashBytes> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    return lf_hex(out.data(), out.size());
}

std::string gf_fileHash(const fs::path& path) {
    lf_initSodium();
    std::ifstream in(path, std::ios::binary);
    // An empty result stands for a file that could not be opened or read, and state() never counts
    // it as a match.
    if (!in) return {};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, hashBytes);
    std::array<char, 65536> buffer{};
    // Reads in 64 KiB blocks until the stream fails at end of file. The last partial block still
    // counts through gcount, and only a bad stream, not end of file, discards the hash.
    while (in) {
        in.read(buffer.data(), buffer.size());
        const auto got = in.gcount();
        if (got > 0)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(got));
    }
    if (in.bad()) return {};
    std::array<unsigned char, hashBytes> out{};
    crypto_generichash_final(&state, out.data(), out.size());
    return lf_hex(out.data(), out.size());
}

MadeFiles::MadeFiles(fs::path base) : baseFolder(std::move(base)) {}

std::string MadeFiles::keyOf(const fs::path& file) const {
    // For example, base /data and file /data/x/../y.apf give the key y.apf. A file on another root
    // gives an empty relative path, and then its normalised absolute path is the key.
    const fs::path relative = lf_normalAbsolute(file).lexically_relative(lf_normalAbsolute(baseFolder));
    if (relative.empty()) return lf_normalAbsolute(file).generic_string();
    return relative.generic_string();
}

bool MadeFiles::load(std::error_code* error) {
    std::lock_guard lock(mutex);
    hashes.clear();
    earlier.clear();
    const fs::path list = listPath();
    gf_removeStaleTemporaryFiles(list);
    std::error_code ec;
    // A list that does not exist is a fresh start and returns true with no entries, unless
    // checking for it failed.
    if (!fs::exists(list, ec)) {
        if (ec && error) *error = ec;
        return !ec;
    }
    std::ifstream in(list, std::ios::binary);
    if (!in) {
        if (error) *error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    std::string line;
    // Each line is a hash, one blank, then the path, which may itself hold blanks because only the
    // first blank splits. A trailing CR from CRLF files is dropped, and lines with no blank, a
    // malformed hash or an empty path are skipped.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const std::string_view hash = std::string_view(line).substr(0, blank);
        const std::string path = line.substr(blank + 1);
        if (!lf_isHash(hash) || path.empty()) continue;
        // A path seen twice with the same hash is a plain duplicate and changes nothing.
        const auto [it, added] = hashes.try_emplace(path, hash);
        if (!added && it->second != hash) {
            // A replacement that was not settled: the later line is its new content.
            earlier[path] = std::move(it->second);
            it->second = std::string(hash);
        }
    }
    // The file tells which of the two it holds.
    for (auto& [path, before] : earlier)
        if (gf_fileHash(baseFolder / utf8_to_path(path)) == before) hashes[path] = std::move(before);
    // Emptied so that no replacement is pending after a load.
    earlier.clear();
    return true;
}

bool MadeFiles::save(std::error_code* error) const {
    std::string content;
    {
        std::lock_guard lock(mutex);
        for (const auto& [path, hash] : hashes) {
            // A pending replacement of a listed file writes its earlier hash first and the new one
            // after, the two-line form that load resolves. A file new to the list has an empty
            // earlier hash and gets a single line.
            if (const auto before = earlier.find(path);
                before != earlier.end() && !before->second.empty() && before->second != hash) {
                content += before->second;
                content += ' ';
                content += path;
                content += '\n';
            }
            content += hash;
            content += ' ';
            content += path;
            content += '\n';
        }
    }
    std::error_code ec;
    // A failure to create the folder is left for the atomic write to report.
    fs::create_directories(baseFolder, ec);
    return gf_writeFileAtomically(listPath(), content, error);
}

void MadeFiles::recordHash(const fs::path& file, std::string hash) {
    const std::string key = keyOf(file);
    std::lock_guard lock(mutex);
    hashes[key] = std::move(hash);
}

void MadeFiles::recordPending(const fs::path& file, std::string hash) {
    const std::string key = keyOf(file);
    std::lock_guard lock(mutex);
    auto [it, added] = hashes.try_emplace(key);
    // A replacement pending already keeps the content listed before it.
    if (!earlier.contains(key)) earlier[key] = added ? std::string() : it->second;
    it->second = std::move(hash);
}

void MadeFiles::settle(const fs::path& file, bool inPlace) {
    const std::string key = keyOf(file);
    std::lock_guard lock(mutex);
    const auto before = earlier.find(key);
    if (before == earlier.end()) return;
    // When the write did not land, the earlier hash returns, or a file new to the list is dropped
    // again. With inPlace, the new hash already in hashes stays.
    if (!inPlace) {
        if (before->second.empty())
            hashes.erase(key);
        else
            hashes[key] = std::move(before->second);
    }
    earlier.erase(before);
}

bool MadeFiles::writeAndRecord(const fs::path& file, std::string_view content, std::error_code* error) {
    recordPending(file, gf_contentHash(content));
    // The list is saved with both hashes before the file is written, so a crash in between leaves
    // a list that load can resolve. If the save fails, the file is not written at all and settle
    // undoes the pending hash.
    const bool written = save(error) && gf_writeFileAtomically(file, content, error);
    settle(file, written);
    return written;
}

void MadeFiles::forget(const fs::path& file) {
    const std::string key = keyOf(file);
    std::lock_guard lock(mutex);
    hashes.erase(key);
    earlier.erase(key);
}

MadeFiles::State MadeFiles::state(const fs::path& file) const {
    std::string listed;
    std::string before;
    {
        const std::string key = keyOf(file);
        std::lock_guard lock(mutex);
        const auto it = hashes.find(key);
        if (it == hashes.end()) return State::notListed;
        listed = it->second;
        if (const auto pending = earlier.find(key); pending != earlier.end()) before = pending->second;
    }
    // The file is hashed outside the lock. While a replacement is pending, either its earlier or
    // its new content counts as unchanged.
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return State::missing;
    const std::string onDisk = gf_fileHash(file);
    return !onDisk.empty() && (onDisk == listed || onDisk == before) ? State::unchanged : State::changed;
}

bool MadeFiles::isUsersFile(const fs::path& file) const {
    std::error_code ec;
    if (!fs::exists(file, ec)) return false;
    const State s = state(file);
    // A file is the user's when it exists and is either not listed or no longer matches its listed
    // hash.
    return s == State::notListed || s == State::changed;
}

std::vector<MadeFiles::State> MadeFiles::states(const std::vector<fs::path>& files) const {
    // Each state reads its file whole for the hash: a few threads share the files.
    std::vector<State> result(files.size(), State::notListed);
    // Each index writes only its own slot of result, and state holds the mutex only for the map
    // lookup, so the calls can run side by side.
    gf_forEachOnThreads(files.size(), gf_hardwareThreads(), 16,
                        [&](std::size_t i) { result[i] = state(files[i]); });
    return result;
}

bool MadeFiles::removeIfMade(const fs::path& file) {
    // Only a file that still matches its listed hash is deleted. forget drops it from the maps,
    // but the list file changes only at a later save.
    if (state(file) != State::unchanged) return false;
    std::error_code ec;
    if (!fs::remove(file, ec) || ec) return false;
    forget(file);
    return true;
}

std::map<std::string, std::string> MadeFiles::entries() const {
    std::lock_guard lock(mutex);
    // Returns a copy of the path-to-hash map taken under the lock.
    return hashes;
}
