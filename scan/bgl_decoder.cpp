/*
 * Decodes one .bgl file that is held whole in memory. WordView makes every read bounds-checked and
 * pads the file's end with zero bytes. Decoder::run checks the header and walks each airport
 * section in the section table, record by record. For each airport record whose 4-character code
 * the table knows, it gathers elevation, helipads and the stands of the first parking list.
 * File-level lines go to the result's events in file order; lines about one airport go to that
 * airport's notes. The free functions below do the quick header check and decode idents and stand
 * ids without a Decoder.
 */
#include "scan/bgl_decoder.h"

#include "core/units.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace {

// The header is 56 bytes, or 14 words, and its word 1 must hold exactly this value. Section
// entries follow it at 20 bytes each.
constexpr std::uint32_t headerBytes = 56;
constexpr std::uint32_t sectionEntryBytes = 20;
constexpr std::uint32_t airportSectionType = 3;
// Airport sections that have this flag bit set are passed over whole.
constexpr std::uint32_t longSubsectionFlag = 0x10000;
constexpr std::uint16_t airportRecordId = 0x0056;
constexpr std::uint16_t unknownRecordId = 0x0113;
constexpr std::uint16_t helipadRecordId = 0x0026;
constexpr std::uint16_t parkingListRecordId = 0x00E7;
// Caps both the records walked in one section and the subrecords walked in one airport, so a
// damaged size chain cannot loop for long.
constexpr std::uint64_t maxRecords = 9000;
constexpr std::uint64_t airportSubrecordStart = 68;
constexpr std::uint64_t parkingEntryBaseBytes = 56;
// Bit n set means parking type n is kept. 0xCFFE keeps types 1..11, 14 and 15 and drops types 0,
// 12 and 13.
constexpr std::uint32_t acceptedTypes = 0xCFFE;
// Of the kept types, 0x40FE marks types 1..7 and 14 as ramp.
constexpr std::uint32_t rampTypes = 0x40FE;
constexpr std::uint32_t cargoType = 5;
// The em dash that the two loop-limit messages carry.
constexpr std::string_view dash = "\xE2\x80\x94";

// The file as a sequence of little-endian 32-bit words, a last partial word completed with zero bytes.
// Every read is checked; nothing outside the bytes is ever touched.
class WordView {
public:
    // The word count rounds up. A 10-byte file gives 3 words and 12 padded bytes.
    explicit WordView(std::span<const std::uint8_t> bytes) : bytes_(bytes), words_((bytes.size() + 3) / 4) {}

    std::uint64_t words() const { return words_; }
    std::uint64_t paddedBytes() const { return words_ * 4; }

    // The n bytes (1..4) at a byte offset, little endian; false when they lie beyond the padded view.
    bool read(std::uint64_t offset, unsigned n, std::uint32_t& out) const {
        // The check subtracts instead of adding, so an offset near the top of uint64 cannot wrap
        // past the test.
        if (offset > paddedBytes() || paddedBytes() - offset < n) return false;
        if constexpr (std::endian::native == std::endian::little) {
            if (offset + n <= bytes_.size()) { // inside the bytes themselves: no padding to add
                out = 0;
                std::memcpy(&out, bytes_.data() + offset, n);
                return true;
            }
        }
        // This is the path for reads that touch the padding and for big-endian hosts. Bytes past
        // the real end read as 0, so read(8, 4) on a 10-byte file returns bytes 8 and 9 followed
        // by two zero bytes.
        out = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::uint64_t at = offset + i;
            const std::uint32_t byte = at < bytes_.size() ? bytes_[static_cast<std::size_t>(at)] : 0;
            out |= byte << (8 * i);
        }
        return true;
    }
    bool u32(std::uint64_t offset, std::uint32_t& out) const { return read(offset, 4, out); }
    bool u16(std::uint64_t offset, std::uint16_t& out) const {
        std::uint32_t v = 0;
        if (!read(offset, 2, v)) return false;
        out = static_cast<std::uint16_t>(v);
        return true;
    }
    bool f32(std::uint64_t offset, float& out) const {
        std::uint32_t v = 0;
        if (!read(offset, 4, v)) return false;
        std::memcpy(&out, &v, sizeof out);
        return true;
    }
    // Unlike the byte-offset readers, this takes a word index and rejects any index at or past
    // words().
    bool word(std::uint64_t index, std::uint32_t& out) const { return index < words_ && u32(index * 4, out); }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t words_;
};

