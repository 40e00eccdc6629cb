#include "liveries/livery_files.h"

#include "liveries/cfg_lines.h"

#include "core/log.h"
#include "core/path_text.h"
#include "core/strings.h"
#include "core/textfile.h"
#include "platform/os/read_file.h"

#include "refdata/dbase.h"
#include "refdata/type_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>

namespace fs = std::filesystem;

void ScanReports::append(ScanReports&& other) {
    const auto move = [](std::vector<std::string>& to, std::vector<std::string>& from) {
        if (to.empty()) {
            to = std::move(from);
            return;
        }
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    move(fixLines, other.fixLines);
    move(invalidCfgFiles, other.invalidCfgFiles);
    move(incompleteSections, other.incompleteSections);
    move(invalidAirlineLines, other.invalidAirlineLines);
    move(invalidAircraftLines, other.invalidAircraftLines);
    move(noFltsimFiles, other.noFltsimFiles);
}

void ScanReports::clear() {
    *this = ScanReports{};
}

const TextMap<std::string>& gf_baseContainerTypes() {
    static const TextMap<std::string> types{
        {"Asobo_FlightDesignCT", "FDCT"},
        {"Asobo_Longitude", "C700"},
        {"Asobo_VL3", "VL3"},
        {"Asobo_Savage_Cub", "SAVG"},
        {"Asobo_Savage_ShockUltra", "SAVG"},
        {"Asobo_XCub", "CC19"},
        {"Asobo_Pitts", "PTS2"},
        {"Asobo_SR22", "SR22"},
        {"Asobo_Icon", "A5"},
        {"Asobo_TBM930", "TBM9"},
        {"Asobo_KingAir350", "B350"},
        {"Asobo_E330", "E300"},
        {"Asobo_DV20", "DV20"},
        {"Asobo_DR400", "DR40"},
        {"Asobo_DA62", "DA62"},
        {"Asobo_DA40_TDI", "DA40"},
        {"Asobo_DA40_NG", "DA40"},
        {"Asobo_Cap10C", "CP10"},
        {"Asobo_CJ4", "C25C"},
        {"Asobo_C152", "C152"},
        {"Asobo_C152_Aerobat", "C152"},
        {"Asobo_C172sp_AS1000", "C172"},
        {"Asobo_C172sp_classic", "C172"},
        {"Asobo_Bonanza_G36", "BE36"},
        {"Asobo_Baron_G58", "B58T"},
        {"Asobo_B747_8i", "B748"},
        {"Asobo_B787_10", "B78X"},
        {"Asobo_208B_GRAND_CARAVAN_EX", "C208"},
        {"Asobo_A320_NEO", "A20N"},
        {"FlyByWire_A320_NEO", "A20N"},
    };
    return types;
}

std::string lf_pathToUtf8(const fs::path& path) {
    return path.empty() ? std::string() : path_to_utf8(path);
}

namespace {

constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";

bool lf_contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

void lf_addInvalidAirline(ScanReports& reports, std::string_view code, std::string_view fileText,
                          std::string_view header) {
    reports.invalidAirlineLines.push_back(fmt::format("{:12} in {} {}", code, fileText, header));
}

void lf_addInvalidAircraftCode(ScanReports& reports, std::string_view type, const fs::path& file) {
    reports.invalidAircraftLines.push_back(fmt::format("{:16} in {}", type, lf_pathToUtf8(file)));
}

// A known type stays; a wrong type with a fix becomes the fixed type (reported); any other is
// reported and gives no model.
std::string lf_checkType(const std::string& type, const fs::path& path, ScanReports& reports) {
    if (gf_isKnownAcType(type)) return type;
    if (const auto fix = dbase.fixes.find(type); fix != dbase.fixes.end()) {
        reports.fixLines.push_back(
            fmt::format("Model fix: {} found in {} changed into {}", type, lf_pathToUtf8(path), fix->second));
        return fix->second;
    }
    lf_addInvalidAircraftCode(reports, type, path);
    return {};
}

using LineSpan = std::span<const std::string_view>;

LineSpan lf_withoutTrailingComments(LineSpan section) {
    while (!section.empty() && (section.back().empty() || section.back().starts_with("//")))
        section = section.first(section.size() - 1);
    return section;
}

// The text without the blanks gf_trim removes, copied once: a text that starts and ends with an ASCII
// character outside the blank set (most values) has none.
constexpr bool lf_inBlankSet(char c) {
    for (const char blank : gf_blankSet)
        if (c == blank) return true;
    return false;
}

std::string lf_trimmed(std::string_view text) {
    const auto plainEdge = [](char c) { return static_cast<unsigned char>(c) < 0x80 && !lf_inBlankSet(c); };
    if (!text.empty() && plainEdge(text.front()) && plainEdge(text.back())) return std::string(text);
    return gf_trim(text);
}

// A file that may be read: an existing regular file (also through a symlink) of at most 16 MiB.
// Missing: false without a report; anything else unreadable: false and one report line.
bool lf_readableFile(const fs::path& path, ScanReports& reports) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) {
        reports.invalidCfgFiles.push_back(
            fmt::format("{} cannot be read: {}", lf_pathToUtf8(path), ec.message()));
        return false;
    }
    if (!fs::is_regular_file(status)) {
        reports.invalidCfgFiles.push_back(
            fmt::format("{} is not a regular file, not read", lf_pathToUtf8(path)));
        return false;
    }
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > gf_maxAircraftCfgBytes) {
        reports.invalidCfgFiles.push_back(fmt::format("{} is larger than {} MiB, not read",
                                                      lf_pathToUtf8(path), gf_maxAircraftCfgBytes >> 20));
        return false;
    }
    return true;
}

