#pragma once
// The park airport's stands loaded in one call, as the worker thread loads them once their read (made on
// another thread) has ended.

#include "engine/base/park_airport.h"
#include "engine/base/stands.h"
#include "refdata/park_airport_file.h"

#include <string>

namespace testing_support {

// The park airport's files read in place and loaded; the failure text (empty on success).
inline std::string loadParkStands(const std::string& reference) {
    return gf_loadParkStands(gf_readParkAirport(parkAirport.code(), reference));
}

} // namespace testing_support
