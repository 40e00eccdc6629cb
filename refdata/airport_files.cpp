#include "refdata/airport_files.h"

#include "core/file_io.h"
#include "core/generations.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/restore_parameters.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/textfile.h"
#include "core/version.h"
#include "core/xml.h"
#include "platform/os/read_file.h"
#include "refdata/airports.h"
#include "refdata/data_files.h"
#include "refdata/park_airport_file.h"
#include "refdata/parking_format.h"
#include "refdata/parking_quality.h"
#include "refdata/stand_neighbours.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

constexpr std::string_view readTag = "gf_readApf";

const fs::path airportsFolder = "airports";
const fs::path parkAirportCopy = airportsFolder / "park_airport.xml";

bool lf_isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

bool lf_startsWithAirports(std::string_view reference) {
    return reference.starts_with("airports");
}

// The reference as a local path ("\" written by Windows programs becomes "/").
fs::path lf_localPath(std::string reference) {
    std::replace(reference.begin(), reference.end(), '\\', '/');
    return utf8_to_path(reference);
}

// The code as a file name, when it is one.
bool lf_isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || lf_isControl(static_cast<unsigned char>(c));
    });
}

std::string lf_pathText(const fs::path& path) {
    return path.generic_string();
}

} // namespace

fs::path gf_xmlFileNameOf(const fs::path& name) {
    auto path = name;
    path += ".xml";
    return path;
}

fs::path gf_txtFileNameOf(const fs::path& name) {
    auto path = name;
    path += ".txt";
    return path;
}

bool gf_isSafeReference(std::string_view reference) {
    if (reference.empty()) return false;
    if (std::any_of(reference.begin(), reference.end(),
                    [](char c) { return lf_isControl(static_cast<unsigned char>(c)); }))
        return false;
    if (reference.front() == '/' || reference.front() == '\\') return false;
    // A drive letter ("C:") or any other colon that Windows reads as a stream or device.
    if (reference.find(':') != std::string_view::npos) return false;
    std::size_t begin = 0;
    while (begin <= reference.size()) {
        const std::size_t end = reference.find_first_of("/\\", begin);
        const std::string_view part =
            reference.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        if (part == "." || part == "..") return false;
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    return true;
}

bool gf_readPointerFile(const fs::path& path, std::string& reference) {
    reference.clear();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::vector<std::string> lines;
    if (!gf_readLinesByCharset(gf_detectCharset(path), path, lines) || lines.empty()) return false;
    std::string first = lines.front();
    while (!first.empty() && std::isspace(static_cast<unsigned char>(first.back())))
        first.pop_back();
    if (first.size() < 4) return false;
    std::string extension = first.substr(first.size() - 4);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".xml" || !gf_isSafeReference(first)) return false;
    reference = std::move(first);
    return true;
}

bool gf_hasParkingSource(const std::string& code) {
    if (lf_isSafeFileName(code)) {
        std::error_code ec;
        for (const char* folder : {"my_thirdparty", "my_simaddon"}) {
            if (fs::exists(gf_xmlFileNameOf(airportsFolder / folder / code), ec)) return true;
            if (fs::exists(gf_txtFileNameOf(airportsFolder / folder / code), ec)) return true;
        }
    }
    const Airport* airport = gf_findAirport(code);
    return airport && airport->stands >= 1;
}

std::string gf_apfRefOf(const std::string& code) {
    if (lf_isSafeFileName(code)) {
        std::error_code ec;
        for (const char* folder : {"my_thirdparty", "my_simaddon"}) {
            std::string reference;
            if (gf_readPointerFile(gf_txtFileNameOf(airportsFolder / folder / code), reference))
                return reference;
            const fs::path file = gf_xmlFileNameOf(airportsFolder / folder / code);
            if (fs::exists(file, ec)) return lf_pathText(file);
        }
    }
    const Airport* airport = gf_findAirport(code);
    if (airport && airport->stands >= 1) return "archive/stock/" + code + ".xml";
    return {};
}

std::string gf_downloadArchivedApf(const std::string& reference, const fs::path& target) {
    const bool msfsFolder = SIM_CHOICE.value() == "MSFS 2020" ||
                            reference.find("simaddon") != std::string::npos ||
                            reference.find("stock") != std::string::npos;
    const std::string serverPath =
        std::string(msfsFolder ? "downloads/MSFS/" : "downloads/MSFS2024/") + reference;
    const auto& fetch = gf_parkingHooks().fetchArchivedFile;
    if (target.has_parent_path()) {
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
    }
    if (gf_isSafeReference(reference) && fetch && fetch(serverPath, target)) return {};
    gf_removeIfExists(target);
    std::string text = fmt::format("failed to download: '{}'", serverPath);
    gf_log(text);
    return text;
}

