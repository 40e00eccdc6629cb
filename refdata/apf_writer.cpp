#include "refdata/apf_writer.h"

#include "core/file_io.h"
#include "core/log.h"
#include "core/outside_text.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/timeutil.h"
#include "core/version.h"
#include "core/xml.h"
#include "refdata/airl_type_key.h"
#include "refdata/type_lookups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <gsl/narrow>

namespace {

// The digits of a double in fixed notation with `decimals` digits after the point, exactly rounded
// (a tie goes to the even digit), into `buffer` (at least 64 chars). Returns the end, or nullptr for
// what this path does not take: NaN, infinities, 2^64 and above, more than 17 decimals.
//
// A finite double is m * 2^e with an integer m below 2^53; m * 10^decimals then stays below 2^110, so
// the scaled value and its remainder are exact in 128 bits.
char* lf_fixedDigits(char* buffer, double value, int decimals) {
    if (decimals < 0 || decimals > 17) return nullptr;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff || biased > 1023 + 63) return nullptr;
    __extension__ using u128 = unsigned __int128;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int exponent = (biased == 0 ? 1 : biased) - 1075;
    static constexpr std::array<std::uint64_t, 18> powers{1,
                                                          10,
                                                          100,
                                                          1000,
                                                          10000,
                                                          100000,
                                                          1000000,
                                                          10000000,
                                                          100000000,
                                                          1000000000,
                                                          10000000000,
                                                          100000000000,
                                                          1000000000000,
                                                          10000000000000,
                                                          100000000000000,
                                                          1000000000000000,
                                                          10000000000000000,
                                                          100000000000000000};
    u128 scaled = u128{mantissa} * powers[static_cast<std::size_t>(decimals)];
    if (exponent >= 0) {
        scaled <<= exponent; // below 2^64 * 10^17 < 2^128
    } else if (exponent <= -111) {
        scaled = 0; // below half a unit of the last digit
    } else {
        const int shift = -exponent;
        const u128 remainder = scaled & ((u128{1} << shift) - 1);
        const u128 half = u128{1} << (shift - 1);
        scaled >>= shift;
        if (remainder > half || (remainder == half && (scaled & 1) != 0)) ++scaled;
    }
    // The digits from the last one leftwards, two at a time once the rest fits 64 bits; then zeros up
    // to one digit before the point.
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Room past the last digit: the whole part and the decimals go out with copies of a fixed length.
    constexpr std::size_t copied = 24;
    std::array<char, 48 + copied> digits;
    char* const last = digits.data() + 48;
    std::memset(last, '0', copied);
    char* first = last;
    while (scaled > std::numeric_limits<std::uint64_t>::max()) {
        *--first = static_cast<char>('0' + static_cast<int>(scaled % 10));
        scaled /= 10;
    }
    auto rest = static_cast<std::uint64_t>(scaled);
    while (rest >= 100) {
        first -= 2;
        std::memcpy(first, pairs + 2 * (rest % 100), 2);
        rest /= 100;
    }
    if (rest >= 10) {
        first -= 2;
        std::memcpy(first, pairs + 2 * rest, 2);
    } else {
        *--first = static_cast<char>('0' + rest);
    }
    while (last - first < decimals + 1)
        *--first = '0';
    char* at = buffer;
    if ((bits >> 63) != 0) *at++ = '-';
    const std::ptrdiff_t whole = (last - first) - decimals;
    // At most 1 + 21 + 1 + 24 characters are touched (the buffer holds 64); past the number they are
    // left as they may be.
    if (whole <= static_cast<std::ptrdiff_t>(copied))
        std::memcpy(at, first, copied);
    else
        std::memcpy(at, first, static_cast<std::size_t>(whole));
    at += whole;
    if (decimals > 0) {
        *at++ = '.';
        std::memcpy(at, first + whole, copied); // decimals <= 17
        at += decimals;
    }
    return at;
}

} // namespace

void gf_appendFixed(std::string& out, double value, int decimals) {
    // The digits go to a buffer on the stack, then onto the text: growing the text by a margin first
    // would fill the margin with zeros for every number.
    std::array<char, 64> buffer; // a sign, 20 digits before the point, 17 after
    if (const char* end = lf_fixedDigits(buffer.data(), value, decimals)) {
        out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
        return;
    }
    std::array<char, 400> digits; // the longest double in fixed notation with a few decimals
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec == std::errc{})
        out.append(digits.data(), result.ptr);
    else
        fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
}

