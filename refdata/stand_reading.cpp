#include "refdata/stand_reading.h"

#include "core/units.h"
#include "core/version.h"
#include "core/xml.h"
#include "refdata/parking_quality.h"
#include "refdata/type_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// The attributes of a stand element that its reading takes; empty handles for absent ones.
struct StandAttributes {
    pugi::xml_attribute id, latitude, longitude, heading, radius, cargo, ramp, heli;
};

// The attributes of a flight (opt) element, likewise.
struct OptAttributes {
    pugi::xml_attribute reg, airl, type, soft, day, hh, cs, cpl;
};

// The node's name is `wanted`, compared in place: a string_view compare of each name (with the library's
// children by name) cost 10-12 % of the whole read (CPU time per read, 10,000 stands and the demo airport).
bool lf_isNamed(const char* name, std::string_view wanted) {
    std::size_t k = 0;
    for (; k < wanted.size(); ++k)
        if (name[k] != wanted[k]) return false;
    return name[k] == '\0';
}

// fn(child) for the element's children of the name, in order.
template <typename Fn> void lf_forEachChild(const pugi::xml_node& element, std::string_view name, Fn&& fn) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (lf_isNamed(child.name(), name)) fn(child);
}

template <typename Attributes>
using AttributeNames = std::array<std::pair<std::string_view, pugi::xml_attribute Attributes::*>, 8>;

// In the order the program writes them.
constexpr AttributeNames<StandAttributes> standAttributeNames{{{"id", &StandAttributes::id},
                                                               {"latitude", &StandAttributes::latitude},
                                                               {"longitude", &StandAttributes::longitude},
                                                               {"heading", &StandAttributes::heading},
                                                               {"radius", &StandAttributes::radius},
                                                               {"cargo", &StandAttributes::cargo},
                                                               {"heli", &StandAttributes::heli},
                                                               {"ramp", &StandAttributes::ramp}}};

constexpr AttributeNames<OptAttributes> optAttributeNames{{{"reg", &OptAttributes::reg},
                                                           {"airl", &OptAttributes::airl},
                                                           {"type", &OptAttributes::type},
                                                           {"soft", &OptAttributes::soft},
                                                           {"day", &OptAttributes::day},
                                                           {"hh", &OptAttributes::hh},
                                                           {"cs", &OptAttributes::cs},
                                                           {"cpl", &OptAttributes::cpl}}};

// The element's attributes of the given names, the first of a name counting: one pass over the
// attributes, each name looked for from the one after the name before, so that an element written in
// the program's order finds each name at the first compare. Asking for each attribute by name compared
// some 30 names per element: this pass made the park airport's read 12-15 % faster.
template <typename Attributes>
Attributes lf_attributesOf(const pugi::xml_node& element, const AttributeNames<Attributes>& names) {
    Attributes found;
    std::size_t next = 0;
    unsigned taken = 0; // bit k: names[k] found
    for (const pugi::xml_attribute attribute : element.attributes()) {
        const char* name = attribute.name();
        for (std::size_t tried = 0; tried < names.size(); ++tried) {
            const std::size_t k = (next + tried) % names.size();
            if (!lf_isNamed(name, names[k].first)) continue;
            if (!(taken & (1u << k))) found.*names[k].second = attribute;
            taken |= 1u << k;
            next = k + 1;
            break;
        }
    }
    return found;
}

StandAttributes lf_standAttributes(const pugi::xml_node& parkpos) {
    return lf_attributesOf(parkpos, standAttributeNames);
}

OptAttributes lf_optAttributes(const pugi::xml_node& opt) {
    return lf_attributesOf(opt, optAttributeNames);
}

// The registration table's airline (its operator when it gives one) and type of a registration.
struct RegistrationRow {
    std::string airl;
    std::string type;
};

// The rows of the registrations met in one file, each looked up once: files repeat the same few aircraft
// thousands of times. The registrations are views into the document.
class RegistrationRows {
public:
    const std::optional<RegistrationRow>& of(std::string_view reg) {
        const auto [at, added] = rows_.try_emplace(reg);
        if (added)
            if (const auto record = gf_findRegRecord(reg))
                at->second = RegistrationRow{record->opr.empty() ? record->airl : record->opr, record->type};
        return at->second;
    }

private:
    std::unordered_map<std::string_view, std::optional<RegistrationRow>> rows_;
};

