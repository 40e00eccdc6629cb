/*
 * Keeps the list of park airports: my_park_airports.txt (one "CODE" or "CODE,stand" per line) and
 * the files in my_thirdparty are read into parkAirport.parkAirports, and one airport's line can be
 * written back without disturbing the rest of the user's file. The first entry is copied into
 * firstEntry under firstEntryMutex so other threads can read its code and position. The link's
 * thread records a changed stand there and in the file. The worker copies that stand into the list
 * on its next gf_publishFirstParkAirport or gf_takeKeptUserStand, with keptStandWaiting as the
 * cheap signal. saveMutex lets only one thread rewrite the file at a time.
 */
#include "engine/static/park_airports.h"

#include "engine/base/engine_status.h"
#include "engine/base/stands.h"
#include "engine/stands/conflicts.h"
#include "engine/static/static_parking_state.h"
#include "simlink/sim_link.h"

#include "core/file_io.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/program_paths.h"
#include "core/strings.h"
#include "core/textfile.h"
#include "platform/os/folders.h"
#include "refdata/airports.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Used only in log and message texts; the file itself is found through myParkAirportsPath.
constexpr std::string_view parkAirportsFileName = "my_park_airports.txt";

// The copy of the first entry for other threads, and a stand the link kept for it.
struct FirstEntryCopy {
    std::string code;
    std::string stand;
    Lalo pos;
    // False when the list is empty: code and stand are then cleared but pos keeps its last value,
    // so readers must test this before pos.
    bool listed = false;
    std::string parkAirport; // the park airport's code when published
    bool standKept = false;  // the link changed the stand; the worker has not taken it yet
};
// Guards every field of firstEntry, written by the worker when publishing and by the link's thread
// in gf_keepUserStand.
std::mutex firstEntryMutex;
FirstEntryCopy firstEntry;
// Set together with standKept so gf_takeKeptUserStand can skip the lock when nothing waits. It may
// stay true after a publish already took the stand; the locked standKept test then does nothing.
std::atomic<bool> keptStandWaiting{false};
// The file is rewritten by the worker and by the link's thread: one save at a time.
std::mutex saveMutex;

// Only a count of exactly 1 drops the "s", so 0 gives "0 park airports".
std::string_view lf_plural(std::size_t count) {
    return count == 1 ? "" : "s";
}

// One line of my_park_airports.txt: "CODE" or "CODE,stand". A stand id that the plain form cannot hold
// (a comma, a quote, a control character, blanks at either end) is written in double quotes, with
// \" for a quote, \\ for a backslash and \xHH for a control character: "CODE,"B\"12"".
struct ParkLine {
    // empty only when there is no comma and the code trims to nothing. A line holding a comma is
    // always an entry or wrongSyntax, even when its code is empty.
    enum class Kind { empty, entry, wrongSyntax } kind = Kind::empty;
    std::string code;
    std::string stand;
};

bool lf_needsQuotes(std::string_view stand) {
    // An empty stand is never written after a comma, so it needs no quotes. Blanks at either end
    // must be quoted because the reader trims a plain stand.
    if (stand.empty()) return false;
    if (gf_trim(stand).size() != stand.size()) return true;
    return std::any_of(stand.begin(), stand.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == ',' || c == '"' || u < 0x20 || u == 0x7f;
    });
}

std::string lf_quoteStand(std::string_view stand) {
    // Example: B"12 becomes "B\"12", and a tab (0x09) inside an id becomes \x09, always two
    // lowercase hex digits.
    std::string text = "\"";
    for (const char c : stand) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (u < 0x20 || u == 0x7f) {
            text += fmt::format("\\x{:02x}", u);
        } else {
            text += c;
        }
    }
    return text + '"';
}

