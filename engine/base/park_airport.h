#pragma once
// Thread: the worker only. Every member and function here is read and written on the engine's worker;
// the feed's traffic reader and the window read the copies the owner publishes through its two hooks,
// the simulator link reads the stands' copy (stands.h) and the park-airport list's first entry
// (engine/static/park_airports.h).
//
// The park airport: the airport the engine fills with static parked aircraft, the park-airport list it is
// chosen from, and what its airport and learned files gave (the stands in parkPositions, the header's
// texts, the marks). One owner, ParkAirport; `choose`, `install` and `forget` alone change the chosen
// airport and its files' state, and each publishes the result to the feed and to the window.

#include "core/geodesy.h"
#include "feed/udp_readers.h"
#include "refdata/airports.h"
#include "refdata/park_airport.h"
#include "refdata/parking_format.h"

#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

struct ParkAirportRead; // refdata/park_airport_file.h

struct ParkAirportEntry {
    std::string code;  // ICAO code
    std::string stand; // the reserved stand's name; empty when none
    Lalo pos;          // the airport's position
    double dist = 0;   // NM from the user aircraft, kept by the static parking driver
};

// What the status area shows of the park airport (the window's copy).
struct ParkAirportShown {
    std::string displayName;        // "LSZH (ZRH)"; empty when none is chosen
    std::uint64_t standCount = 0;   // stands as its files gave them
    std::string publisher;          // the airport file's publisher
    bool handmade = false;          // the stands came from a handmade learned file
    std::string qualityText;        // gf_qualityTextOf the quality factors; empty before a read
    bool loaded = false;            // stands are loaded ("Now" may renew them)
    std::int32_t rtTrafficWeek = 0; // "RT_traffic_week" of the airport file
    std::uint32_t standUpdateCount = 0;
};

// The owner's two ways out: the feed's traffic filter and the status area. Called on the worker after
// every change; the program wires both at start-up (app/wiring.cpp).
struct ParkAirportHooks {
    std::function<void(const FeedParkAirport&)> toFeed;
    std::function<void(const ParkAirportShown&)> toWindow;
};
ParkAirportHooks& gf_parkAirportHooks();
// The window's copy kept in engineStatus (engine_status.h) for the status area; what the program's
// window hook does before its repaint.
void gf_showParkAirportStatus(const ParkAirportShown& shown);

class ParkAirport {
public:
    // The airports named in airports/my_park_airports.txt and those with an airport file in
    // airports/my_thirdparty.
    std::list<ParkAirportEntry> parkAirports;
    // The name of the stand the user reserved at the park airport (empty: none). Set by the park
    // airport handling; gf_clearReservedStand keeps it clear.
    std::string reservedStandName;

    // The chosen airport and its files' state. The record's `alt` is the park airport's one elevation
    // (feet): the airports table's once chosen, the airport file's once that is installed.
    struct State {
        Airport airport;            // code empty: none chosen
        bool elevationRead = false; // airport.alt is the airport file's
        std::string airportName;    // "airport_name" of the airport file
        std::string publisher;      // "publisher" of the airport file
        std::int32_t rtTrafficWeek = 0;
        QualityFactors qualityFactors; // of the airport file, else of its stands
        bool handmade = false;         // the stands came from a handmade learned file
        // The learned file was there but could not be read as a whole (its header refused, or a handmade
        // file with a faulty stand): leaving the airport leaves it as it is.
        bool learnedFileRefused = false;
        bool loaded = false;                // stands are loaded: leaving saves what was learned at them
        std::uint32_t standUpdateCount = 0; // stand updates (learned options, radii) since the last save
    };
    const State& state() const { return state_; }
    const std::string& code() const { return state_.airport.code; }
    bool chosen() const { return !state_.airport.code.empty(); }
    Lalo position() const { return {state_.airport.lat, state_.airport.lon}; }
    // The elevation as the airport file gives it; empty until the park airport's file is installed.
    std::optional<double> fileElevationFt() const;

    // Makes the airport the park airport: its record of the airports table.
    void choose(const Airport& airport);
    // Installs a read of the park airport's files into parkPositions (emptied first) and the park
    // airport's state: the learned file's settings or a first visit's defaults, the summary in the log.
    // "" on success, else the failure text. Throws orv::UserErrorException (65, 93, 94) for a refused
    // airport file, its stands before the fault installed.
    std::string install(ParkAirportRead read);
    // Everything of the chosen airport and its files forgotten (the stands are the caller's).
    void forget();
    // One stand update more, or none since the save.
    void countStandUpdate();
    void clearStandUpdates();

    // Hands the owner's state to the feed and the window again (nothing changes).
    void publish() const;

    // Tests only: the state as a test sets it up; publish() hands it on.
    State& stateForTests() { return state_; }

private:
    State state_;
};

extern ParkAirport parkAirport;

// The stands of the park airport, in file order (sid 1, 2, ...). Installed by parkAirport.install,
// emptied by gf_clearParkStands.
extern std::vector<ParkPos> parkPositions;
// Destroys every stand; the storage is kept.
void gf_clearParkPositions();

// The park airport as the movement sees it (none while no park airport is chosen).
struct EngineParkAirport {
    std::string code;
    Lalo position;
    double elevationFt = 0;
};
std::optional<EngineParkAirport> gf_engineParkAirport();

// Tests only: the owner and its stands back to their start (its hooks stay as they are wired).
void gf_resetParkAirportForTests();
