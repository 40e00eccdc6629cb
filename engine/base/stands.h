#pragma once
// The engine's view of the park airport's stands (parkPositions, engine/base/park_airport.h), by stand
// number, and the copy of the stand names and positions that other threads may read.
// Thread: the worker, but for gf_nearestStandName (any thread: it reads the published copy).

#include "core/geodesy.h"
#include "engine/base/park_airport.h"
#include "refdata/parking_format.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>

struct ParkAirportRead; // refdata/park_airport_file.h

// The stand with number `sid`, or nullptr (also for 0). The index follows the stand list by itself:
// an entry that no longer matches makes it build again.
ParkPos* gf_findStand(std::uint32_t sid);

// The stand's name for log lines: its id, "sid==0?" for no stand, "sid==?" for a number not in the
// stand list.
std::string gf_standNameOf(std::uint32_t sid);
// The live aircraft `hexid` stands at the stand: occupied, with it as the holder.
void gf_occupyStand(std::uint32_t sid, std::uint32_t hexid);
// The live aircraft `hexid` goes or leaves: the occupied mark is cleared only when it is the holder (or
// the stand was marked without one), so that an aircraft that never held the stand cannot free it.
void gf_releaseStand(std::uint32_t sid, std::uint32_t hexid);
// The holder of an occupied stand; 0 when none is known.
std::uint32_t gf_standHolder(std::uint32_t sid);

// Worker thread: publishes the names and positions of parkPositions for gf_nearestStandName. Call it
// whenever the list was loaded, cleared or a stand moved (gf_loadParkStands and gf_clearParkStands do).
void gf_publishStandSnapshot();
// parkAirport.install followed by the publication; the failure text (empty on success). Throws as install.
std::string gf_loadParkStands(ParkAirportRead read);
// gf_clearParkPositions followed by the publication.
void gf_clearParkStands();

// Any thread: the id of the published stand nearest to `pos` within 55 m; empty when there is no stand,
// when the user aircraft is not on the ground or when none is that close. The last answer is kept for
// the same position (within 1e-8 degrees) of the same publication.
std::string gf_nearestStandName(const Lalo& pos);

// Tests only: the index, the snapshot and its cache emptied.
void gf_resetStandIndexForTests();
