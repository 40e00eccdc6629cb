#pragma once
// The nearest stand of another airport's file to a position.

#include "core/geodesy.h"

#include <string>

// Distance in nautical miles from the position to the nearest stand of the airport's file (its id,
// trimmed as the stand readers trim ids, in `standId`); 100.0 when no stand is nearer. A fetched copy
// (airport.xml) is removed afterwards.
double gf_readDestApfForClosestStand(const std::string& code, const Lalo& position, std::string& standId);
