#pragma once
// The nearest stand of another airport's file to a position.

#include "core/geodesy.h"

#include <string>
#include <vector>

// One stand of an airport file as the closest-stand query measures it: its id (trimmed as the stand
// readers trim ids) and its position.
struct StandPoint {
    std::string id;
    Lalo position;
};

// The stands of the airport's file, read in place or fetched (a fetched copy, airport.xml, is removed
// afterwards); empty when the airport has no file, or its file could not be fetched or loaded. It may
// wait for the disk and the network: the traffic engine calls it off its cycle.
std::vector<StandPoint> gf_readStandPointsOf(const std::string& code);

// Distance in nautical miles from the position to the nearest of the stands (its id in `standId`);
// 100.0 when no stand is nearer.
double gf_nearestStandPoint(const std::vector<StandPoint>& stands, const Lalo& position,
                            std::string& standId);

// Both in one: the nearest stand of the airport's file to the position.
double gf_readDestApfForClosestStand(const std::string& code, const Lalo& position, std::string& standId);
