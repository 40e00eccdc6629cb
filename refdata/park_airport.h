#pragma once
// What the parking files' readers share with the modules above: the quality of a park airport's stands
// and the calls the files make into the modules above (wired by the program at start-up). The park
// airport itself is the traffic engine's (ParkAirport, engine/base/park_airport.h); the reading of the
// files (park_airport_file.h) makes values and touches none of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// Quality of the stands' coverage by real and soft flights, 0..100 each; -1/-1 when no stand has a
// flight.
struct QualityFactors {
    std::int32_t Qf_real = 0;
    std::int32_t Qf_soft = 0;
    friend bool operator==(const QualityFactors&, const QualityFactors&) = default;
};

// Calls of the parking files into the downloads. The default fetch fails.
struct ParkingHooks {
    // Fetches an archived airport file from the maker's server ("downloads/MSFS/archive/stock/EDDF.xml")
    // into the target file; true on success.
    std::function<bool(const std::string& serverPath, const std::filesystem::path& target)> fetchArchivedFile;
};
ParkingHooks& gf_parkingHooks();

// Tests only: the hooks and learnedSettingsInForce back to their start.
void gf_resetParkingHooksForTests();