namespace {

// Whether an XML file can hold the text (escaped): valid UTF-8 without a control character other than a
// tab, a line feed or a carriage return, and without the non-characters U+FFFE and U+FFFF.
bool lf_xmlCanHold(std::string_view text) {
    bool ascii = true;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        ascii = ascii && byte < 0x80;
    }
    return ascii || (gf_isValidUtf8(text) && text.find("\xEF\xBF\xBE") == std::string_view::npos &&
                     text.find("\xEF\xBF\xBF") == std::string_view::npos);
}

// Builds an XML document as text, element by element, in the layout pugixml saves with two blanks of
// indent: an element without children ends in " />", one with children gets a closing tag of its own.
// A scan writes thousands of stands: building the text directly is several times faster than a DOM.
class XmlText {
public:
    // Writes into `out`, which it empties first; its room is kept.
    XmlText(std::string& out, std::size_t expectedSize) : out(out) {
        out.clear();
        out.reserve(expectedSize);
    }

    void open(std::string_view name) {
        if (!names.empty() && !hasChildren.back()) {
            out += ">\n";
            hasChildren.back() = true;
        }
        indent();
        out += '<';
        out += name;
        names.push_back(name);
        hasChildren.push_back(false);
    }
    void close() {
        const std::string_view name = names.back();
        const bool children = hasChildren.back();
        names.pop_back();
        hasChildren.pop_back();
        if (!children) {
            out += " />\n";
            return;
        }
        indent();
        out += "</";
        out += name;
        out += ">\n";
    }
    // A value as pugixml escapes it in double quotes; it ends at a NUL, as a C string would. A text
    // from outside (a folder's name, a manifest's or a scenery file's text) may hold what no XML file
    // can: such a value goes in made safe as outside text is for the log (its control bytes and the
    // bytes that are no UTF-8 as visible escapes, "\x01", "\n", "\xFF"), so that the file stays
    // well-formed and reads back. Every other value reads back as it was given.
    void attribute(std::string_view name, std::string_view value) {
        startAttribute(name);
        // Most values need no escape and go in whole.
        if (isPlain(value)) {
            out += value;
        } else {
            value = value.substr(0, value.find('\0'));
            if (lf_xmlCanHold(value))
                gf_appendAttributeText(out, value);
            else
                gf_appendAttributeText(out, gf_outsideText(value, outsideTextNoLimit));
        }
        out += '"';
    }
    void boolAttribute(std::string_view name, bool value) { attribute(name, value ? "true" : "false"); }
    void intAttribute(std::string_view name, std::int64_t value) {
        startAttribute(name);
        fmt::format_to(std::back_inserter(out), "{}", value);
        out += '"';
    }
    // A number with `decimals` digits after the point (fixed notation), as gf_appendFixed writes it.
    void attribute(std::string_view name, double value, int decimals) {
        startAttribute(name);
        gf_appendFixed(out, value, decimals);
        out += '"';
    }
    void parameter(std::string_view key, std::string_view value) {
        open("parameter");
        attribute("name", key);
        attribute("value", value);
        close();
    }
    void intParameter(std::string_view key, std::int64_t value) {
        open("parameter");
        attribute("name", key);
        intAttribute("value", value);
        close();
    }
    void boolParameter(std::string_view key, bool value) { parameter(key, value ? "true" : "false"); }
    // A child without children of its own, given whole: from its '<' to its " />" and the line's end.
    void leaf(std::string_view element) {
        if (!names.empty() && !hasChildren.back()) {
            out += ">\n";
            hasChildren.back() = true;
        }
        const std::size_t at = out.size();
        const std::size_t blanks = 2 * names.size();
        out.resize(at + blanks + element.size());
        char* to = out.data() + at;
        std::memset(to, ' ', blanks);
        std::memcpy(to + blanks, element.data(), element.size());
    }
    // Whether an attribute value goes in as it is (attribute() escapes nothing in it): printable ASCII
    // without the characters XML escapes.
    static bool isPlain(std::string_view value) {
        return std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 32 && byte < 128 && c != '&' && c != '<' && c != '"';
        });
    }

    std::string& out;

private:
    void indent() { out.append(2 * names.size(), ' '); }
    void startAttribute(std::string_view name) {
        out += ' ';
        out += name;
        out += "=\"";
    }

    std::vector<std::string_view> names;
    std::vector<bool> hasChildren;
};

