#pragma once
// Reading the stands of a parking file from its parsed document: one pass over the stand elements and
// over each element's attributes, with the checks on the stand ids. Pure readers: none touches a global.

#include "refdata/parking_format.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// cs and cs2 from "cs" (split at its first colon); airline and type from the registration table when
// "reg" has a row there (a non-empty operator wins over its airline), else the attributes.
OptIdentity gf_optIdentity(const pugi::xml_node& opt);

// The stand of the element with its flights, appended to `stands` under the given id: nothing for a stand
// at 0/0 or whose position is no finite latitude/longitude on the earth; a radius beyond any stand's
// reads as 0, a heading is taken within one turn; flights without an "hh" or a day 1..7 are skipped. The
// first attribute of a name counts.
void gf_appendStand(std::vector<ParkPos>& stands, const pugi::xml_node& parkpos, std::string id,
                    std::uint32_t origin);

// The stands of a file's parkpositions section (origin 1), in file order until the first faulty id: 93
// for a stand without id or with an empty one, 94 for an id seen before in the file (ids trimmed; the
// repeated stand is read, and logs, before the file is refused). `expected` is the number of stands the
// file states, a first size only.
ParkingFileStands gf_readStandsOf(const pugi::xml_node& section, std::size_t expected);

// gf_readStandsOf the document's section (root optional), sized by its "num_parkpos". A pure reader: two
// documents read one after the other give two independent results.
ParkingFileStands gf_readParkpositions(const pugi::xml_node& doc);