// The quoted form back to the id; empty when it is not one.
std::optional<std::string> lf_unquoteStand(std::string_view text) {
    // Any bare quote between the outer ones makes the text not a quoted id, so `"B"12"` fails.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string stand;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return std::nullopt;
        if (c != '\\') {
            stand += c;
            continue;
        }
        // A backslash must have a character after it that is not the closing quote: for `"ab\"`
        // (size 5) the backslash is at 3, 3 + 2 >= 5, so it fails.
        if (i + 2 >= text.size()) return std::nullopt;
        const char next = text[++i];
        if (next == '"' || next == '\\') {
            stand += next;
        } else if (next == 'x' && i + 3 < text.size()) {
            unsigned value = 0;
            const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
            if (error != std::errc{} || end != text.data() + i + 3) return std::nullopt;
            stand += static_cast<char>(value);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return stand;
}

// Splits a line the way the reader takes it.
ParkLine lf_parseParkLine(std::string_view line) {
    ParkLine parsed;
    // Only the first comma splits the line; the code is trimmed, so "  EGLL ,B12" gives code EGLL
    // and stand B12. "EGLL," is an entry with an empty stand.
    const auto comma = line.find(',');
    parsed.code = gf_trim(line.substr(0, comma));
    if (comma == std::string_view::npos) {
        parsed.kind = parsed.code.empty() ? ParkLine::Kind::empty : ParkLine::Kind::entry;
        return parsed;
    }
    parsed.kind = ParkLine::Kind::entry;
    const std::string rest = gf_trim(line.substr(comma + 1));
    // The rest is trimmed before unquoting, so blanks outside the quotes are ignored. Text after
    // the closing quote leaves a last character other than '"' and makes the line wrongSyntax.
    if (!rest.empty() && rest.front() == '"') {
        if (auto stand = lf_unquoteStand(rest))
            parsed.stand = std::move(*stand);
        else
            parsed.kind = ParkLine::Kind::wrongSyntax;
    } else if (rest.find(',') != std::string::npos) {
        parsed.kind = ParkLine::Kind::wrongSyntax;
    } else {
        parsed.stand = rest;
    }
    return parsed;
}

// The line of an airport, its stand quoted when the plain form cannot hold it.
std::string lf_parkLineText(const std::string& code, const std::string& stand) {
    // "EGLL" and "EGLL," read back the same, so an empty stand is written as the bare code.
    if (stand.empty()) return code;
    return code + "," + (lf_needsQuotes(stand) ? lf_quoteStand(stand) : stand);
}

bool lf_isListed(const std::string& code) {
    return std::any_of(parkAirport.parkAirports.begin(), parkAirport.parkAirports.end(),
                       [&](const ParkAirportEntry& entry) { return entry.code == code; });
}

// The entries of the text file; false when it names an unknown airport or cannot be read.
bool lf_readParkAirportsFile() {
    const fs::path path = os::inWorkingFolder(myParkAirportsPath);
    // A missing file is not a failure: the list simply gets no entries from it.
    if (!fs::exists(path)) {
        gf_log(fmt::format("{} not found", path_to_utf8(path)));
        return true;
    }
    TextFile file(path);
    const TextFile::Result read = file.readLines();
    if (std::holds_alternative<TextFile::Error>(read)) {
        gf_logError(fmt::format("{} could not be read", path_to_utf8(path)));
        return false;
    }
    // Wrong syntax and doubles are logged and skipped without making the result false. An unknown
    // airport makes it false but reading goes on, so the known airports are still listed.
    bool result = true;
    std::set<std::string> seen;
    for (const std::string& line : file.lines) {
        ParkLine parsed = lf_parseParkLine(line);
        if (parsed.kind == ParkLine::Kind::empty) continue;
        if (parsed.kind == ParkLine::Kind::wrongSyntax) {
            gf_logError(fmt::format("{}:{} wrong syntax, skipped", parkAirportsFileName, line));
            continue;
        }
        const std::string& code = parsed.code;
        // Only codes that were added enter seen, so the first valid line of a code wins and the
        // later ones are skipped.
        if (seen.contains(code)) {
            gf_logError(fmt::format("{}:{} double, skipped", parkAirportsFileName, code));
            continue;
        }
        const Airport* airport = gf_findAirport(code);
        if (airport == nullptr) {
            gf_showMessage(fmt::format("airport {} is unknown", code), true);
            result = false;
            continue;
        }
        parkAirport.parkAirports.push_back({code, std::move(parsed.stand), {airport->lat, airport->lon}, 0});
        seen.insert(code);
    }
    if (!parkAirport.parkAirports.empty()) {
        gf_log(fmt::format("{} park airport{} read from '{}'", parkAirport.parkAirports.size(),
                           lf_plural(parkAirport.parkAirports.size()), parkAirportsFileName));
        if (parkAirport.parkAirports.size() > parkAirportWarnCount)
            gf_showMessage(
                fmt::format("Warning: There are a lot of airports ({}), that will cost Skyloom much cpu "
                            "time and may cause stutters",
                            parkAirport.parkAirports.size()),
                true);
    }
    return result;
}

// The airports with a file of their own in my_thirdparty that the text file does not name. A folder that
// is not there holds none.
void lf_addThirdpartyAirports() {
    const fs::path folder = os::inWorkingFolder(myThirdpartyFolder);
    // Each regular file's stem is taken as a code, so EGLL.txt gives EGLL. Codes already listed,
    // including ones added earlier in this loop, and unknown codes are skipped silently. Added
    // airports come after the text file's ones, in directory order, with no stand, and are never
    // saved.
    if (!fs::exists(folder)) return;
    std::size_t added = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string code = path_to_utf8(entry.path().stem());
        if (lf_isListed(code)) continue;
        const Airport* airport = gf_findAirport(code);
        if (airport == nullptr) continue;
        parkAirport.parkAirports.push_back({code, {}, {airport->lat, airport->lon}, 0});
        ++added;
    }
    if (added > 0)
        gf_log(fmt::format("{} park airport{} added from my_thirdparty folder(-s)", added, lf_plural(added)));
}

} // namespace

