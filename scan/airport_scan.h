#pragma once
// The add-on airport scan: prepares the output folders, walks the scenery roots, checks and decodes
// each BGL file on a task of the pool, acts on the results on the scan's thread in the order of the
// walk, writes AirportsScanLog.txt and collects the airports the maker does not know yet.

#include "scan/bgl_decoder.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The entry, called by the worker while SCAN_AIRPORTS is ticked and no stop is requested. A scan cut
// short by a stop leaves SCAN_AIRPORTS ticked, so that the next start scans again.
void gf_scanForAddonAirports();

// The roots of the chosen simulator: Official then Community (MSFS 2020), Community (MSFS 2024).
std::vector<std::filesystem::path> gf_airportScanRoots();
// The scan proper; true when an airport was linked or an airport file written.
bool gf_runAirportScan(const std::vector<std::filesystem::path>& roots);
// Paths (as UTF-8) that the walk passes over (and does not descend into).
bool gf_isSkippedScanPath(std::string_view utf8Path);
// The quick check of a file: an airport section in its section table.
bool gf_hasAirportSection(const std::filesystem::path& path);
// The work of one task: reads the file and decodes it (a file above 256 MiB is not read).
// `knownAirport` tells the codes of the airports table (default: the table itself).
BglDecodeResult gf_decodeBglFile(const std::filesystem::path& path,
                                 const std::function<bool(const std::string&)>& knownAirport = {});