void lf_appendMeta(XmlText& xml, std::int32_t simKind) {
    MetaData meta;
    meta.setSim(simKind);
    const auto info = [&xml](std::string_view name, std::string_view value) {
        xml.open("info");
        xml.attribute("name", name);
        xml.attribute("value", value);
        xml.close();
    };
    xml.open("meta");
    info("author", gf_productName);
    info("version", gf_programVersion.toString());
    info("date", gf_utcDateNow());
    info("copyright", gf_copyrightText);
    info("sim", fmt::format("{}", meta.sim));
    if (meta.sim <= 0) {
        if (meta.p3d.empty())
            info("MSFS", meta.msfs);
        else
            info("P3D", "v56");
    }
    xml.close();
}

void lf_appendHeader(XmlText& xml, const ApfData& data, int mode) {
    xml.open("parameters");
    xml.parameter("airport_name", data.airport_name);
    xml.parameter("publisher", data.publisher);
    if (data.handmade) xml.parameter("handmade", "true");
    if (data.handmade || mode == apfAirportMode) xml.intParameter("altitude", std::int64_t{data.altitude});
    if (mode == apfAirportMode)
        xml.intParameter("num_parkpos", static_cast<std::int64_t>(data.stands.size()));
    if (data.handmade) {
        xml.intParameter("Qf_real", std::int64_t{data.Qf_real});
        xml.intParameter("Qf_soft", std::int64_t{data.Qf_soft});
    }
    if (data.publisher.empty()) {
        xml.parameter("BGLpath", data.BGLpath);
        xml.parameter("manufacturer", data.manufacturer);
        xml.parameter("creator", data.creator);
    }
    if (mode == apfLearnedMode) {
        // MAX_FIT counts half hours: 24.0 hours are 47.
        const double doubled = std::round(2.0 * static_cast<double>(MAX_FIT_FL.value.load()));
        if (!(std::fabs(doubled) < 2147483648.0)) throw gsl::narrowing_error{};
        const std::int32_t maxFit = gsl::narrow<std::int32_t>(static_cast<std::int64_t>(doubled)) - 1;
        xml.intParameter("RANGE", std::int64_t{RANGE.value.load()});
        xml.boolParameter("AUTO_RANGE", AUTO_RANGE.value.load());
        xml.boolParameter("WEEK", WEEK.value.load());
        xml.boolParameter("PARK_SOFT", PARK_SOFT.value.load());
        xml.intParameter("parking_percentage", std::int64_t{parking_percentage.value.load()});
        xml.boolParameter("INITIAL_LOAD_ONLY", INITIAL_LOAD_ONLY.value.load());
        xml.intParameter("MAX_FIT", std::int64_t{maxFit});
        xml.intParameter("MAX_LIVE_SEL", std::int64_t{MAX_LIVE_SEL.value.load()});
    }
    xml.close();
}

void lf_appendPosition(XmlText& xml, const ParkPos& stand) {
    xml.attribute("latitude", stand.lat, 6);
    xml.attribute("longitude", stand.lon, 6);
    xml.attribute("heading", stand.heading * degreesPerRadian, 1);
    xml.attribute("radius", stand.radius * metresPerNm, 1);
    if (stand.heli)
        xml.attribute("heli", "true");
    else
        xml.boolAttribute("cargo", stand.cargo);
    xml.boolAttribute("ramp", stand.ramp);
    if (stand.manual) xml.attribute("manual", "true");
}

void lf_appendFlights(XmlText& xml, const ParkPos& stand) {
    for (const ParkOpt& entry : stand.opts) {
        if (entry.seq == 0) continue;
        const auto hh = gf_bitset2hours(entry.hh);
        if (!hh) {
            gf_logError(fmt::format("bit set problem: {} {} {}", entry.reg, entry.cs, gf_airlTypeKey(entry)));
            continue;
        }
        xml.open("opt");
        xml.attribute("reg", entry.reg);
        if (!gf_findRegRecord(entry.reg)) {
            xml.attribute("airl", entry.airl);
            xml.attribute("type", entry.type);
        }
        if (entry.real == 0) xml.attribute("soft", "true");
        xml.intAttribute("day", std::int64_t{entry.day});
        xml.attribute("hh", *hh);
        // A second callsign without a first is written too: ":A" reads back as it was learned.
        if (!entry.cs.empty() || !entry.cs2.empty())
            xml.attribute("cs", entry.cs2.empty() ? entry.cs : entry.cs + ":" + entry.cs2);
        if (entry.cpl) xml.attribute("cpl", "true");
        xml.close();
    }
}