// Detects the encoding and reads the lines; false (logged) when that fails.
bool lf_readCfgLines(const fs::path& path, std::vector<std::string>& lines, bool noEncodingIsError) {
    const Charset charset = gf_detectCharset(path);
    if (charset == Charset::none_found) {
        const std::string line = fmt::format("! No text encoding detected for {}", lf_pathToUtf8(path));
        if (noEncodingIsError)
            gf_logError(line);
        else
            gf_log(line);
        return false;
    }
    // Room for the lines of a large file (4096), but never more than the file can hold (a line takes at
    // least one byte): most files are small, and the scan reads thousands of them.
    std::error_code sizeError;
    const std::uintmax_t bytes = fs::file_size(path, sizeError);
    lines.reserve(sizeError ? 4096 : static_cast<std::size_t>(std::min<std::uintmax_t>(4096, bytes + 1)));
    if (!gf_readLinesByCharset(charset, path, lines)) {
        gf_log(fmt::format("! Failed reading {}", lf_pathToUtf8(path)));
        return false;
    }
    return true;
}

// A line that holds a '[': its index, where its first '[' is, and, once the headers are marked, the
// number lf_fltsimNumberOf gives for it (empty: no [fltsim.N] header).
struct BracketLine {
    std::size_t index = 0;
    std::size_t at = 0;
    std::string_view number;
    bool header() const { return !number.empty(); }
};
using BracketLines = std::vector<BracketLine>;

// The lines of one file as views: into its bytes, into the lines converted to UTF-8 where they were
// not, or (a file read the slow way) into lines of their own; and its lines that hold a '['.
struct CfgText {
    std::string bytes;
    std::vector<std::string> ownLines;
    std::deque<std::string> converted;
    std::vector<std::string_view> lines;
    BracketLines brackets;
};

// The lines holding a '[' among lines already cut.
BracketLines lf_bracketLinesOf(const std::vector<std::string_view>& lines) {
    BracketLines brackets;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (const std::size_t at = lines[i].find('['); at != std::string_view::npos)
            brackets.push_back(BracketLine{i, at, {}});
    return brackets;
}

// Cuts the text into lines as gf_splitLines does (a leading UTF-8 mark skipped, one trailing '\r'
// per line removed, no empty line after a final '\n') and notes the lines that hold a '['. True when the
// text after the mark is all ASCII.
bool lf_cutLines(std::string_view text, std::vector<std::string_view>& lines, BracketLines& brackets) {
    if (text.starts_with(utf8Mark)) text.remove_prefix(utf8Mark.size());
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t at = line.find('['); at != std::string_view::npos)
            brackets.push_back(BracketLine{lines.size(), at, {}});
        lines.push_back(line);
    }
    return ascii;
}

