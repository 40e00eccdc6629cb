/*
 * Keeps earlier copies of a file under names with zeros inserted before the last dot of its name,
 * and empties or counts folders one level deep. Every save goes through copyIfPresent, which
 * counts a missing source as done. gf_saveUpto3GenerationsOf copies the oldest pair first, so each
 * generation is read before it is overwritten.
 */
#include "core/generations.h"

#include "core/log_writer.h"
#include "core/strings.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"

#include <algorithm>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

// Copies source to target when the source exists.
bool copyIfPresent(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::status(source, ec);
    // A path below a plain file is missing as well, not an error.
    if (ec && status.type() != fs::file_type::not_found) {
        gf_logError(fmt::format("exists({}): {}", path_to_utf8(source), ec.message()));
        return false;
    }
    // A missing source is success, so a first run with no earlier file logs nothing.
    if (!fs::exists(status)) return true;
    ec = os::copyFile(source, target);
    if (ec) {
        gf_logError(fmt::format("copy {} -> {} failed: {}", path_to_utf8(source), path_to_utf8(target),
                                ec.message()));
        return false;
    }
    return true;
}

template <typename Keep> void removeEntries(const fs::path& folder, std::string_view operation, Keep keep) {
    try {
        // Without an error_code, is_directory and the iterator throw on failure; the catch below
        // logs it. A folder that is not there returns quietly.
        if (!fs::is_directory(folder)) return;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (keep(entry.path())) continue;
            // fs::remove takes a file or an empty folder. A non-empty folder throws, which ends
            // the loop and leaves every later entry in place.
            fs::remove(entry.path());
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{} exception: {}", operation, e.what()));
    }
}

bool isXmlExtension(const fs::path& p) {
    // extension() keeps the dot and only the last one: "a.Xml" matches, "a.xml.bak" does not.
    return gf_equalsAsUpper(".XML", p.extension().string());
}

// Characters of a UTF-8 text (its bytes that are not continuation bytes).
std::size_t characterCount(std::string_view text) {
    // "Zürich" is 7 bytes but 6 characters, because the ü takes a lead byte and one continuation
    // byte.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

fs::path gf_generationName(const fs::path& path, int zeros) {
    const std::string name = path_to_utf8(path.filename());
    const auto dot = name.rfind('.');
    // A negative count also gives an empty path. rfind puts the zeros before the last dot: "a.b.c"
    // with 2 gives "a.b00.c".
    if (dot == std::string::npos || zeros < 0) return {};
    std::string generation = name;
    generation.insert(dot, static_cast<std::size_t>(zeros), '0');
    return path.parent_path() / utf8_to_path(generation);
}

bool gf_save1GenerationOf(const fs::path& path) {
    const auto first = gf_generationName(path, 1);
    if (first.empty()) {
        gf_logError(fmt::format("gf_save1GenerationOf: no dot in filename: {}", path_to_utf8(path)));
        return false;
    }
    return copyIfPresent(path, first);
}

bool gf_saveUpto3GenerationsOf(const fs::path& path) {
    const auto first = gf_generationName(path, 1);
    if (first.empty()) {
        gf_logError(fmt::format("gf_saveUpto3GenerationsOf: no dot in filename: {}", path_to_utf8(path)));
        return false;
    }
    const auto second = gf_generationName(path, 2);
    const auto third = gf_generationName(path, 3);
    // Calling copyIfPresent before "&& ok" means every copy is tried even after an earlier one
    // failed; ok only collects the failures.
    bool ok = copyIfPresent(second, third);
    ok = copyIfPresent(first, second) && ok;
    ok = copyIfPresent(path, first) && ok;
    return ok;
}

void gf_removeFilesFromDirectory(const fs::path& folder) {
    removeEntries(folder, "gf_removeFilesFromDirectory", [](const fs::path&) { return false; });
}

void gf_removeXMLFilesFromDirectory(const fs::path& folder) {
    removeEntries(folder, "gf_removeXMLFilesFromDirectory",
                  [](const fs::path& p) { return !isXmlExtension(p); });
}

std::size_t gf_countDirectoryEntries(const fs::path& folder) {
    if (!fs::exists(folder)) return 0;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

std::vector<std::string> gf_listMyThirdpartyXmlFiles() {
    std::vector<std::string> stems;
    const auto folder = os::inWorkingFolder(fs::path("airports") / "my_thirdparty");
    if (!fs::exists(folder)) return stems;
    stems.reserve(512);
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto stem = path_to_utf8(entry.path().stem());
        // "EGLL.xml" is listed and "EGLL_old.xml" is not, because the stem is counted in
        // characters, not bytes.
        if (isXmlExtension(entry.path()) && characterCount(stem) == 4) stems.push_back(stem);
    }
    return stems;
}