std::string gf_publisherFolderName(std::string_view publisher) {
    std::string name;
    name.reserve(publisher.size());
    // The characters Windows refuses in a folder name become spaces, on every platform, so that one
    // publisher has one folder everywhere.
    constexpr std::string_view refused = "/\\<>:\"|?*";
    for (char c : publisher) {
        if (lf_isControl(static_cast<unsigned char>(c))) continue;
        name += refused.find(c) != std::string_view::npos ? ' ' : c;
    }
    name = gf_trim(name);
    if (name.size() > 100) {
        // Cut at a character boundary of the UTF-8 text.
        std::size_t cut = 100;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // Windows drops a name's trailing dots and spaces: dropped here as well (which leaves nothing of
    // "." and "..").
    while (!name.empty() && (name.back() == '.' || name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    // Windows' device names (CON, NUL, COM1, ...), whatever their case and extension, name no folder
    // there: a "_" after the device part makes them ordinary names, on every platform alike.
    const std::size_t dot = name.find('.');
    std::size_t stemEnd = dot == std::string::npos ? name.size() : dot;
    while (stemEnd > 0 && name[stemEnd - 1] == ' ')
        --stemEnd;
    std::string stem = name.substr(0, stemEnd);
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto numbered = [&stem](std::string_view prefix) {
        return stem.size() == 4 && stem.starts_with(prefix) && stem[3] >= '1' && stem[3] <= '9';
    };
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
        stem == "CONOUT$" || numbered("COM") || numbered("LPT"))
        name.insert(stemEnd, "_");
    return name;
}

fs::path gf_learnedPathOf(std::string_view code, std::string_view publisher) {
    if (!lf_isSafeFileName(code)) return {};
    const fs::path learned = airportsFolder / "learned";
    const fs::path file = gf_xmlFileNameOf(fs::path(std::string(code)));
    if (publisher == "stock") return learned / "stock" / file;
    if (publisher == "simaddon") return learned / "simaddon" / file;
    const std::string folder = gf_publisherFolderName(publisher);
    if (folder.empty()) return learned / "thirdparty" / file;
    return learned / "thirdparty" / utf8_to_path(folder) / file;
}

bool gf_isExcludedMaker(std::string_view name) {
    return name.size() == excludedMakerName.size() &&
           std::equal(name.begin(), name.end(), excludedMakerName.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool gf_apfHasPublisher(const fs::path& path) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
        gf_logError(fmt::format("'{}' not found", lf_pathText(path)));
        return false;
    }
    if (!gf_readStringParameter(doc, "publisher").value_or("").empty()) return true;
    for (const char* key : {"manufacturer", "creator"}) {
        const auto maker = gf_readStringParameter(doc, key);
        if (maker && maker->size() >= 4 && !gf_isExcludedMaker(*maker)) return true;
    }
    return false;
}

// ---- The read of the park airport -------------------------------------------------------------------

namespace {

// One read at a time: an archived file is fetched into the one copy.
std::mutex readMutex;

void lf_append(std::vector<LogLine>& lines, std::vector<LogLine> more) {
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// A learned file is a few megabytes at most; anything far larger is no learned file.
constexpr std::uintmax_t learnedFileLimit = 256ull << 20;

// Reads the learned file into the document; empty on success, else why not: the system's reason when
// the file could not be read (no rights, a link loop, a folder), else the XML parser's.
std::string lf_loadLearned(const fs::path& path, pugi::xml_document& doc) {
    std::string bytes;
    std::error_code error;
    const os::FileRead outcome = os::readRegularFile(path, learnedFileLimit, bytes, &error);
    // A folder is named as one on every system (Windows refuses to open it for reading).
    std::error_code ignored;
    if (outcome != os::FileRead::read && fs::is_directory(path, ignored))
        return std::make_error_code(std::errc::is_a_directory).message();
    switch (outcome) {
    case os::FileRead::read:
        break;
    case os::FileRead::missing:
        return fs::is_symlink(path, ignored)
                   ? "a link to a file that is not there"
                   : std::make_error_code(std::errc::no_such_file_or_directory).message();
    case os::FileRead::notRegular:
        return "not a regular file";
    case os::FileRead::tooLarge:
        return fmt::format("larger than {} bytes", learnedFileLimit);
    case os::FileRead::failed:
        return error ? error.message() : std::string("could not be read");
    }
    const pugi::xml_parse_result result = doc.load_buffer(bytes.data(), bytes.size());
    return result ? std::string() : std::string(result.description());
}

// The learned file beside the airport file, read and merged into its stands.
void lf_readLearnedInto(ParkAirportRead& read) {
    const fs::path& path = read.learnedPath;
    const std::string pathText = lf_pathText(path);
    LogCapture capture;
    pugi::xml_document doc;
    if (const std::string failure = lf_loadLearned(path, doc); !failure.empty()) {
        // Not read whole (no rights, a link loop, cut short): like a refused header, the file is left as
        // it is and nothing is written over it at leaving.
        read.merged.refused = true;
        // Only a file that is there can be copied: a link that leads nowhere (a drive not mounted yet)
        // leaves no copy, whatever the copy's own answer for a missing file says.
        std::error_code ec;
        const bool copied = fs::exists(path, ec) && gf_save1GenerationOf(path);
        gf_logError(
            fmt::format("{} found, but could not be loaded, {}: {}; refused to load, the file is left "
                        "as it is",
                        pathText, copied ? "saved as *.0.xml" : "no copy saved", failure));
        lf_append(read.learnedLines, capture.take());
        return;
    }
    gf_logAndFlush(fmt::format("Read from learned airport file: '{}'", pathText));
    if (!gf_readMetaData(doc)) {
        // A learned file that is there but cannot be read as a whole is never written over: what the
        // user's file holds would be lost.
        read.merged.refused = true;
        gf_logError(fmt::format("{}: refused to load: {}, the file is left as it is", pathText,
                                gf_parkingHeaderRefusal(doc)));
        lf_append(read.learnedLines, capture.take());
        return;
    }
    LearnedFile learned = gf_readLearnedFile(doc);
    lf_append(read.learnedLines, capture.take());
    lf_append(read.learnedLines, std::move(learned.lines));
    learned.lines.clear();
    read.learned = ParkAirportRead::LearnedHeader{learned.airport_name, learned.settings};
    read.merged = gf_mergeLearnedFile(std::move(read.merged.stands), std::move(learned), pathText);
}

ParkAirportRead lf_readParkAirport(ParkAirportRead read) {
    const std::string& reference = read.reference;
    if (reference.empty()) {
        read.failure = fmt::format("{}: xml is empty", readTag);
        return read;
    }
    if (read.code.empty()) {
        read.failure = fmt::format("{}: no park airport set", readTag);
        return read;
    }
    const bool local = lf_startsWithAirports(reference);
    if (!gf_isSafeReference(reference)) {
        read.failure = fmt::format("{}: refused reference '{}'", readTag, reference);
        return read;
    }
    LogCapture capture;
    if (!local) {
        read.failure = gf_downloadArchivedApf(reference, parkAirportCopy);
        read.lines = capture.take();
        if (!read.failure.empty()) return read;
    }
    read.fileReached = true;
    const fs::path file = local ? lf_localPath(reference) : parkAirportCopy;
    auto loaded = gf_loadParkAirportFile(file);
    if (!loaded) {
        read.failure = fmt::format("{}: could not load file: {}", reference, lf_pathText(file));
        return read;
    }
    read.file = std::move(*loaded);
    if (!read.file.headerRefusal.empty()) {
        read.failure = fmt::format("{}: refused to load: {}", reference, read.file.headerRefusal);
        return read;
    }
    lf_append(read.lines, std::move(read.file.lines));
    read.file.lines.clear();
    read.merged.stands = std::move(read.file.stands.stands);
    read.file.stands.stands.clear();
    if (read.file.errorNumber() != 0) return read;
    // A file without its factors is scored from its own stands, never with the previous airport's.
    const ParkingFileStands& fileStands = read.file.stands;
    read.qualityFactors = read.file.qualityFactors
                              ? *read.file.qualityFactors
                              : gf_qualityFactorsOfSums(fileStands.realScores, fileStands.softScores,
                                                        read.merged.stands.size(), fileStands.anyEntry);

    read.learnedPath = gf_learnedPathOf(read.code, read.file.publisher);
    if (!read.learnedPath.empty()) {
        gf_removeStaleTemporaryFiles(read.learnedPath);
        std::error_code ec;
        // Anything there counts, a link that leads nowhere readable included: it is the user's.
        read.learnedExists = fs::exists(fs::symlink_status(read.learnedPath, ec));
    }
    read.learnedLines = capture.take();
    if (read.learnedExists) {
        lf_readLearnedInto(read);
        read.qualityFactors = gf_qualityFactorsOf(read.merged.stands);
    }
    std::uint32_t sid = 0;
    for (auto& stand : read.merged.stands)
        stand.sid = ++sid;
    gf_setNeighbours(read.merged.stands);
    return read;
}

} // namespace

ParkAirportRead gf_readParkAirport(const std::string& code, const std::string& reference) {
    std::lock_guard lock(readMutex);
    ParkAirportRead read;
    read.code = code;
    read.reference = reference;
    try {
        return lf_readParkAirport(std::move(read));
    } catch (const std::exception& e) {
        ParkAirportRead failed;
        failed.code = code;
        failed.reference = reference;
        failed.failure = fmt::format("{}: {}", readTag, e.what());
        return failed;
    }
}
