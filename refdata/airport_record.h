#pragma once
// One airport of the airports table.

#include <cstdint>
#include <string>

struct Airport {
    std::string code; // ICAO code, the table's sort key
    std::string iata; // may be empty
    double lat = 0.0; // degrees
    double lon = 0.0; // degrees
    double alt = 0.0; // elevation as given in the file (feet)
    std::int32_t stands = 0;
};
