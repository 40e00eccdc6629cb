#pragma once
// The stands of an airport and the flights seen at them, as the airport files and the learned parking
// files hold them: the in-memory records, the half-hour text form and the attribute values' rules. The
// reading of stands from a document is in stand_reading.h.
//
// File layout: root (optional) > meta, parameters > parameter (name, value), parkpositions > parkpos
// (one per stand, attributes id, latitude, longitude, heading, radius, heli, cargo, ramp, manual,
// radius_change, cargo_change) > opt (one per flight: reg, airl, type, soft, day, hh, cs, cpl).

#include "core/units.h"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

// The half-hour slots 0..47 of a UTC day; bit n is slot n.
using HalfHourSet = std::bitset<48>;

// One flight seen at a stand.
struct ParkOpt {
    std::string airl;
    std::string type;
    std::string reg;
    std::string cs;
    std::string cs2; // the callsign under which the same aircraft leaves; may be empty
    HalfHourSet hh;
    std::uint32_t seq = 0;    // number within its stand from 1; 0: neither written nor scored
    std::uint32_t day = 0;    // 1..7, Monday 1
    std::uint32_t origin = 0; // 1 read from the airport file, 0 learned
    std::uint32_t real = 1;   // 1 real flight, 0 soft
    bool cpl = false;         // coupled
    // Run-time mark of the stand search: the flight is in use elsewhere for the current calculation
    // (live, shown or picked), so this stand does not show it. It stays a learned flight; false when read.
    bool inUse = false;
};

// One stand.
struct ParkPos {
    // Takes the id and the flights; the heading in radians, the radius in metres (kept in nautical
    // miles). Every other flag starts false, sid 0, no neighbours (the airport-file reader sets them).
    ParkPos(std::string id, std::vector<ParkOpt> opts, double lat, double lon, double heading,
            double radiusMetres, bool cargo, bool ramp, bool heli);

    std::vector<ParkOpt> opts;
    std::string id;
    std::vector<std::uint32_t> adjacent; // sid of the neighbouring stands
    double lat = 0.0;                    // degrees
    double lon = 0.0;                    // degrees
    double heading = 0.0;                // radians
    double radius = 0.0;                 // nautical miles
    std::uint32_t sid = 0;               // 1, 2, ... in list order, set by the airport-file reader
    bool manual = false;                 // created by hand in a learned file
    bool radius_change = false;
    bool cargo_change = false;
    // Run-time flags of the traffic engine; false when read.
    bool held = false;         // taken in the current selection
    bool occupied = false;     // a live aircraft stands there
    bool blocked = false;      // the reserved stand or the user's stand
    bool adjacentHeld = false; // next to a held stand
    bool cargo = false;
    bool ramp = false;
    bool heli = false;
};

// A stand's radius in a file above this (metres) is no stand's and reads as absent.
inline constexpr double maxStandRadiusMetres = 10000.0;

// "5" -> slot 5, "10:13" -> 10..13, "3,7" -> 3 and 7. Errors are logged; the empty set on any error
// of the range form (a bad piece of the list form is skipped).
HalfHourSet gf_hours2bitset(std::string_view text);
// "5", "10:13", or for a set that is no single range the slots joined by commas ("3,7"). Empty for
// the empty set. Every set read back with gf_hours2bitset gives the same set.
std::optional<std::string> gf_bitset2hours(const HalfHourSet& set);

// The identity of one opt element.
struct OptIdentity {
    std::string cs;
    std::string cs2;
    std::string airl;
    std::string type;
};

// The stands of a parking file as read: every stand, or the refusal of the file with the stands read
// before the faulty one. 93: a stand without id or with an empty one; 94: an id seen before in the
// file (ids trimmed).
struct ParkingFileStands {
    std::vector<ParkPos> stands;
    std::int32_t errorNumber = 0;
    std::string refusal; // "Parking position #2 has no 'id' attribute." and the like
    // The stands' summed scores (gf_standScores) and whether one has a flight entry, worked out while
    // they were read: their quality factors without another pass over their flights.
    double realScores = 0.0;
    double softScores = 0.0;
    bool anyEntry = false;
    // What was not taken as the file has it, one text each ("stand 'H0' at 0/0 with 2 flights", "flight
    // HB-JLQ SWR38 of stand 'H1': day 0"): stands skipped with their flights, flights skipped, radii
    // read as absent, half hours that do not read. A file written back from these stands would lose them.
    std::vector<std::string> notKept;
    bool refused() const { return errorNumber != 0; }
};
// Same day, kind, registration, airline and type, and at least one shared half hour.
bool gf_isSameParkOpt(const ParkOpt& a, const ParkOpt& b);

// A number at the start of the text (blanks around it allowed, as pugixml reads numbers) when it is
// finite; empty for no number, "nan" and "inf".
std::optional<double> gf_finiteNumber(std::string_view text);
// A number attribute that parses as a finite number, else empty (missing, text, "nan", "inf").
std::optional<double> gf_finiteAttribute(const pugi::xml_node& node, const char* name);
// The stand's "radius" in metres, the one rule of every reader of stands: empty when it is no finite
// number or beyond any stand's (maxStandRadiusMetres either way).
std::optional<double> gf_standRadiusMetres(const pugi::xml_node& parkpos);