// Reads the file whole with one open and decodes it (UTF-16 files, and files that the quick read could
// not open, take the readers by path). False, with its report or log line, when the file gives no
// lines: as lf_readableFile and lf_readCfgLines.
bool lf_loadCfgText(const fs::path& path, CfgText& text, ScanReports& reports, bool noEncodingIsError) {
    const auto readByPath = [&] {
        if (!lf_readableFile(path, reports) || !lf_readCfgLines(path, text.ownLines, noEncodingIsError))
            return false;
        text.lines.assign(text.ownLines.begin(), text.ownLines.end());
        text.brackets = lf_bracketLinesOf(text.lines);
        return true;
    };
    std::error_code readError;
    switch (os::readRegularFile(path, gf_maxAircraftCfgBytes, text.bytes, &readError)) {
    case os::FileRead::read:
        break;
    case os::FileRead::missing:
        return false;
    case os::FileRead::notRegular:
        reports.invalidCfgFiles.push_back(
            fmt::format("{} is not a regular file, not read", lf_pathToUtf8(path)));
        return false;
    case os::FileRead::tooLarge:
        reports.invalidCfgFiles.push_back(fmt::format("{} is larger than {} MiB, not read",
                                                      lf_pathToUtf8(path), gf_maxAircraftCfgBytes >> 20));
        return false;
    case os::FileRead::failed:
        // The readers by path open the file their own way; a file that they cannot open either is
        // reported with the system's reason (no rights, ...), never as a file without a text encoding.
        if (readError && gf_detectCharset(path) == Charset::none_found) {
            const std::string pathText = lf_pathToUtf8(path);
            reports.invalidCfgFiles.push_back(
                fmt::format("{} cannot be read: {}", pathText, readError.message()));
            const std::string line = fmt::format("! Cannot read {}: {}", pathText, readError.message());
            if (noEncodingIsError)
                gf_logError(line);
            else
                gf_log(line);
            return false;
        }
        return readByPath();
    }
    const Charset charset = gf_detectCharsetOf(text.bytes);
    if (charset == Charset::Unicode || charset == Charset::Unicode_big_endian) return readByPath();
    // Room for the lines of most files at once (their lines are rarely shorter than 16 bytes).
    text.lines.reserve(text.bytes.size() / 16 + 8);
    if (charset == Charset::ANSI) {
        // Windows-1252 maps line feeds, carriage returns and '[' to themselves and no other byte to
        // them: the whole text converted has the lines of the bytes, each converted.
        text.bytes = ansi_to_utf8(text.bytes);
        lf_cutLines(text.bytes, text.lines, text.brackets);
        return true;
    }
    const bool ascii = lf_cutLines(text.bytes, text.lines, text.brackets);
    if (charset == Charset::UTF8_with_BOM && !text.lines.empty() &&
        text.lines.front().starts_with(utf8Mark)) {
        text.lines.front().remove_prefix(utf8Mark.size());
        if (!text.brackets.empty() && text.brackets.front().index == 0)
            text.brackets.front().at -= utf8Mark.size();
    }
    // The charset was judged on the first 4096 bytes only: a line further on that is not UTF-8 is read
    // as Windows-1252. Plain ASCII (most files) is UTF-8 throughout.
    if (ascii) return true;
    bool convertedAny = false;
    for (std::string_view& line : text.lines) {
        if (gf_isValidUtf8(line)) continue;
        line = text.converted.emplace_back(ansi_to_utf8(line));
        convertedAny = true;
    }
    // A converted line keeps its '[' but not their places.
    if (convertedAny)
        for (BracketLine& bracket : text.brackets)
            bracket.at = text.lines[bracket.index].find('[');
    return true;
}

// The model folder's name of an IVAO file: the path must end in
// <package>/SimObjects/Airplanes/IVAO_<word>/aircraft.cfg with package IVAO_MTL or ivao_x-csl (any case,
// either separator) and something before the package folder.
std::optional<std::string> lf_ivaoModelFolder(const fs::path& path) {
    const std::string text = path.string();
    if (text.find_first_of("\n\r") != std::string::npos) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            parts.emplace_back(std::string_view(text).substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() < 6) return std::nullopt;
    const std::size_t n = parts.size();
    const auto is = [](std::string_view part, std::string_view lowerWord) {
        if (part.size() != lowerWord.size()) return false;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c =
                (part[i] >= 'A' && part[i] <= 'Z') ? static_cast<char>(part[i] - 'A' + 'a') : part[i];
            // The file name's dot stands for any character.
            if (lowerWord[i] != '?' && c != lowerWord[i]) return false;
        }
        return true;
    };
    if (!is(parts[n - 1], "aircraft?cfg") || !is(parts[n - 3], "airplanes") ||
        !is(parts[n - 4], "simobjects") || !(is(parts[n - 5], "ivao_mtl") || is(parts[n - 5], "ivao_x-csl")))
        return std::nullopt;
    // Something before the package folder's separator.
    std::size_t before = 0;
    for (std::size_t i = 0; i + 5 < n; ++i)
        before += parts[i].size() + 1;
    if (before < 2) return std::nullopt;
    const std::string_view model = parts[n - 2];
    if (model.size() < 6 || !is(model.substr(0, 5), "ivao_")) return std::nullopt;
    for (const char c : model.substr(5))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return std::nullopt;
    return std::string(model.substr(5));
}

