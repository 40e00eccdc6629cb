/*
 * Matches single aircraft.cfg lines. Most results are views into the line, so they stay valid only
 * while the line's text does. A key matcher skips the leading blanks, compares the key letter by
 * letter in lower case, and then lf_valueAfterKey requires '=' and trims the value. The quote rule
 * is applied on top of that, and the extractors built on lf_nonEmptyValue copy the result into
 * `out` only when it passes their length test.
 */
#include "liveries/cfg_lines.h"

#include <cstddef>

namespace {

// A byte outside ASCII is never a blank, whatever the locale.
constexpr bool lf_isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only ASCII letters are changed; every other byte compares as it is.
constexpr char lf_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t lf_skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && lf_isBlank(text[at]))
        ++at;
    return at;
}

// `lowerWord` (lower case) at `at`, letters in any case.
bool lf_wordAt(std::string_view text, std::size_t at, std::string_view lowerWord) {
    // Requires at <= text.size(), which lf_skipBlanks guarantees; with that, the difference cannot
    // wrap and the loop stays in range.
    if (text.size() - at < lowerWord.size()) return false;
    for (std::size_t i = 0; i < lowerWord.size(); ++i)
        if (lf_lower(text[at + i]) != lowerWord[i]) return false;
    return true;
}

} // namespace

std::string gf_upperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

namespace {

// The raw value of a line whose key ends before `at`: blanks, "=", blanks, the value up to its last
// non-blank character, which must not hold a line feed or a carriage return. Empty optional when the
// rest of the line is not of that form.
std::optional<std::string_view> lf_valueAfterKey(std::string_view line, std::size_t at) {
    at = lf_skipBlanks(line, at);
    // Example: the line   Title = "Foo"   with key title: the key ends at 7, '=' is at 8, the
    // value starts at 10 and the trailing blanks are trimmed, which leaves "Foo" with its quotes.
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    at = lf_skipBlanks(line, at + 1);
    std::size_t end = line.size();
    while (end > at && lf_isBlank(line[end - 1]))
        --end;
    const std::string_view value = line.substr(at, end - at);
    // Trailing line ends have already been trimmed as blanks, so only a line end inside the value
    // rejects the line; an empty value is rejected as well.
    if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string_view> gf_cfgRawValue(std::string_view line, std::string_view key) {
    const std::size_t at = lf_skipBlanks(line, 0);
    // Nothing is required right after the key here; the '=' test that follows rejects "titles = x"
    // for the key title.
    if (!lf_wordAt(line, at, key)) return std::nullopt;
    return lf_valueAfterKey(line, at + key.size());
}

std::string_view gf_cfgUnquotedView(std::string_view value) {
    // Examples: a"b"c gives b, x"abc gives an empty view, and a value without quotes comes back
    // whole.
    const std::size_t first = value.find('"');
    if (first == std::string_view::npos) return value;
    const std::size_t second = value.find('"', first + 1);
    if (second == std::string_view::npos) return {};
    return value.substr(first + 1, second - first - 1);
}

std::optional<std::string_view> gf_cfgKeyValue(std::string_view line, std::string_view key) {
    const auto raw = gf_cfgRawValue(line, key);
    if (!raw) return std::nullopt;
    return gf_cfgUnquotedView(*raw);
}

namespace {

bool lf_nonEmptyValue(std::string_view line, std::string_view key, std::string& out,
                      std::size_t minLength = 1) {
    const auto value = gf_cfgKeyValue(line, key);
    // The length is measured after the quote rule, so a quoted empty value fails even with
    // minLength 1.
    if (!value || value->size() < minLength) return false;
    out.assign(*value);
    return true;
}

} // namespace

bool lf_getTitle(std::string_view line, std::string& out) {
    return lf_nonEmptyValue(line, "title", out);
}

bool lf_getTexture(std::string_view line, std::string& out) {
    return lf_nonEmptyValue(line, "texture", out);
}

bool lf_getAtcParkingTypes(std::string_view line, std::string& out) {
    return lf_nonEmptyValue(line, "atc_parking_types", out);
}

bool lf_getAtcId(std::string_view line, std::string& out) {
    return lf_nonEmptyValue(line, "atc_id", out, 5);
}

bool lf_getIcaoAirline(std::string_view line, std::string& out) {
    const auto value = gf_cfgKeyValue(line, "icao_airline");
    if (!value) return false;
    // The comparison is exact case: zzzz is not replaced but upper-cased to ZZZZ.
    if (value->empty() || *value == "ZZZZ")
        out = "ZZZ";
    else
        out = gf_upperAscii(*value);
    return true;
}

std::string lf_icaoTypeDesignatorOf(std::string_view line) {
    const auto value = gf_cfgKeyValue(line, "icao_type_designator");
    if (!value) return {};
    // substr keeps a value shorter than 4 characters whole; an empty value gives the same empty
    // result as a line that is not an icao_type_designator line.
    return gf_upperAscii(value->substr(0, 4));
}

std::optional<std::string_view> lf_baseContainerValueOf(std::string_view line) {
    return gf_cfgKeyValue(line, "base_container");
}

bool lf_hasAtcIdKey(std::string_view line) {
    // No blank may stand between atc_id and '=' for this test to match.
    return line.find("atc_id=") != std::string_view::npos;
}

bool lf_hasAtcParkingTypesKey(std::string_view line) {
    return line.find("atc_parking_types") != std::string_view::npos;
}

std::string_view lf_fltsimNumberOf(std::string_view line) {
    // Only a comment that starts at the first character counts; a comment after blanks goes on to
    // the header tests.
    if (line.size() >= 2 && line.starts_with("//")) return {};
    std::size_t at = lf_skipBlanks(line, 0);
    if (lf_wordAt(line, at, "[fltsim.")) {
        at += 8;
        const std::size_t digits = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        // Requires at least one digit, a ']' right after the digits and nothing but blanks after
        // that: "[FLTSIM.12]  " gives 12.
        if (at > digits && at < line.size() && line[at] == ']' && lf_skipBlanks(line, at + 1) == line.size())
            return line.substr(digits, at - digits);
    }
    // A malformed header: "[fltsim." or "[FLTSIM." anywhere.
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos)
        return "10000";
    // "[FltSim.3x]" fails the well-formed test and holds neither exact spelling, so it ends here
    // with an empty result.
    return {};
}