bool lf_readMyParkAirports() {
    // Cleared first, so a re-read replaces the list rather than adding to it.
    parkAirport.parkAirports.clear();
    bool result = false;
    try {
        result = lf_readParkAirportsFile();
        lf_addThirdpartyAirports();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "lf_readMyParkAirports", e.what()));
        result = false;
    }
    // Runs on every outcome, so other threads see the new first entry or an empty one.
    gf_publishFirstParkAirport();
    return result;
}

namespace {

bool lf_saveParkAirportLine(const std::string& code, const std::string& stand) {
    // Both the worker and the link's thread call this, and each rewrites the whole file from what
    // it reads.
    std::lock_guard saving(saveMutex);
    const std::string line = lf_parkLineText(code, stand);
    const fs::path path = os::inWorkingFolder(myParkAirportsPath);

    std::vector<std::string> lines;
    std::string done;
    // Anything there, a link that leads nowhere included, is the user's: only where there is nothing at
    // all is a new file made.
    std::error_code status;
    // symlink_status does not follow a link, so a dangling link is seen as present. Any error
    // other than not-found stops the save.
    const fs::file_status there = fs::symlink_status(path, status);
    if (status && status != std::errc::no_such_file_or_directory) {
        gf_logError(fmt::format("{} could not be read ({}), {} not saved", path_to_utf8(path),
                                status.message(), line));
        return false;
    }
    std::error_code target;
    // A link whose target is missing is refused rather than replaced by a regular file. When
    // status gave no error code, the not-found text is shown instead.
    if (fs::is_symlink(there) && !fs::exists(fs::status(path, target))) {
        gf_logError(fmt::format("{} is a link to a missing file ({}), {} not saved", path_to_utf8(path),
                                target ? target.message()
                                       : std::make_error_code(std::errc::no_such_file_or_directory).message(),
                                line));
        return false;
    }
    if (!fs::exists(there)) {
        lines.push_back(line);
        done = fmt::format("{} created with {}", parkAirportsFileName, line);
    } else {
        // A file that is there but cannot be read is left as it is rather than replaced by one line.
        TextFile file(path);
        // An unreadable file is left as it is and the save fails.
        if (std::holds_alternative<TextFile::Error>(file.readLines())) {
            gf_logError(fmt::format("{} could not be read, {} not saved", path_to_utf8(path), line));
            return false;
        }
        // The user's file as it stands, in its order with its blank lines: only the airport's first line
        // (the one the reader takes) changes. A new airport goes first.
        bool replaced = false;
        // Only the first entry line with this code changes. Later doubles, bad lines and blank
        // lines are kept verbatim. Example: "EGLL,B12" and "KJFK" with ("KJFK","A1") give
        // "EGLL,B12" and "KJFK,A1".
        for (std::string& l : file.lines) {
            if (!replaced) {
                const ParkLine parsed = lf_parseParkLine(l);
                if (parsed.kind == ParkLine::Kind::entry && parsed.code == code) {
                    lines.push_back(line);
                    replaced = true;
                    continue;
                }
            }
            lines.push_back(std::move(l));
        }
        if (replaced) {
            done = fmt::format("{}:{} updated stand", parkAirportsFileName, line);
        } else {
            // Put first so the reader, which keeps the first line of a code and lists in file
            // order, takes it as the first entry.
            lines.insert(lines.begin(), line);
            done = fmt::format("{}:{} new entry", parkAirportsFileName, line);
        }
    }
    std::string content;
    // Every line ends with '\n', the last one too.
    for (const std::string& l : lines) {
        content += l;
        content += '\n';
    }
    std::error_code error;
    if (!gf_writeFileAtomically(path, content, &error)) {
        gf_logError(fmt::format("{} could not be written ({}), {} not saved", path_to_utf8(path),
                                error.message(), line));
        return false;
    }
    // done is logged only after a successful write.
    gf_log(done);
    return true;
}

} // namespace