// The callsigns, airline and type of the flight.
OptIdentity lf_identity(const OptAttributes& attributes, RegistrationRows& registrations) {
    OptIdentity identity;
    const std::string_view cs = attributes.cs.as_string();
    const auto colon = cs.find(':');
    identity.cs = cs.substr(0, colon);
    if (colon != std::string_view::npos) identity.cs2 = cs.substr(colon + 1);
    const std::string_view reg = attributes.reg.as_string();
    if (!reg.empty())
        if (const auto& row = registrations.of(reg)) {
            identity.airl = row->airl;
            identity.type = row->type;
            return identity;
        }
    identity.airl = attributes.airl.as_string();
    identity.type = attributes.type.as_string();
    return identity;
}

// The stand's flights: its child elements named "opt" with an "hh" and a day 1..7.
std::vector<ParkOpt> lf_readOpts(const pugi::xml_node& parkpos, std::string_view standId,
                                 std::uint32_t origin, RegistrationRows& registrations,
                                 std::vector<std::string>* notKept) {
    std::vector<ParkOpt> opts;
    // Room for all at once: growing the vector flight by flight cost 10-13 % of the demo airport's read.
    std::size_t count = 0;
    lf_forEachChild(parkpos, "opt", [&](const pugi::xml_node&) { ++count; });
    opts.reserve(count);
    lf_forEachChild(parkpos, "opt", [&](const pugi::xml_node& opt) {
        const OptAttributes attributes = lf_optAttributes(opt);
        const std::string_view hh = attributes.hh.as_string();
        const int day = attributes.day.as_int(0);
        const auto lost = [&](std::string_view why) {
            if (notKept)
                notKept->push_back(fmt::format("flight {} {} of stand '{}': {}", attributes.reg.as_string(),
                                               attributes.cs.as_string(), standId, why));
        };
        if (hh.empty() || day < 1 || day > 7) {
            lost(hh.empty() ? std::string("no half hours")
                            : fmt::format("day '{}'", attributes.day.as_string()));
            return;
        }
        OptIdentity identity = lf_identity(attributes, registrations);
        ParkOpt& entry = opts.emplace_back();
        entry.cs = std::move(identity.cs);
        entry.cs2 = std::move(identity.cs2);
        entry.airl = std::move(identity.airl);
        entry.type = std::move(identity.type);
        entry.reg = attributes.reg.as_string();
        entry.hh = gf_hours2bitset(hh);
        if (entry.hh.none()) lost(fmt::format("half hours '{}' do not read", hh));
        entry.seq = static_cast<std::uint32_t>(opts.size());
        entry.day = static_cast<std::uint32_t>(day);
        entry.origin = origin;
        entry.real = attributes.soft.as_bool(false) ? 0 : 1;
        entry.cpl = attributes.cpl.as_bool(false);
    });
    return opts;
}

double lf_numberOr(const pugi::xml_attribute& attribute, double otherwise) {
    return gf_finiteNumber(attribute.as_string()).value_or(otherwise);
}