bool lf_isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The airline code that follows the model (and "W" for the variant folders) at the start of an IVAO
// title, as written; empty when the title does not have that shape.
std::string lf_ivaoAirlineOfTitle(std::string_view title, std::string_view model, bool variant) {
    std::string prefix(model);
    if (variant) prefix += 'W';
    if (title.size() < prefix.size()) return {};
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(title[i]) != lower(prefix[i])) return {};
    }
    std::size_t at = prefix.size();
    while (at < title.size() && (title[at] == ' ' || title[at] == '\t' || title[at] == '\n' ||
                                 title[at] == '\v' || title[at] == '\f' || title[at] == '\r'))
        ++at;
    if (title.size() - at < 3) return {};
    for (std::size_t i = at; i < at + 3; ++i)
        if (!lf_isWordChar(title[i])) return {};
    if (title.substr(at + 3).find_first_of("\n\r") != std::string_view::npos) return {};
    return std::string(title.substr(at, 3));
}

// gf_normalizeCommaList, which changes only a text that holds a blank-set character or a non-ASCII
// byte: most values hold neither, and one look at them tells.
void lf_normalizeCommaList(std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || lf_inBlankSet(c)) {
            gf_normalizeCommaList(text);
            return;
        }
    }
}

} // namespace

bool lf_validAtcId(std::string_view value, std::string& out) {
    if (value.empty()) return false;
    if (value.find(',') == std::string_view::npos) {
        // One piece (most values).
        std::string piece = lf_trimmed(value);
        if (piece.empty() || piece.size() > 12 || lf_contains(piece, "*")) return false;
        out = std::move(piece);
        return true;
    }
    const std::vector<std::string> pieces = gf_splitAndTrim(value, ',');
    if (pieces.empty()) return false;
    for (const std::string& piece : pieces)
        if (piece.empty() || piece.size() > 12 || lf_contains(piece, "*")) return false;
    if (pieces.size() == 1)
        out = pieces.front();
    else
        out.clear();
    return true;
}

std::string lf_typeOfBaseContainer(std::string_view line) {
    const auto value = lf_baseContainerValueOf(line);
    if (!value || value->size() < 4) return {};
    const auto& types = gf_baseContainerTypes();
    const auto found = types.find(value->substr(3));
    if (found == types.end()) return {};
    return gf_upperAscii(found->second);
}

namespace {

using LineViews = std::vector<std::string_view>;

LineViews lf_viewsOf(const std::vector<std::string>& lines) {
    return LineViews(lines.begin(), lines.end());
}

// The texts of a file's paths, made once for all its sections.
struct FilePaths {
    FilePaths(const fs::path& file, const fs::path& folder)
        : file(file), folder(folder), folderText(lf_pathToUtf8(folder)) {}
    const fs::path& file;
    const fs::path& folder;
    std::string folderText;

    // The file's path as UTF-8 text: the path's own text where paths are narrow, else made once.
    const std::string& fileText() const {
        if (fileText_.empty()) return path_utf8_text(file, fileText_); // fills it only where paths are wide
        return fileText_;
    }

private:
    mutable std::string fileText_;
};

// The type of the first base_container line that names a known folder; empty when there is none.
std::string lf_baseContainerTypeOf(const LineViews& lines) {
    for (const std::string_view line : lines) {
        std::string type = lf_typeOfBaseContainer(line);
        if (!type.empty()) return type;
    }
    return {};
}

std::string lf_modelFromBaseContainer(const fs::path& path, const LineViews& lines, ScanReports& reports) {
    if (const std::string type = lf_baseContainerTypeOf(lines); !type.empty())
        return lf_checkType(type, path, reports);
    const std::string text = lf_pathToUtf8(path);
    if (lf_contains(text, "pmdg-aircraft-7") || lf_contains(text, "fnx-aircraft-3")) return {};
    reports.invalidCfgFiles.push_back("Line icao_type_designator= is missing in [General] section of " +
                                      text);
    return {};
}

std::string lf_modelOf(const fs::path& path, const LineViews& lines, ScanReports& reports) {
    for (const std::string_view line : lines) {
        const std::string type = lf_icaoTypeDesignatorOf(line);
        if (!type.empty()) return lf_checkType(type, path, reports);
    }
    return lf_modelFromBaseContainer(path, lines, reports);
}

} // namespace