bool gf_saveMyParkAirport() {
    // Only the front entry is saved; an empty list gives false without touching the file.
    if (parkAirport.parkAirports.empty()) return false;
    return lf_saveParkAirportLine(parkAirport.parkAirports.front().code,
                                  parkAirport.parkAirports.front().stand);
}

void gf_setDestinationParkAirport(const std::string& code, const Lalo& position) {
    const auto found = std::find_if(parkAirport.parkAirports.begin(), parkAirport.parkAirports.end(),
                                    [&](const ParkAirportEntry& entry) { return entry.code == code; });
    if (found != parkAirport.parkAirports.end()) {
        // A listed airport is moved to the front without saving, so the file keeps its order and a
        // re-read puts the old first entry back first.
        parkAirport.parkAirports.splice(parkAirport.parkAirports.begin(), parkAirport.parkAirports, found);
        gf_publishFirstParkAirport();
        return;
    }
    // An unlisted destination gets the given position and no stand; saving it adds its line at the
    // top of the file.
    parkAirport.parkAirports.push_front({code, {}, position, 0});
    gf_saveMyParkAirport();
    gf_publishFirstParkAirport();
}

bool gf_setParkAirport(const std::string& code) {
    const Airport* airport = gf_findAirport(code);
    if (airport == nullptr) {
        // The driver asks only while none is chosen: none stays chosen, and the window shows no name.
        parkAirport.forget();
        return false;
    }
    gf_log(fmt::format("The park airport is {}", gf_airportDisplayName(*airport)), {.before = 1});
    // Publishing afterwards updates firstEntry.parkAirport, which gf_keepUserStand compares with
    // the first entry's code.
    parkAirport.choose(*airport);
    gf_publishFirstParkAirport();
    return true;
}