void lf_appendStand(std::vector<ParkPos>& stands, const pugi::xml_node& parkpos,
                    const StandAttributes& attributes, std::string id, std::uint32_t origin,
                    RegistrationRows& registrations, std::vector<std::string>* notKept = nullptr) {
    const double lat = lf_numberOr(attributes.latitude, 0.0);
    const double lon = lf_numberOr(attributes.longitude, 0.0);
    const auto skipped = [&](std::string_view why) {
        if (!notKept) return;
        const auto flights = parkpos.children("opt");
        notKept->push_back(fmt::format("stand '{}' {} with {} flights", id, why,
                                       std::distance(flights.begin(), flights.end())));
    };
    if (lat == 0.0 && lon == 0.0) return skipped("at 0/0");
    // Files of other people: a position off the earth is no stand.
    if (std::abs(lat) > 90.0 || std::abs(lon) > 180.0) return skipped("off the earth");
    // A radius beyond any stand's counts as absent, and a heading is taken within one turn: values of
    // that size would not read back as written after the conversions (metres to nautical miles,
    // degrees to radians) and would drift with every save.
    double radius = lf_numberOr(attributes.radius, 0.0);
    if (notKept && (radius < 0.0 || radius > maxStandRadiusMetres))
        notKept->push_back(fmt::format("stand '{}': radius '{}' m", id, attributes.radius.as_string()));
    if (std::abs(radius) > maxStandRadiusMetres) radius = 0.0;
    double heading = lf_numberOr(attributes.heading, 0.0);
    if (std::abs(heading) > 360.0) heading = std::fmod(heading, 360.0);
    std::vector<ParkOpt> opts = lf_readOpts(parkpos, id, origin, registrations, notKept);
    stands.emplace_back(std::move(id), std::move(opts), lat, lon, heading * radiansPerDegree, radius,
                        attributes.cargo.as_bool(false), attributes.ramp.as_bool(false),
                        attributes.heli.as_bool(false));
}

// Without the blanks around it (tested by hand: find_first_not_of looks each character up in the set).
std::string_view lf_trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

OptIdentity gf_optIdentity(const pugi::xml_node& opt) {
    RegistrationRows registrations;
    return lf_identity(lf_optAttributes(opt), registrations);
}

void gf_appendStand(std::vector<ParkPos>& stands, const pugi::xml_node& parkpos, std::string id,
                    std::uint32_t origin) {
    RegistrationRows registrations;
    lf_appendStand(stands, parkpos, lf_standAttributes(parkpos), std::move(id), origin, registrations);
}

ParkingFileStands gf_readStandsOf(const pugi::xml_node& section, std::size_t expected) {
    ParkingFileStands read;
    read.stands.reserve(expected);
    // The ids seen (views into the document) in one block, given back whole at the end: with a plain
    // set (a node allocated and freed per stand) the program stayed 5 MB larger after it had left a park
    // airport in the hour-long soak, beyond its 5 % bound on resident memory.
    std::pmr::monotonic_buffer_resource idMemory(expected * 48 + 1024);
    std::pmr::unordered_set<std::string_view> seen(&idMemory);
    seen.reserve(expected);
    RegistrationRows registrations;
    std::size_t position = 0;
    for (pugi::xml_node parkpos = section.first_child(); parkpos; parkpos = parkpos.next_sibling()) {
        if (!lf_isNamed(parkpos.name(), "parkpos")) continue;
        ++position;
        const StandAttributes attributes = lf_standAttributes(parkpos);
        const std::string_view id = lf_trimmed(attributes.id.as_string());
        if (id.empty()) {
            read.errorNumber = 93;
            read.refusal = fmt::format("Parking position #{} has {} '{}' attribute.", position,
                                       attributes.id ? "empty" : "no", "id");
            break;
        }
        const std::size_t before = read.stands.size();
        lf_appendStand(read.stands, parkpos, attributes, std::string(id), 1, registrations, &read.notKept);
        if (!seen.insert(id).second) {
            // Read (its flights' faults logged) before the file is refused, as one stand after the other.
            read.stands.erase(read.stands.begin() + static_cast<std::ptrdiff_t>(before), read.stands.end());
            read.errorNumber = 94;
            read.refusal = fmt::format("Parking position '{}' appears more than once.", id);
            break;
        }
        if (read.stands.size() == before) continue;
        const ParkPos& stand = read.stands.back();
        const auto [real, soft] = gf_standScores(stand);
        read.realScores += real;
        read.softScores += soft;
        read.anyEntry = read.anyEntry || !stand.opts.empty();
    }
    return read;
}

ParkingFileStands gf_readParkpositions(const pugi::xml_node& doc) {
    const auto section = gf_rootChild(doc, "parkpositions");
    if (!section) return {};
    // The count the file's header gives, as a first size only (the file may give any number, or none).
    const auto stated = gf_readIntParameter(doc, "num_parkpos").value_or(0);
    return gf_readStandsOf(section, static_cast<std::size_t>(std::clamp(stated, 0, 20000)));
}
