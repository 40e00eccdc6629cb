#pragma once
// The neighbours of an airport's stands: the stands close enough that an aircraft on one reaches over the
// other.

#include "refdata/parking_format.h"

#include <vector>

// Sets each stand's neighbours: B is a neighbour of A when A.radius + B.radius > 1.1 x their distance
// (B not A itself); the lists hold sids in ascending order.
void gf_setNeighbours(std::vector<ParkPos>& stands);