bool gf_checkParkAirports(bool checkStand, std::string& message) {
    // Every check re-reads the file and folder; a failed read returns false with message
    // untouched.
    if (!lf_readMyParkAirports()) return false;
    // The reserved stand follows the file only when the user's position on the ground is known,
    // static parking is idle, the chosen park airport is the first entry and the user is at no
    // stand (per gf_userStandName). The entry's stand must also be non-empty and differ from the
    // current reservation.
    if (checkStand && userOnGroundKnown.load() && !staticParkingState.busy.load() &&
        !parkAirport.parkAirports.empty() && parkAirport.chosen() &&
        parkAirport.parkAirports.front().code == parkAirport.code() && gf_userStandName().empty() &&
        !parkAirport.parkAirports.front().stand.empty() &&
        parkAirport.parkAirports.front().stand != parkAirport.reservedStandName) {
        const std::string& stand = parkAirport.parkAirports.front().stand;
        message =
            fmt::format("reserved stand changed from '{}' to '{}'", parkAirport.reservedStandName, stand);
        // With no reservation yet, nothing is unblocked.
        for (ParkPos& p : parkPositions)
            if (!parkAirport.reservedStandName.empty() && p.id == parkAirport.reservedStandName)
                p.blocked = false;
        parkAirport.reservedStandName = stand;
        gf_clearReservedStand(parkAirport.reservedStandName);
        bool found = false;
        // Every position with that id is blocked; the reservation counts as ok when at least one
        // exists.
        for (ParkPos& p : parkPositions)
            if (p.id == parkAirport.reservedStandName) {
                p.blocked = true;
                found = true;
            }
        engineStatus.setReservedStandText(parkAirport.reservedStandName);
        engineStatus.reservedStandOk = found;
        if (const auto& hook = gf_engineHooks().repaintStatus) hook();
    }
    // A message the caller passed in, or the changed-stand text, is kept.
    if (message.empty()) message = "park airports and stands are okay";
    return true;
}

namespace {

// Worker, under firstEntryMutex: a stand the link kept goes into the list first.
void lf_takeKeptStandLocked() {
    // The flag is cleared even when the stand is dropped, so a stand kept for an airport that is
    // no longer first is taken once and then forgotten in the list, though it is already in the
    // file.
    if (!firstEntry.standKept) return;
    firstEntry.standKept = false;
    if (!parkAirport.parkAirports.empty() && parkAirport.parkAirports.front().code == firstEntry.code)
        parkAirport.parkAirports.front().stand = firstEntry.stand;
}

} // namespace

void gf_publishFirstParkAirport() {
    std::lock_guard lock(firstEntryMutex);
    // Taken before copying, so a stand the link just kept is not overwritten by the list's older
    // stand.
    lf_takeKeptStandLocked();
    if (parkAirport.parkAirports.empty()) {
        firstEntry.code.clear();
        firstEntry.stand.clear();
        firstEntry.listed = false;
    } else {
        firstEntry.code = parkAirport.parkAirports.front().code;
        firstEntry.stand = parkAirport.parkAirports.front().stand;
        firstEntry.pos = parkAirport.parkAirports.front().pos;
        firstEntry.listed = true;
    }
    firstEntry.parkAirport = parkAirport.code();
}

std::optional<Lalo> gf_firstParkAirportPosition() {
    std::lock_guard lock(firstEntryMutex);
    if (!firstEntry.listed) return std::nullopt;
    return firstEntry.pos;
}

void gf_keepUserStand(const std::string& stand) {
    std::string code;
    {
        std::lock_guard lock(firstEntryMutex);
        // The link keeps a stand only for the first entry while it is also the chosen park
        // airport, and only when the stand is new and not empty.
        if (!firstEntry.listed || firstEntry.code != firstEntry.parkAirport || stand.empty() ||
            firstEntry.stand == stand)
            return;
        firstEntry.stand = stand;
        firstEntry.standKept = true;
        code = firstEntry.code;
        keptStandWaiting = true;
    }
    // Saved outside firstEntryMutex so the file write does not hold it. A failed save still leaves
    // standKept set, so the list takes the stand anyway.
    lf_saveParkAirportLine(code, stand);
}

void gf_takeKeptUserStand() {
    // The flag is cleared before locking. A keep arriving in between sets it again and is taken
    // now or on the next call.
    if (!keptStandWaiting.exchange(false)) return;
    std::lock_guard lock(firstEntryMutex);
    lf_takeKeptStandLocked();
}

void gf_resetParkAirportsForTests() {
    parkAirport.parkAirports.clear();
    std::lock_guard lock(firstEntryMutex);
    firstEntry = FirstEntryCopy{};
    keptStandWaiting = false;
}
