/*
 * Converts and inspects UTF-8 text: it validates it, counts code points, converts to and from
 * UTF-16 and filesystem paths, and trims ASCII and Unicode blanks. Splitting and rejoining comma
 * lists build on that trimming. The rest formats numbers, plurals and star banners, compares type
 * codes and tags, and draws random numbers. lf_decodeUtf8 is the one decoder shared by validation
 * and UTF-16 conversion, so both accept exactly the same byte sequences. Random draws use one
 * engine per thread; gf_randomIndex and gf_shuffle consult the randomEnabled hook and
 * gf_oid2string the simulator hook, each with a fixed fallback when no hook is set.
 */
#include "core/strings.h"

#include "core/hooks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <gsl/narrow>

namespace {

// With no hook installed, random choices stay on.
bool randomOn() {
    const auto& hook = gf_coreHooks().randomEnabled;
    return hook ? hook() : true;
}

// Continuation bytes have the form 10xxxxxx: 0xA9 passes and 0xC3 does not.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// The code point of the UTF-8 sequence at text[i] and its length; nothing when the bytes there are
// not a valid sequence.
std::optional<std::pair<char32_t, std::size_t>> lf_decodeUtf8(std::string_view text, std::size_t i) {
    const std::size_t n = text.size();
    // Requires i < text.size(); both callers loop only while i is below the size.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) return std::pair<char32_t, std::size_t>{b0, 1};
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    // Lead bytes 0xC0 and 0xC1 are refused because they could only start an overlong two-byte
    // form, and 0xF5 and above because they would exceed U+10FFFF. Example: C3 A9 gives (0x03 <<
    // 6) | 0x29 = 0xE9 with length 2.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid.
    if (n - i < len) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if (!isContinuation(b)) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 yields 0, below the 0x800 a three-byte form needs) and
    // values above U+10FFFF such as F4 90 80 80. Also rejects the surrogates U+D800 to U+DFFF.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{cp, len};
}

// The UTF-8 forms of the non-ASCII blanks that gf_trim removes.
constexpr std::array<std::string_view, 20> unicodeBlanks{
    "\xC2\xA0",     "\xC2\x85",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
};

// The length of the blank that starts (or, with `atEnd`, ends) the text; 0 for none.
std::size_t lf_blankLength(std::string_view text, bool atEnd) {
    // ASCII blanks from gf_blankSet count as one byte. An ASCII edge byte that is not one of them
    // cannot belong to a multi-byte blank, so the table is scanned only when the edge byte is
    // non-ASCII.
    if (text.empty()) return 0;
    const char edge = atEnd ? text.back() : text.front();
    if (gf_blankSet.find(edge) != std::string_view::npos) return 1;
    if (static_cast<unsigned char>(edge) < 0x80) return 0;
    for (const std::string_view blank : unicodeBlanks)
        if (atEnd ? text.ends_with(blank) : text.starts_with(blank)) return blank.size();
    return 0;
}

} // namespace

// The empty text is valid; the scan stops at the first invalid sequence.
bool gf_isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto decoded = lf_decodeUtf8(text, i);
        if (!decoded) return false;
        i += decoded->second;
    }
    return true;
}

std::u16string utf8_to_wide(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so this reserve is
    // always enough.
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto decoded = lf_decodeUtf8(text, i);
        // Throws on the first invalid sequence; no partial result is returned.
        if (!decoded) throw std::runtime_error("utf8_to_wide: invalid UTF-8");
        char32_t cp = decoded->first;
        const std::size_t len = decoded->second;
        if (cp < 0x80) {
            out.push_back(static_cast<char16_t>(cp));
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string wide_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 2);
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char32_t cp = text[i];
        // A high surrogate must be followed by a low one, and a lone low surrogate throws. D83D
        // DE00 rebuilds 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
                throw std::runtime_error("wide_to_utf8: invalid UTF-16");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            throw std::runtime_error("wide_to_utf8: invalid UTF-16");
        }
        // Encodes by code-point range into one to four bytes, the inverse of lf_decodeUtf8.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// Counts the bytes that are not continuation bytes, which for valid UTF-8 is the number of code
// points: "é" is two bytes and counts 1. The input is not checked for validity.
std::size_t gf_utf8Length(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) ++n;
    return n;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    // string() would give the Windows ANSI code page; u8string is the bytes themselves on POSIX.
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// The bytes are taken as UTF-8 without any check.
std::filesystem::path utf8_to_path(std::string_view text) {
    return std::u8string(text.begin(), text.end());
}

// Strips blanks repeatedly from each end, ASCII and Unicode mixed; a text of blanks only becomes
// empty.
std::string gf_trim(std::string_view text) {
    while (const std::size_t n = lf_blankLength(text, false))
        text.remove_prefix(n);
    while (const std::size_t n = lf_blankLength(text, true))
        text.remove_suffix(n);
    return std::string(text);
}

std::vector<std::string> gf_splitAndTrim(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    // Empty text gives no pieces. Otherwise there is one piece more than there are delimiters,
    // with empty pieces kept: "a, b,," gives "a", "b", "", "".
    if (text.empty()) return pieces;
    pieces.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
    std::size_t start = 0;
    while (true) {
        const auto pos = text.find(delimiter, start);
        if (pos == std::string_view::npos) {
            pieces.push_back(gf_trim(text.substr(start)));
            break;
        }
        pieces.push_back(gf_trim(text.substr(start, pos - start)));
        start = pos + 1;
    }
    return pieces;
}

std::vector<std::string> gf_splitAtComma(std::string_view text) {
    return gf_splitAndTrim(text, ',');
}

// The pieces are moved into the list, not copied.
std::list<std::string> gf_splitAtCommaToList(std::string_view text) {
    auto pieces = gf_splitAtComma(text);
    return {std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end())};
}

