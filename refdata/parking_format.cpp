/*
 * Converts flight entries' half-hour text to and from HalfHourSet, reads finite numbers and stand
 * radii from XML attributes, builds stands and compares flights. gf_hours2bitset reads one of two
 * forms: with a colon, a single slot or a range, refused whole on any bad piece; without one, a
 * comma list whose bad pieces are only logged. gf_bitset2hours writes a range when the set is
 * contiguous, else a comma list, and both forms read back as the same set. gf_finiteAttribute
 * feeds gf_finiteNumber, and gf_standRadiusMetres adds the maxStandRadiusMetres bound on top of
 * it.
 */
#include "refdata/parking_format.h"

#include "core/log.h"
#include "core/strings.h"
#include "core/version.h"
#include "core/xml.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/format.h>

ParkPos::ParkPos(std::string id, std::vector<ParkOpt> opts, double lat, double lon, double heading,
                 double radiusMetres, bool cargo, bool ramp, bool heli)
    : opts(std::move(opts)), id(std::move(id)), lat(lat), lon(lon), heading(heading),
      radius(radiusMetres * nmPerMetre), cargo(cargo), ramp(ramp), heli(heli) {}

namespace {

// Prefix of every log message of the hours parser.
constexpr std::string_view hoursTag = "gf_hours2bitset";

// A slot number 0..47 at the start of the trimmed piece (characters after the digits are ignored).
std::optional<std::size_t> lf_slotOf(std::string_view piece) {
    const std::string text = gf_trim(piece);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is trimmed and the type is unsigned, so "-1" and "+3" fail. Digits need not reach
    // the end: "12x" gives 12.
    if (error != std::errc{} || end == text.data() || value >= 48) return std::nullopt;
    return value;
}

// The pieces of one list that are no slot: one error line for the list, whatever their number, so that
// a list of thousands of empty pieces does not repeat itself thousands of times in the log.
struct BadPieces {
    std::size_t count = 0;
    std::string_view first;
    void add(std::string_view piece) {
        // Only the first bad piece is kept for the message; the post-increment both tests and
        // counts.
        if (count++ == 0) first = piece;
    }
    void log(std::string_view text) const {
        if (count == 1)
            gf_logError(fmt::format("{} invalid hour '{}' in {}", hoursTag, first, text));
        else if (count > 1)
            gf_logError(
                fmt::format("{} {} invalid hours (the first '{}') in {}", hoursTag, count, first, text));
    }
};

} // namespace

HalfHourSet gf_hours2bitset(std::string_view text) {
    HalfHourSet set;
    if (text.empty()) return set;
    if (text.find(':') != std::string_view::npos) {
        // At most two numbers: a third piece ends the reading.
        std::array<std::size_t, 2> numbers{};
        std::size_t count = 0;
        BadPieces bad;
        std::size_t begin = 0;
        while (true) {
            const std::size_t colon = text.find(':', begin);
            const std::string_view piece =
                text.substr(begin, colon == std::string_view::npos ? std::string_view::npos : colon - begin);
            // Checked before the third piece is parsed, so "1:2:3" logs any bad pieces seen so
            // far, then the colon error, and returns the empty set.
            if (count >= 2) {
                bad.log(text);
                gf_logError(fmt::format("{} more than one colon char in: {}", hoursTag, text));
                return {};
            }
            if (const auto slot = lf_slotOf(piece))
                numbers[count++] = *slot;
            else
                bad.add(piece);
            if (colon == std::string_view::npos) break;
            begin = colon + 1;
        }
        // Unlike the list form, one bad piece empties the whole set: "5:" has an empty second
        // piece and is refused.
        if (bad.count > 0) {
            bad.log(text);
            return {};
        }
        if (count == 1) {
            set.set(numbers[0]);
        } else if (count == 2) {
            const auto [a, b] = std::pair{numbers[0], numbers[1]};
            // "13:10" is refused rather than swapped.
            if (b < a) {
                gf_logError(
                    fmt::format("{} descending range not allowed ({}:{} in {})", hoursTag, a, b, text));
                return {};
            }
            // "10:13" sets slots 10, 11, 12 and 13; "7:7" sets only 7.
            for (std::size_t n = a; n <= b; ++n)
                set.set(n);
        } else {
            gf_logError(fmt::format("{} invalid range format in {}", hoursTag, text));
            return {};
        }
        return set;
    }
    // No colon: a comma list in which each valid slot is set and bad pieces are skipped, so
    // "3,x,7" gives slots 3 and 7 plus one log line.
    BadPieces bad;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = text.find(',', begin);
        const std::string_view piece =
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        if (const auto slot = lf_slotOf(piece))
            set.set(*slot);
        else
            bad.add(piece);
        if (comma == std::string_view::npos) break;
        begin = comma + 1;
    }
    bad.log(text);
    return set;
}

std::optional<std::string> gf_bitset2hours(const HalfHourSet& set) {
    if (set.none()) return std::nullopt;
    std::size_t low = 0;
    while (!set.test(low))
        ++low;
    std::size_t high = set.size() - 1;
    while (!set.test(high))
        --high;
    // The set is one range exactly when its count fills the span from low to high. Bits 10..13:
    // count 4 = 13 - 10 + 1, giving "10:13". Bits 3 and 7: count 2 against a span of 5, giving
    // "3,7".
    if (set.count() == high - low + 1)
        return low == high ? fmt::format("{}", low) : fmt::format("{}:{}", low, high);
    // Not one range: the slots as a list, which the reader also takes.
    std::string text;
    for (std::size_t n = low; n <= high; ++n) {
        if (!set.test(n)) continue;
        if (!text.empty()) text += ',';
        text += fmt::format("{}", n);
    }
    return text;
}

std::optional<double> gf_finiteNumber(std::string_view text) {
    // The ASCII blanks, without a copy: gf_trim's copy cost 18 % of the 10,000-stand file's whole read.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string_view trimmed = text;
    while (!trimmed.empty() && blank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back()))
        trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;
    double value = 0.0;
    const char* first = trimmed.data();
    // std::from_chars takes no leading plus, so it is stepped over here.
    if (*first == '+') ++first;
    const auto [end, error] = std::from_chars(first, trimmed.data() + trimmed.size(), value);
    // Trailing text is ignored ("12abc" gives 12). "nan" and "inf" parse but fail isfinite, and
    // out-of-range values fail with an error.
    if (error != std::errc{} || end == first || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> gf_finiteAttribute(const pugi::xml_node& node, const char* name) {
    const auto attribute = node.attribute(name);
    if (!attribute) return std::nullopt;
    return gf_finiteNumber(attribute.as_string());
}

std::optional<double> gf_standRadiusMetres(const pugi::xml_node& parkpos) {
    const auto metres = gf_finiteAttribute(parkpos, "radius");
    // The bound is on the absolute value, so a negative radius within it is returned unchanged.
    if (!metres || std::abs(*metres) > maxStandRadiusMetres) return std::nullopt;
    return metres;
}

bool gf_isSameParkOpt(const ParkOpt& a, const ParkOpt& b) {
    // Half hours must overlap, not match: 10..13 and 13..15 share slot 13. cs, cs2, seq and origin
    // are not compared.
    return a.day == b.day && a.real == b.real && a.reg == b.reg && a.airl == b.airl && a.type == b.type &&
           (a.hh & b.hh).any();
}