// Maps the full raw range onto degrees. Raw 0 gives -180, and raw 402653184, half of 3·2^28, gives
// 0.
double lf_longitude(std::uint32_t raw) {
    return raw * (360.0 / (3.0 * 268435456.0)) - 180.0;
}
// Runs north to south. Raw 0 gives 90, and raw 2^29 gives -90.
double lf_latitude(std::uint32_t raw) {
    return 90.0 - raw * (180.0 / 536870912.0);
}
// Besides the range check, it rejects any point within 0.0001 degrees of 0,0 on both axes.
bool lf_validPosition(double lat, double lon) {
    if (!(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0)) return false;
    return !(std::fabs(lat) < 0.0001 && std::fabs(lon) < 0.0001);
}

// Holds the view, a reference to the caller's options and the result being built. The options must
// therefore outlive run(), which gf_decodeBgl ensures by calling it within the same expression.
class Decoder {
public:
    Decoder(std::span<const std::uint8_t> bytes, const BglDecodeOptions& options)
        : view(bytes), options(options) {}

    BglDecodeResult run() {
        std::uint32_t headerSize = 0, count = 0;
        // Word 5 is byte 20, the section count. A file of 14 words or fewer has no room for even
        // one section entry, so the result comes back empty.
        if (view.words() <= 14 || !view.word(1, headerSize) || headerSize != headerBytes ||
            !view.word(5, count) || count == 0)
            return std::move(result);
        // If the table of 5-word entries would run past the file, nothing is decoded at all, not
        // even the sections that do fit.
        if (14 + 5 * static_cast<std::uint64_t>(count) > view.words()) return std::move(result);
        for (std::uint64_t i = 0; i < count; ++i) {
            // Only a record that cannot be recognised under MSFS 2024 makes section() return
            // false, and that abandons the remaining sections.
            if (!section(14 + 5 * i)) break;
        }
        return std::move(result);
    }

private:
    void note(BglNote::To to, std::string text) {
        result.events.push_back(BglEvent{BglEvent::Kind::note, BglNote{to, std::move(text)}, 0});
    }

    // One section; false when the whole file ends here.
    bool section(std::uint64_t entry) {
        std::uint32_t type = 0, flags = 0, offset = 0, dataOffset = 0;
        // An entry whose words cannot be read is skipped, and the loop goes on to the next
        // section.
        if (!view.word(entry, type) || !view.word(entry + 1, flags) || !view.word(entry + 3, offset))
            return true;
        if (type != airportSectionType || (flags & longSubsectionFlag) != 0) return true;
        // Word 2 of the subsection holds the byte offset of the first record. With offset 400, the
        // word read is 102.
        const std::uint64_t subsection = offset / 4 + 2;
        if (!view.word(subsection, dataOffset)) return true;
        std::uint64_t index = dataOffset / 4;
        for (std::uint64_t walked = 0;; ++walked) {
            if (index >= view.words()) return true;
            if (walked == maxRecords) {
                note(BglNote::To::logError, fmt::format("Error: Maximum loop iterations reached (2) {} "
                                                        "possible corrupt BGL or malformed input.",
                                                        dash));
                return true;
            }
            std::uint16_t id = 0;
            std::uint32_t size = 0;
            // The size sits 2 bytes in, right after the 16-bit id, so it is read unaligned. An
            // unreadable id stays 0 and matches no known record.
            view.u16(index * 4, id);
            if (!view.u32(index * 4 + 2, size)) size = 0;
            // Under MSFS 2024 this record stops the whole file. No later record or section is
            // read, and the scan is told through both the flag and an event.
            if (id == unknownRecordId && options.simulatorIs2024) {
                result.notRecognised = true;
                result.events.push_back(BglEvent{BglEvent::Kind::notRecognised, {}, 0});
                return false;
            }
            if (id == airportRecordId) {
                // An airport record too small to step past ends the walk of this section.
                if (size < 4) {
                    note(BglNote::To::logError,
                         fmt::format("   Warning: decodeSizeAtBoundary returned {} at o2 = {}", 0, index));
                    return true;
                }
                std::uint32_t identWord = 0;
                // The packed ident is word 10 of the record, byte 40. The ident is processed only
                // if it decodes without blanks or "?" and passes supported().
                if (view.word(index + 10, identWord)) {
                    auto [ident, processable] = gf_decodeAirportIdent(identWord);
                    if (processable && supported(ident)) airport(index, size, ident);
                }
            }
            // Sizes are rounded down to whole words. A size below 4 would never advance the index,
            // so the section ends there.
            const std::uint64_t next = index + size / 4;
            if (size < 4 || next <= index) return true;
            index = next;
        }
    }