void gf_normalizeCommaList(std::string& text) {
    const bool nonAscii =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    // Skips the rebuild for empty text and for pure ASCII without blanks. Non-ASCII text is always
    // rebuilt, since it may hold Unicode blanks.
    if (text.empty() || (!nonAscii && text.find_first_of(gf_blankSet) == std::string::npos)) return;
    // Joins the trimmed pieces with bare commas. "AIG, JF " becomes "AIG,JF", and empty pieces
    // remain, so "a, ,b" becomes "a,,b".
    text = fmt::format("{}", fmt::join(gf_splitAtComma(text), ","));
}

char gf_toUpperChar(char c) {
    // ASCII only, independent of the process locale.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only text is upper-cased, so upper must already be upper case: ("ABC", "abc") matches but
// ("abc", "abc") does not.
bool gf_equalsAsUpper(std::string_view upper, std::string_view text) {
    if (upper.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (gf_toUpperChar(text[i]) != upper[i]) return false;
    return true;
}

// True only when b is a followed by a single '*'. ("A320", "A320*") is true, the reverse order is
// false, and ("", "*") is true.
bool gf_equalsWithStar(std::string_view a, std::string_view b) {
    return b.size() == a.size() + 1 && b.back() == '*' && b.substr(0, a.size()) == a;
}

bool gf_isNonAircraftType(std::string_view icaoType) {
    static constexpr std::array<std::string_view, 9> codes{"BALL", "EMER", "GLID", "GRND", "GND",
                                                           "PARA", "SERV", "SHIP", "VENT"};
    // Any type longer than four characters counts as non-aircraft. An empty type is not in the
    // list and gives false.
    if (icaoType.size() > 4) return true;
    return std::find(codes.begin(), codes.end(), icaoType) != codes.end();
}

std::string gf_oid2string(std::uint32_t objectId) {
    const auto& hook = gf_coreHooks().simulatorIs2020;
    const bool is2020 = hook ? hook() : true;
    // Hex has no prefix and lower-case digits: 255 gives "255" for 2020 or with no hook, and "ff"
    // otherwise.
    return is2020 ? fmt::format("{}", objectId) : fmt::format("{:x}", objectId);
}

std::string gf_float2string(float value) {
    // A fractional value keeps one decimal and a whole one none: 2.5 gives "2.5" and 24.0 gives
    // "24".
    if (std::trunc(value) != value) return fmt::format("{:.1f}", value);
    return fmt::format("{:.0f}", value);
}

std::int32_t gf_percentage(std::int64_t part, std::int64_t whole) {
    // A whole below 1 gives 0 instead of dividing by zero or a negative number.
    if (whole < 1) return 0;
    // std::round rounds halves away from zero: 1 of 8 is 12.5 and gives 13, and 2 of 3 gives 67. A
    // result beyond int32, such as 3e9 of 1, throws gsl::narrowing_error.
    const double rounded = std::round(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
    // Beyond the 64-bit range the conversion itself would be undefined.
    if (!(std::fabs(rounded) < 9.0e18)) throw gsl::narrowing_error{};
    return gsl::narrow<std::int32_t>(static_cast<std::int64_t>(rounded));
}

// Negative counts and 1 take no "s", while 0 and 2 take "s". The unsigned overload treats only 1
// as singular.
std::string_view gf_plural(std::int64_t count) {
    return count == 1 || count < 0 ? "" : "s";
}
std::string_view gf_plural(std::int32_t count) {
    return count == 1 || count < 0 ? "" : "s";
}
std::string_view gf_plural(std::uint64_t count) {
    return count == 1 ? "" : "s";
}

std::string gf_starBanner(int widthA, int widthB, bool leadingLineEnd, bool trailingLineEnd,
                          std::string_view text) {
    std::string out = leadingLineEnd ? "\n" : "";
    // A negative sum counts as 0, and an odd width is raised by one. With widths 10 and 0 and text
    // "OK", 10 > 4 gives four stars on each side: "**** OK ****". Text too long for the width is
    // returned without stars.
    int width = std::max(0, widthA + widthB);
    if (width % 2 != 0) ++width;
    const auto w = static_cast<std::size_t>(width);
    if (text.empty()) {
        out.append(w, '*');
    } else if (w > text.size() + 2) {
        const std::size_t stars = w / 2 - 1;
        out.append(stars, '*');
        out += ' ';
        out += text;
        out += ' ';
        out.append(stars, '*');
    } else {
        out += text;
    }
    if (trailingLineEnd) out += '\n';
    return out;
}

std::mt19937& gf_randomEngine() {
    // Each thread gets its own engine, seeded from std::random_device on first use in that thread,
    // so callers need no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

std::int64_t gf_randomIndex(std::int64_t n) {
    // Fewer than two items, or random switched off, gives 0. Otherwise the result lies in [0, n),
    // e.g. 0 to 4 for n = 5.
    if (n < 2 || !randomOn()) return 0;
    return static_cast<std::int64_t>(gf_randomEngine()() % static_cast<std::uint64_t>(n));
}

void gf_shuffle(std::vector<std::string>& items) {
    // The order is left unchanged when random is off or there is nothing to reorder.
    if (items.size() > 1 && randomOn()) std::shuffle(items.begin(), items.end(), gf_randomEngine());
}

double gf_varyByPercent(double x, double p) {
    // The bit is drawn before the p check, so the engine advances even when nothing varies, and
    // the randomEnabled hook is not consulted. The result is exactly x minus or plus p percent: x
    // = 100, p = 10 gives 90 or 110.
    const bool minus = (gf_randomEngine()() & 1u) != 0;
    if (p <= 0.0) return x;
    const double delta = x * p / 100.0;
    return minus ? x - delta : x + delta;
}
