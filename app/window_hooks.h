#pragma once
// What the main window's paint and the counts refresh need from modules that the window does not own.
// Threads: called on the window thread (the paint, the "Now" button) and on the worker (the counts
// refresh once a second); wired at start-up before either calls them.

#include <cstdint>
#include <functional>

// app wires them at start-up; the defaults show nothing.
struct WindowHooks {
    // The scenery scan collected add-on airports that the maker does not know yet.
    std::function<bool()> tbloCollected;
    // A park airport is loaded.
    std::function<bool()> parkAirportLoaded;
    // The RT_traffic_week parameter of the park airport's file (0 when absent).
    std::function<std::int32_t()> rtTrafficWeek;
    // Counted by the traffic engine on the worker thread: active live aircraft not parked, parked live
    // aircraft and static aircraft (the engine publishes them in its status and also refreshes the two
    // average fits).
    struct AircraftCounts {
        std::uint64_t live = 0;
        std::uint64_t parkedLive = 0;
        std::uint64_t statics = 0;
    };
    std::function<AircraftCounts()> countAircraft;
};
WindowHooks& gf_windowHooks();
void gf_resetWindowHooks();