    // Upper-cases ASCII letters in place, so airport() receives the upper-case code. Codes that
    // are not 4 characters are rejected silently. Without a knownAirport callback, every
    // 4-character code is reported as unsupported.
    bool supported(std::string& ident) {
        std::transform(ident.begin(), ident.end(), ident.begin(),
                       [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
        if (ident.size() != 4) return false;
        if (options.knownAirport && options.knownAirport(ident)) return true;
        note(BglNote::To::scanLog, fmt::format("{} is not an airport supported by RealTraffic ", ident));
        return false;
    }

    // The record always yields one BglAirport, even with no stands, and an event that points at it
    // by index. `end` clamps the record's claimed size to the padded file.
    void airport(std::uint64_t index, std::uint32_t size, const std::string& code) {
        BglAirport apt;
        apt.code = code;
        auto addNote = [&apt](BglNote::To to, std::string text) {
            apt.notes.push_back({to, std::move(text)});
        };
        const std::uint64_t start = index * 4;
        const std::uint64_t end = std::min<std::uint64_t>(start + size, view.paddedBytes());

        std::uint32_t raw = 0;
        if (view.u32(start + 20, raw)) {
            // The raw value is signed and divided by 1000 before the feet-per-metre factor. Raw
            // 100000 gives 100 m, which is 328 ft. Results outside -20..10000 ft are stored as 0.
            const double feet = std::round(static_cast<std::int32_t>(raw) * 3.2808399 / 1000.0);
            apt.altitudeFt = (feet < -20.0 || feet > 10000.0) ? 0 : static_cast<std::int32_t>(feet);
        }

        Airport state;
        // Subrecords begin 68 bytes into the airport record, at word 17.
        std::uint64_t sub = index + airportSubrecordStart / 4;
        const std::uint64_t lastWord = index + size / 4;
        for (std::uint64_t walked = 0; sub < lastWord; ++walked) {
            if (walked == maxRecords) {
                addNote(BglNote::To::logError, fmt::format("Error: Maximum loop iterations reached (1) {} "
                                                           "possible corrupt SIA or malformed input",
                                                           dash));
                break;
            }
            if (sub >= view.words()) {
                addNote(BglNote::To::log,
                        fmt::format("   Error: o3={} exceeded data buffer size ({}), aborting.", sub,
                                    view.words()));
                break;
            }
            std::uint16_t id = 0;
            std::uint32_t subSize = 0;
            view.u16(sub * 4, id);
            if (!view.u32(sub * 4 + 2, subSize)) subSize = 0;
            // A record is read no further than its own end, its airport's end and the file's end.
            const std::uint64_t subEnd = std::min<std::uint64_t>(sub * 4 + subSize, end);
            if (id == helipadRecordId) {
                // The helipad is decoded before its size is checked. A helipad with a size below 4
                // is still kept, and then the walk stops.
                helipad(apt, state, sub * 4, subEnd);
                if (subSize < 4) {
                    addNote(BglNote::To::logError,
                            fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", sub));
                    break;
                }
            } else if (id == parkingListRecordId) {
                // Only the first parking list is read, and the walk ends after it. `cut` compares
                // the list's unclamped claimed end with the padded file.
                parkingList(apt, state, sub * 4, subEnd, sub * 4 + subSize > view.paddedBytes());
                break;
            } else if (subSize < 4) {
                addNote(BglNote::To::log,
                        fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", sub));
                break;
            }
            // Sizes of 4..7 step by one word, and a size of 8 steps by two.
            sub += subSize / 4;
        }
        result.airports.push_back(std::move(apt));
        result.events.push_back(BglEvent{BglEvent::Kind::airport, {}, result.airports.size() - 1});
    }

    // State for one airport only. `ids` spans helipads and stands, so a stand whose id repeats a
    // helipad's id, or another stand's id, gets a suffix.
    struct Airport {
        std::unordered_set<std::string> ids; // the stand ids handed out
        std::vector<std::pair<double, double>> helipads;
    };

    void helipad(BglAirport& apt, Airport& state, std::uint64_t start, std::uint64_t end) {
        std::uint32_t rawLon = 0, rawLat = 0;
        float size = 0.0F;
        // The record must hold 32 bytes inside its clamped end. Longitude is at +12, latitude at
        // +16 and size as a float at +28.
        if (end < start + 32 || !view.u32(start + 12, rawLon) || !view.u32(start + 16, rawLat) ||
            !view.f32(start + 28, size)) {
            apt.notes.push_back({BglNote::To::scanLog,
                                 fmt::format("helipad record at byte {} is cut short (skipped)", start)});
            return;
        }
        const double lat = lf_latitude(rawLat), lon = lf_longitude(rawLon);
        if (!lf_validPosition(lat, lon)) {
            apt.notes.push_back(
                {BglNote::To::scanLog,
                 fmt::format("lat/lon helipad incorrect (skipped): {:.6f},{:.6f}", lat, lon)});
            return;
        }
        if (!std::isfinite(size)) {
            apt.notes.push_back(
                {BglNote::To::scanLog,
                 fmt::format("size {} of helipad incorrect (skipped): {:.6f},{:.6f}", size, lat, lon)});
            return;
        }
        // Two helipads within 1e-8 degrees on both axes count as the same. The second one is noted
        // and dropped.
        for (const auto& [hlat, hlon] : state.helipads) {
            if (std::fabs(hlat - lat) < 1e-8 && std::fabs(hlon - lon) < 1e-8) {
                apt.notes.push_back({BglNote::To::scanLog,
                                     fmt::format("double helipad {} (skipped) {:.6f},{:.6f}", "", lat, lon)});
                return;
            }
        }
        state.helipads.emplace_back(lat, lon);
        ++apt.helipads;
        BglStand stand;
        // Names come from the running count, so the first one kept is "helipad1". Helipads that
        // were skipped use up no number.
        stand.id = fmt::format("helipad{}", apt.helipads);
        stand.lat = lat;
        stand.lon = lon;
        stand.heading = 0.0;
        stand.radiusMetres = size / 2.0;
        stand.heli = true;
        apt.stands.push_back(std::move(stand));
        state.ids.insert(apt.stands.back().id);
    }

    // `cut`: the record's own size reaches past the end of the file. An entry that the file then ends
    // in was cut off: the file is damaged, and the stands read so far are not all the airport has.
    void parkingList(BglAirport& apt, Airport& state, std::uint64_t start, std::uint64_t end, bool cut) {
        std::uint16_t count = 0;
        // The entry count is the 16-bit value at +6, and entries begin at +8.
        if (end < start + 8 || !view.u16(start + 6, count)) return;
        std::uint64_t entry = start + 8;
        // Room for the entries that the record can hold at most.
        const std::uint64_t room = std::min<std::uint64_t>(count, (end - entry) / parkingEntryBaseBytes);
        apt.stands.reserve(apt.stands.size() + room);
        state.ids.reserve(state.ids.size() + room);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t bits = 0;
            if (end < entry + 4 || !view.u32(entry, bits) ||
                end < entry + parkingEntryBaseBytes + 4ull * (bits >> 24)) {
                if (cut)
                    throw std::out_of_range(fmt::format(
                        "the parking list of {} is cut off by the end of the file after {} of its {} "
                        "entries",
                        apt.code, i, count));
                // If the record only claims more entries than it holds, the stands read so far are
                // kept, and one note explains the shortfall.
                apt.notes.push_back(
                    {BglNote::To::scanLog,
                     fmt::format("{}Parking list of {} claims {} entries but its record ends after {}, in {}",
                                 "===> ", apt.code, count, i, options.pathUtf8)});
                return;
            }
            parkingEntry(apt, state, entry, bits);
            entry += parkingEntryBaseBytes + 4ull * (bits >> 24);
        }
    }

    void parkingEntry(BglAirport& apt, Airport& state, std::uint64_t entry, std::uint32_t bits) {
        float radius = 0.0F, heading = 0.0F;
        std::uint32_t rawLon = 0, rawLat = 0;
        // Radius is at +4, heading at +8, longitude at +28 and latitude at +32, all checked
        // against the padded file. The caller has already made sure the entry fits.
        view.f32(entry + 4, radius);
        view.f32(entry + 8, heading);
        view.u32(entry + 28, rawLon);
        view.u32(entry + 32, rawLat);
        // This test also rejects NaN. Because it runs before the type test, an entry of a dropped
        // type with a bad radius still gets a note.
        if (!(radius > 1.0F && radius < 200.0F)) {
            apt.notes.push_back(
                {BglNote::To::scanLog,
                 fmt::format("Skipped position with radius {:.1F} m in {}", radius, options.pathUtf8)});
            return;
        }
        // The name code is bits 0..5 and the number is bits 12..23. The type is bits 8..11.
        std::string id = gf_bglStandId(bits & 0x3F, (bits >> 12) & 0xFFF);
        const std::uint32_t type = (bits >> 8) & 0xF;
        // Dropped types are skipped without a note.
        if (((acceptedTypes >> type) & 1U) == 0) return;
        const double lat = lf_latitude(rawLat), lon = lf_longitude(rawLon);
        if (!lf_validPosition(lat, lon)) {
            apt.notes.push_back(
                {BglNote::To::scanLog, fmt::format("LatLon {:.6f},{:.6f} invalid (skipped)", lat, lon)});
            return;
        }
        if (!std::isfinite(heading)) {
            apt.notes.push_back({BglNote::To::scanLog, fmt::format("Skipped position with heading {} in {}",
                                                                   heading, options.pathUtf8)});
            return;
        }
        // Suffixes a..j are tried in order. If "g12" is taken, the stand becomes "g12a", or "g12b"
        // when that is taken too. After 10 taken suffixes, the stand is dropped.
        if (state.ids.contains(id)) {
            static constexpr std::string_view letters = "abcdefghij";
            std::string unique;
            for (const char letter : letters) {
                std::string candidate = id + letter;
                if (!state.ids.contains(candidate)) {
                    unique = std::move(candidate);
                    break;
                }
            }
            if (unique.empty()) {
                apt.notes.push_back(
                    {BglNote::To::scanLog, fmt::format("{}Warning: more than 10 duplicate IDs {} in {}",
                                                       "===> ", id, options.pathUtf8)});
                return;
            }
            id = std::move(unique);
        }
        BglStand stand;
        stand.id = std::move(id);
        stand.lat = lat;
        stand.lon = lon;
        // A heading of exactly 0 is stored as twoPi rather than 0. Any other heading is taken as
        // degrees and converted to radians.
        stand.heading = heading == 0.0F ? twoPi : heading * pi / 180.0;
        stand.radiusMetres = radius;
        stand.cargo = type == cargoType;
        stand.ramp = ((rampTypes >> type) & 1U) != 0;
        apt.stands.push_back(std::move(stand));
        state.ids.insert(apt.stands.back().id);
    }

    WordView view;
    const BglDecodeOptions& options;
    BglDecodeResult result;
};

} // namespace

BglDecodeResult gf_decodeBgl(std::span<const std::uint8_t> bytes, const BglDecodeOptions& options) {
#ifdef SKYLOOM_FUZZ_PLANTED_FAULT
    // Test-only build switch: one byte read past the input, which the fuzzing must report.
    if (bytes.size() >= 4 && bytes[0] == 0x01) {
        [[maybe_unused]] volatile std::uint8_t past = bytes.data()[bytes.size()];
    }
#endif
    return Decoder(bytes, options).run();
}

std::uint64_t gf_bglSectionTableEnd(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    constexpr std::uint64_t countEnd = 24;
    // 24 bytes is enough to read the count, so that is what is asked for whenever the count cannot
    // be judged yet or is out of range.
    if (head.size() < countEnd || fileSize < headerBytes + 1) return countEnd;
    std::uint32_t count = 0;
    std::memcpy(&count, head.data() + 20, 4);
    // The count is read from bytes 20..23. The count must be at least 1, and its table must fit in
    // the file after the header.
    if (count < 1 || count > (fileSize - headerBytes) / sectionEntryBytes) return countEnd;
    // With a count of 3, the bytes needed are 56 + 60 = 116.
    return std::min<std::uint64_t>(fileSize, headerBytes + sectionEntryBytes * std::uint64_t{count});
}

bool gf_bglHasAirportSection(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
    if (fileSize < headerBytes + 1 || head.size() < 24) return false;
    std::uint32_t count = 0;
    std::memcpy(&count, head.data() + 20, 4);
    if (count < 1 || count > (fileSize - headerBytes) / sectionEntryBytes) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = headerBytes + sectionEntryBytes * i;
        // If `head` ends before an entry's first word, the answer is false even when a later entry
        // would be an airport section.
        if (at + 4 > fileSize || at + 4 > head.size()) return false;
        std::uint32_t value = 0;
        std::memcpy(&value, head.data() + at, 4);
        if (value == airportSectionType) return true;
    }
    return false;
}

std::pair<std::string, bool> gf_decodeAirportIdent(std::uint32_t packed) {
    // The low 5 bits are dropped, and the rest are read as base-38 digits, least significant
    // first, then reversed. For example, (12·38+3)<<5 gives digits 3 and 12, "1" and "A", which
    // become "A1".
    std::uint32_t v = packed >> 5;
    std::string text;
    bool processable = true;
    do {
        const std::uint32_t d = v % 38;
        v /= 38;
        // Because of the do-while, a value of 0 still yields one digit: a blank, which cannot be
        // processed.
        if (d == 0) {
            text += ' ';
            processable = false;
        } else if (d == 1) {
            text += '?';
            processable = false;
        } else if (d <= 11) {
            // Digits 2..11 map to '0'..'9', and 12..37 map to 'A'..'Z'.
            text += static_cast<char>(d + 46);
        } else {
            text += static_cast<char>(d + 53);
        }
    } while (v != 0);
    if (text.size() > 10) processable = false;
    std::reverse(text.begin(), text.end());
    return {text, processable};
}

std::string gf_bglStandId(std::uint32_t nameCode, std::uint32_t number) {
    static constexpr std::array<std::string_view, 12> prefixes{"",   "r",   "p",  "np",  "ep", "sep",
                                                               "sp", "swp", "wp", "nwp", "g",  ""};
    // Built in one string, without a string of its own for the number.
    std::string id;
    // Codes 0 and 11, and any code from 38 up, give no prefix. Codes 12..37 give one letter, so
    // (14, 3) gives "C3" and (10, 12) gives "g12".
    if (nameCode < prefixes.size())
        id = prefixes[nameCode];
    else if (nameCode >= 12 && nameCode <= 37)
        id = std::string(1, static_cast<char>('A' + (nameCode - 12)));
    // Ten chars hold every uint32 in decimal, so to_chars never runs out of room here.
    std::array<char, 10> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    id.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
    return id;
}
