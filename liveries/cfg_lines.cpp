#include "liveries/cfg_lines.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr bool lf_isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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
    if (at >= line.size() || line[at] != '=') return std::nullopt;
    at = lf_skipBlanks(line, at + 1);
    // One pass: the end of the last non-blank character, and whether a line terminator comes before it.
    std::size_t end = at;
    bool terminator = false;
    bool terminatorInside = false;
    for (std::size_t i = at; i < line.size(); ++i) {
        const char c = line[i];
        if (!lf_isBlank(c)) {
            end = i + 1;
            terminatorInside = terminator;
        } else if (c == '\n' || c == '\r') {
            terminator = true;
        }
    }
    // No non-blank character after "=", or a line terminator inside the value.
    if (end == at || terminatorInside) return std::nullopt;
    return line.substr(at, end - at);
}

// A key word of the one-look matcher (lower case) and its key.
struct KeyWord {
    std::string_view word;
    CfgKey key;
};

// The key among `candidates` (none of which starts another) that the line at `at` gives a value for.
template <std::size_t N>
CfgKey lf_keyAmong(std::string_view line, std::size_t at, const std::array<KeyWord, N>& candidates,
                   std::string_view& rawValue) {
    for (const KeyWord& candidate : candidates) {
        if (!lf_wordAt(line, at, candidate.word)) continue;
        const auto value = lf_valueAfterKey(line, at + candidate.word.size());
        if (!value) return CfgKey::none;
        rawValue = *value;
        return candidate.key;
    }
    return CfgKey::none;
}

constexpr std::array<KeyWord, 2> keysOfT{KeyWord{"title", CfgKey::title},
                                         KeyWord{"texture", CfgKey::texture}};
constexpr std::array<KeyWord, 2> keysOfA{KeyWord{"atc_id", CfgKey::atcId},
                                         KeyWord{"atc_parking_types", CfgKey::atcParkingTypes}};
constexpr std::array<KeyWord, 2> keysOfI{KeyWord{"icao_airline", CfgKey::icaoAirline},
                                         KeyWord{"icao_type_designator", CfgKey::icaoTypeDesignator}};
constexpr std::array<KeyWord, 1> keysOfB{KeyWord{"base_container", CfgKey::baseContainer}};

} // namespace

std::optional<std::string_view> gf_cfgRawValue(std::string_view line, std::string_view key) {
    const std::size_t at = lf_skipBlanks(line, 0);
    if (!lf_wordAt(line, at, key)) return std::nullopt;
    return lf_valueAfterKey(line, at + key.size());
}

CfgKey gf_cfgKeyOf(std::string_view line, std::string_view& rawValue) {
    const std::size_t at = lf_skipBlanks(line, 0);
    if (at >= line.size()) return CfgKey::none;
    // The first letter picks the candidates.
    switch (lf_lower(line[at])) {
    case 't':
        return lf_keyAmong(line, at, keysOfT, rawValue);
    case 'a':
        return lf_keyAmong(line, at, keysOfA, rawValue);
    case 'i':
        return lf_keyAmong(line, at, keysOfI, rawValue);
    case 'b':
        return lf_keyAmong(line, at, keysOfB, rawValue);
    default:
        return CfgKey::none;
    }
}

std::string_view gf_cfgUnquotedView(std::string_view value) {
    // Values are short: a plain loop beats a library search here.
    const auto quoteFrom = [value](std::size_t at) {
        while (at < value.size() && value[at] != '"')
            ++at;
        return at;
    };
    const std::size_t first = quoteFrom(0);
    if (first == value.size()) return value;
    const std::size_t second = quoteFrom(first + 1);
    if (second == value.size()) return {};
    return value.substr(first + 1, second - first - 1);
}

std::string gf_cfgUnquote(std::string_view value) {
    return std::string(gf_cfgUnquotedView(value));
}

std::optional<std::string> gf_cfgKeyValue(std::string_view line, std::string_view key) {
    const auto raw = gf_cfgRawValue(line, key);
    if (!raw) return std::nullopt;
    return gf_cfgUnquote(*raw);
}

namespace {

bool lf_nonEmptyValue(std::string_view line, std::string_view key, std::string& out,
                      std::size_t minLength = 1) {
    auto value = gf_cfgKeyValue(line, key);
    if (!value || value->size() < minLength) return false;
    out = std::move(*value);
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
    auto value = gf_cfgKeyValue(line, "icao_airline");
    if (!value) return false;
    if (value->empty() || *value == "ZZZZ")
        out = "ZZZ";
    else
        out = gf_upperAscii(*value);
    return true;
}

std::string lf_icaoTypeDesignatorOf(std::string_view line) {
    const auto value = gf_cfgKeyValue(line, "icao_type_designator");
    if (!value) return {};
    return gf_upperAscii(std::string_view(*value).substr(0, 4));
}

std::optional<std::string> lf_baseContainerValueOf(std::string_view line) {
    return gf_cfgKeyValue(line, "base_container");
}

bool lf_hasAtcIdKey(std::string_view line) {
    return line.find("atc_id=") != std::string_view::npos;
}

bool lf_hasAtcParkingTypesKey(std::string_view line) {
    return line.find("atc_parking_types") != std::string_view::npos;
}

std::string_view lf_fltsimNumberViewOf(std::string_view line) {
    if (line.size() >= 2 && line.starts_with("//")) return {};
    if (line.find('[') == std::string_view::npos) return {}; // most lines: no header of any form
    std::size_t at = lf_skipBlanks(line, 0);
    if (lf_wordAt(line, at, "[fltsim.")) {
        at += 8;
        const std::size_t digits = at;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9')
            ++at;
        if (at > digits && at < line.size() && line[at] == ']' && lf_skipBlanks(line, at + 1) == line.size())
            return line.substr(digits, at - digits);
    }
    // A "[fltsim." or "[FLTSIM." anywhere: one look at each '['.
    for (std::size_t bracket = line.find('['); bracket != std::string_view::npos;
         bracket = line.find('[', bracket + 1)) {
        const std::string_view from = line.substr(bracket);
        if (from.starts_with("[fltsim.") || from.starts_with("[FLTSIM.")) return "10000";
    }
    return {};
}

std::string lf_fltsimNumberOf(std::string_view line) {
    return std::string(lf_fltsimNumberViewOf(line));
}