std::string lf_modelOfFile(const fs::path& path, const std::vector<std::string>& lines,
                           ScanReports& reports) {
    return lf_modelOf(path, lf_viewsOf(lines), reports);
}

std::string lf_ivaoModelOfPath(const fs::path& path, ScanReports& reports) {
    const auto folder = lf_ivaoModelFolder(path);
    if (!folder) {
        lf_addInvalidAircraftCode(reports, "  ", path);
        return {};
    }
    return lf_checkType(folder->substr(0, 4), path, reports);
}

namespace {

// Marks the [fltsim.N] headers among the lines holding a '[' (no other line can be one).
void lf_markHeaders(const LineViews& lines, BracketLines& brackets) {
    for (BracketLine& bracket : brackets)
        bracket.number = lf_fltsimNumberOf(lines[bracket.index]);
}

// Needs the headers marked.
bool lf_checkNumbers(const LineViews& lines, const BracketLines& brackets, const fs::path& path,
                     ScanReports& reports) {
    bool anyHeader = false;
    bool outOfRange = false;
    for (const BracketLine& bracket : brackets) {
        if (!bracket.header()) continue;
        const std::string_view line = lines[bracket.index];
        const std::string_view number = bracket.number;
        anyHeader = true;
        std::int32_t value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc{} || end != number.data() + number.size()) {
            gf_logError(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        if (static_cast<std::uint32_t>(value) > 10000u) outOfRange = true;
    }
    if (!anyHeader) {
        reports.noFltsimFiles.push_back(lf_pathToUtf8(path));
        return true;
    }
    if (outOfRange) {
        reports.invalidCfgFiles.push_back(fmt::format(
            "{} contains a [fltsim.x] section with a number < 0 or > {}", lf_pathToUtf8(path), 10000));
        return false;
    }
    return true;
}

// The keys of a section, as its lines give them. `usable` is false once a key has ruled the section
// out (a second key of a kind, a model or airline that gives no liveries); the reports say why.
struct SectionKeys {
    std::string title;
    std::string airline;
    std::string parking;
    std::string registration;
    std::string texture;
    bool usable = true;
};

// Reads a section's keys. Both kinds of file give the title, the parking types and the registration.
// An ordinary file gives the airline in icao_airline and may follow an atc_id with a remark after ';';
// an IVAO file's airline is in the title (no icao_airline is read), its texture key names the texture
// folder, and spaces taken from around its title are logged.
SectionKeys lf_sectionKeys(FileScan& out, LineSpan section, const FilePaths& paths, bool ivao) {
    const std::string_view header = section.front();
    const std::string& folderText = paths.folderText;
    std::vector<std::string>& incomplete = out.reports.incompleteSections;

    SectionKeys keys;
    // A second key of a kind: reported, and the section is not used.
    const auto secondKey = [&](std::string_view key) {
        incomplete.push_back(fmt::format("{} {} has more than one {} key", folderText, header, key));
        keys.usable = false;
    };
    std::string value;
    for (const std::string_view line : section) {
        if (lf_getTitle(line, value)) {
            if (!keys.title.empty()) {
                secondKey("title");
                break;
            }
            keys.title = lf_trimmed(value);
            if (ivao) {
                if (keys.title != value)
                    gf_log(fmt::format("removed spaces around title '{}' --> '{}'", value, keys.title));
            } else if (lf_contains(keys.title, "FenixA320") || lf_contains(keys.title, "PMDG 737")) {
                keys.usable = false;
                break;
            }
            continue;
        }
        if (!ivao) {
            if (keys.airline.empty()) {
                if (lf_getIcaoAirline(line, value)) {
                    lf_normalizeCommaList(value);
                    if (value.size() == 4 && (value[3] == 'X' || value[3] == 'C')) value.resize(3);
                    if (gf_isIcaoAirline(value)) {
                        keys.airline = value;
                    } else if (value == "RFO") {
                        keys.usable = false;
                        break;
                    } else {
                        lf_addInvalidAirline(out.reports, value, paths.fileText(), header);
                    }
                    continue;
                }
            } else if (lf_contains(line, "icao_airline")) {
                secondKey("icao_airline");
                break;
            }
        }
        if (keys.parking.empty()) {
            if (lf_getAtcParkingTypes(line, value)) {
                lf_normalizeCommaList(value);
                keys.parking = gf_upperAscii(value);
                continue;
            }
        } else if (lf_hasAtcParkingTypesKey(line)) {
            secondKey("atc_parking_types");
            break;
        }
        if (keys.registration.empty()) {
            if (lf_getAtcId(line, value)) {
                if (const std::size_t remark = value.find(';'); !ivao && remark != std::string::npos)
                    value.erase(remark);
                std::string valid;
                if (lf_validAtcId(value, valid))
                    keys.registration = std::move(valid);
                else
                    incomplete.push_back(
                        fmt::format("invalid atc_id={} in{} {}", value, ivao ? "" : ":", keys.title));
                continue;
            }
        } else if (lf_hasAtcIdKey(line)) {
            incomplete.push_back(fmt::format("{}, {}, has more than one atc_id key", folderText, header));
            keys.usable = false;
            break;
        }
        if (ivao && keys.texture.empty() && lf_getTexture(line, value)) keys.texture = value;
    }
    return keys;
}

// An ordinary file's section: the airline missing is reported even when the section is not used. A
// title ending in "-STUB" gives the generic airline; a section without an airline takes the
// registration's airline from the database, else it is private (a heavy type needs a known
// registration). False when the section gives no livery.
bool lf_settleOrdinarySection(const ScanContext& context, FileScan& out, SectionKeys& keys,
                              std::string_view header, const std::string& model, const FilePaths& paths) {
    const std::string& folderText = paths.folderText;
    std::vector<std::string>& incomplete = out.reports.incompleteSections;
    if (keys.airline.empty())
        incomplete.push_back(
            fmt::format("{} {} icao_airline is missing, or it has invalid info ", paths.fileText(), header));
    if (!keys.usable) return false;
    if (keys.title.empty()) {
        incomplete.push_back(fmt::format("{} {} misses title", folderText, header));
        return false;
    }
    if (keys.title.size() >= 5 && keys.title.ends_with("-STUB")) keys.airline = gf_genericAirline;
    if (context.dontUseTitles.contains(keys.title)) return false;
    if (keys.airline == gf_genericAirline) keys.registration.clear();
    if (!keys.airline.empty()) return true;
    const bool heavy = gf_sizeCategoryOf(model) == SizeCategory::Heavy;
    if (!keys.registration.empty()) {
        const auto record = gf_findRegRecord(keys.registration);
        if (record && !record->airl.empty()) {
            keys.airline = record->airl;
        } else if (!record && heavy) {
            incomplete.push_back(
                fmt::format("'{}' '{}' has no airline and regcode not in dbase", folderText, header));
            return false;
        } else {
            keys.airline = gf_privateAirline;
        }
    } else {
        if (heavy) {
            incomplete.push_back(
                fmt::format("'{}' '{}' has no airline and no regcode info", folderText, header));
            return false;
        }
        keys.airline = gf_privateAirline;
        keys.registration = gf_findShortRegKeyIn(keys.title).value_or(std::string());
    }
    return true;
}

// An IVAO file's section: its texture folder must be there; the airline follows the model (and "W" in
// the variant folders) at the start of the title, else it is the registration's in the database. False
// when the section gives no livery.
bool lf_settleIvaoSection(const ScanContext& context, FileScan& out, SectionKeys& keys,
                          std::string_view header, const std::string& model, const FilePaths& paths) {
    static constexpr std::array<std::string_view, 5> variantFolders{
        "IVAO_B738WLfa", "IVAO_B739WLfa", "IVAO_A320wCFM", "IVAO_A320wIAE", "IVAO_A319fIAEw"};
    const std::string& folderText = paths.folderText;
    std::vector<std::string>& incomplete = out.reports.incompleteSections;
    if (!keys.usable) return false;

    const fs::path textureFolder = paths.folder / utf8_to_path("texture." + keys.texture);
    // A folder that cannot be looked at (a name too long for the file system, ...) is not there: one
    // section of one file never stops the scan.
    std::error_code folderError;
    if (!fs::is_directory(textureFolder, folderError)) {
        incomplete.push_back(fmt::format("{} {} does not exist", lf_pathToUtf8(textureFolder), header));
        return false;
    }
    if (keys.title.empty()) {
        incomplete.push_back(fmt::format("{} {} misses title", folderText, header));
        return false;
    }
    if (context.dontUseTitles.contains(keys.title)) return false;

    bool variant = false;
    for (const std::string_view name : variantFolders)
        variant = variant || lf_contains(folderText, name);
    keys.airline = lf_ivaoAirlineOfTitle(keys.title, model, variant);
    if (keys.airline.empty()) {
        if (keys.registration.empty()) {
            incomplete.push_back(fmt::format("{} {} misses airlinecode in title: {}, and no regcode",
                                             folderText, header, keys.title));
            return false;
        }
        const auto record = gf_findRegRecord(keys.registration);
        if (!record) {
            incomplete.push_back(fmt::format("{} {} misses airlinecode in title: {}, and regcode unknown {}",
                                             folderText, header, keys.title, keys.registration));
            return false;
        }
        keys.airline = record->airl;
        if (keys.airline.empty()) return false; // a database row without an airline names no airline either
    } else if (!gf_isIcaoAirline(keys.airline)) {
        lf_addInvalidAirline(out.reports, keys.airline, paths.fileText(), header);
        return false;
    }
    if (keys.airline == gf_genericAirline) keys.registration.clear();
    return true;
}

// One [fltsim.N] section of an ordinary or an IVAO file: its keys, then the kind's rules for the airline
// and the registration; a usable section adds one livery (a cargo one when its parking types name CARGO
// and no GATE; an IVAO livery never is).
void lf_processSection(const ScanContext& context, FileScan& out, std::int32_t priority, LineSpan section,
                       const std::string& model, const FilePaths& paths, bool ivao) {
    try {
        section = lf_withoutTrailingComments(section);
        if (section.empty()) return;
        const std::string_view header = section.front();
        SectionKeys keys = lf_sectionKeys(out, section, paths, ivao);
        if (!(ivao ? lf_settleIvaoSection(context, out, keys, header, model, paths)
                   : lf_settleOrdinarySection(context, out, keys, header, model, paths)))
            return;
        const bool cargo = !ivao && lf_contains(keys.parking, "CARGO") && !lf_contains(keys.parking, "GATE");
        out.liveries.push_back(
            LiveryCandidate{LiveryData{std::move(keys.airline), model, std::move(keys.title),
                                       std::move(keys.registration), priority, cargo},
                            std::string(header)});
    } catch (const std::exception& e) {
        // An IVAO file's exception is logged once, by its file's scan.
        if (!ivao)
            gf_log(fmt::format("Exception in lf_procesFltSimSection: {}, file: {}", e.what(),
                               lf_pathToUtf8(paths.file)));
        throw;
    }
}

// Cuts the lines into [fltsim.N] sections and processes each. Another kind of header closes a section:
// in an ordinary file a '[' among a line's first six characters, in an IVAO file one anywhere. A section
// runs from its header to the line before the next header or closing line: only the lines holding a
// '[' (headers marked) are looked at.
void lf_splitSections(const ScanContext& context, FileScan& out, std::int32_t priority,
                      const LineViews& lines, const BracketLines& brackets, const std::string& model,
                      FilePaths paths, bool ivao) {
    out.ivao = ivao;
    // Room for a livery from every section the file has: one for each line that starts with '['. (Room
    // for the headers alone is less, but that size lets the heap give back and take again its memory
    // file after file when the results are kept: 8 threads decoding took twice as long.)
    out.liveries.reserve(static_cast<std::size_t>(
        std::count_if(brackets.begin(), brackets.end(), [](const BracketLine& b) { return b.at == 0; })));
    const auto process = [&](std::size_t begin, std::size_t end) {
        const LineSpan section = LineSpan(lines).subspan(begin, end - begin);
        lf_processSection(context, out, priority, section, model, paths, ivao);
    };
    bool inSection = false;
    std::size_t start = 0;
    for (const BracketLine& bracket : brackets) {
        if (bracket.header()) {
            if (inSection) process(start, bracket.index);
            inSection = true;
            start = bracket.index;
        } else if (ivao || bracket.at < 6) {
            if (inSection) process(start, bracket.index);
            inSection = false;
        }
    }
    if (inSection) process(start, lines.size());
    out.folderText = std::move(paths.folderText);
}

// The lines of a caller's list as views, with the lines holding a '[' (headers marked).
struct LineList {
    explicit LineList(const std::vector<std::string>& texts)
        : lines(texts.begin(), texts.end()), brackets(lf_bracketLinesOf(lines)) {
        lf_markHeaders(lines, brackets);
    }
    LineViews lines;
    BracketLines brackets;
};

} // namespace

bool lf_checkFltsimNumbers(const std::vector<std::string>& lines, const fs::path& path,
                           ScanReports& reports) {
    const LineList list(lines);
    return lf_checkNumbers(list.lines, list.brackets, path, reports);
}

void lf_procesFltSimSection(const ScanContext& context, FileScan& out, std::int32_t priority,
                            std::vector<std::string> section, const std::string& model, const fs::path& file,
                            const fs::path& folder) {
    const LineViews views = lf_viewsOf(section);
    const FilePaths paths(file, folder);
    out.folderText = paths.folderText;
    lf_processSection(context, out, priority, views, model, paths, false);
}

void lf_procesIvaoFltSimSection(const ScanContext& context, FileScan& out, std::int32_t priority,
                                std::vector<std::string> section, const std::string& model,
                                const fs::path& file, const fs::path& folder) {
    const LineViews views = lf_viewsOf(section);
    const FilePaths paths(file, folder);
    out.folderText = paths.folderText;
    out.ivao = true;
    lf_processSection(context, out, priority, views, model, paths, true);
}

void lf_splitFltSimSections(const ScanContext& context, FileScan& out, std::int32_t priority,
                            const std::vector<std::string>& lines, const std::string& model,
                            const fs::path& file, const fs::path& folder) {
    const LineList list(lines);
    lf_splitSections(context, out, priority, list.lines, list.brackets, model, FilePaths(file, folder),
                     false);
}

void lf_splitIvaoFltSimSections(const ScanContext& context, FileScan& out, std::int32_t priority,
                                const std::vector<std::string>& lines, const std::string& model,
                                const fs::path& file, const fs::path& folder) {
    const LineList list(lines);
    lf_splitSections(context, out, priority, list.lines, list.brackets, model, FilePaths(file, folder), true);
}

std::string FileScan::duplicateLine(std::string_view header, std::string_view title) const {
    return ivao ? fmt::format("{} {} title already exists: {}", folderText, header, title)
                : fmt::format("{} {} title '{}' already exists", folderText, header, title);
}

FileScan lf_searchLiveriesinFile(const ScanContext& context, std::int32_t priority, const fs::path& path) {
    FileScan out;
    try {
        if (context.beforeParse) context.beforeParse(path);
        CfgText text;
        if (!lf_loadCfgText(path, text, out.reports, false)) return out;
        lf_markHeaders(text.lines, text.brackets);
        if (!lf_checkNumbers(text.lines, text.brackets, path, out.reports)) return out;
        const std::string model = lf_modelOf(path, text.lines, out.reports);
        if (model.empty()) return out;
        const fs::path folder = path.parent_path();
        lf_splitSections(context, out, priority, text.lines, text.brackets, model, FilePaths(path, folder),
                         false);
    } catch (const std::exception& e) {
        gf_log(fmt::format("! Exception in lf_searchLiveriesinFile {}: {}", lf_pathToUtf8(path), e.what()));
        throw;
    }
    return out;
}

FileScan lf_searchLiveriesinIVAOFile(const ScanContext& context, std::int32_t priority,
                                     const fs::path& path) {
    FileScan out;
    try {
        if (context.beforeParse) context.beforeParse(path);
        const std::string model = lf_ivaoModelOfPath(path, out.reports);
        if (model.empty()) return out;
        CfgText text;
        if (!lf_loadCfgText(path, text, out.reports, true)) return out;
        lf_markHeaders(text.lines, text.brackets);
        if (!lf_checkNumbers(text.lines, text.brackets, path, out.reports)) return out;
        const fs::path folder = path.parent_path();
        lf_splitSections(context, out, priority, text.lines, text.brackets, model, FilePaths(path, folder),
                         true);
    } catch (const std::exception& e) {
        gf_log(
            fmt::format("! Exception in lf_searchLiveriesinIVAOFile {}: {}", lf_pathToUtf8(path), e.what()));
        throw;
    } catch (...) {
        gf_log(fmt::format("! Unknown exception in lf_searchLiveriesinIVAOFile {}", lf_pathToUtf8(path)));
        throw;
    }
    return out;
}