// A stand of an airport file as one line built on the stack, as lf_appendStand writes it through the
// element calls; false (nothing written) for what this path does not take: an id that needs escapes
// or is long, a number that gf_appendFixed writes by its slow path.
bool lf_appendAirportStandLine(XmlText& xml, const ParkPos& stand) {
    constexpr std::size_t maxId = 128;
    if (stand.id.size() > maxId || !XmlText::isPlain(stand.id)) return false;
    // The fixed parts (about 110 characters), the id and four numbers of at most 64 characters each.
    std::array<char, 128 + maxId + 4 * 64> line;
    char* at = line.data();
    const auto put = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    const auto number = [&at](double value, int decimals) {
        at = lf_fixedDigits(at, value, decimals);
        return at != nullptr;
    };
    put("<parkpos id=\"");
    put(stand.id);
    put("\" latitude=\"");
    if (!number(stand.lat, 6)) return false;
    put("\" longitude=\"");
    if (!number(stand.lon, 6)) return false;
    put("\" heading=\"");
    if (!number(stand.heading * degreesPerRadian, 1)) return false;
    put("\" radius=\"");
    if (!number(stand.radius * metresPerNm, 1)) return false;
    if (stand.heli)
        put("\" heli=\"true");
    else
        put(stand.cargo ? "\" cargo=\"true" : "\" cargo=\"false");
    put(stand.ramp ? "\" ramp=\"true" : "\" ramp=\"false");
    if (stand.manual) put("\" manual=\"true");
    put("\" />\n");
    xml.leaf(std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
    return true;
}

void lf_appendStand(XmlText& xml, const ParkPos& stand, int mode, bool handmade) {
    if (mode == apfAirportMode && lf_appendAirportStandLine(xml, stand)) return;
    xml.open("parkpos");
    xml.attribute("id", stand.id);
    if (mode == apfAirportMode) {
        lf_appendPosition(xml, stand);
        xml.close();
        return;
    }
    const bool changed = stand.radius_change || stand.cargo_change;
    if (!changed || stand.manual) {
        if (stand.manual || handmade) lf_appendPosition(xml, stand);
    } else if (handmade) {
        // A handmade file is read back like an airport file: every stand needs its position, which
        // holds the changed radius and cargo use.
        lf_appendPosition(xml, stand);
        if (stand.radius_change) xml.attribute("radius_change", "true");
        if (stand.cargo_change) xml.attribute("cargo_change", "true");
    } else {
        if (stand.radius_change) {
            xml.attribute("radius_change", "true");
            xml.attribute("radius", stand.radius * metresPerNm, 1);
        }
        if (stand.cargo_change) {
            xml.attribute("cargo_change", "true");
            xml.boolAttribute("cargo", stand.cargo);
        }
    }
    lf_appendFlights(xml, stand);
    xml.close();
}

} // namespace

void gf_apfTextInto(std::string& out, const ApfData& data, int mode, std::int32_t simKind) {
    // One allocation for the whole text at most: a stand's line with its position takes about 130
    // characters besides its id, a flight's about 100.
    std::size_t expected = 1024;
    for (const ParkPos& stand : data.stands)
        expected += 136 + stand.id.size() + 112 * stand.opts.size();
    XmlText xml(out, expected);
    xml.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml.open("root");
    lf_appendMeta(xml, simKind);
    lf_appendHeader(xml, data, mode);
    xml.open("parkpositions");
    for (const ParkPos& stand : data.stands)
        lf_appendStand(xml, stand, mode, data.handmade);
    xml.close();
    xml.close();
}

std::string gf_apfText(const ApfData& data, int mode, std::int32_t simKind) {
    std::string text;
    gf_apfTextInto(text, data, mode, simKind);
    return text;
}

bool gf_writeApf(const ApfData& data, const std::filesystem::path& path, int mode, std::int32_t simKind,
                 std::error_code* error) {
    const std::string text = gf_apfText(data, mode, simKind);
    if (!path.empty() && path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    return gf_writeFileAtomically(path, text, error);
}
