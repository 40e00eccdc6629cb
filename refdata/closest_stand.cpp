/*
 * Finds the stand of an airport's file nearest to a position. A reference under airports is read
 * from disk in place; any other reference is downloaded into one shared local copy under a mutex,
 * loaded with pugixml and then removed. The nearest-stand search is a plain linear scan over the
 * points read. Any exception while reading is logged and yields no stands.
 */
#include "refdata/closest_stand.h"

#include "core/log.h"
#include "core/strings.h"
#include "core/xml.h"
#include "refdata/airport_files.h"
#include "refdata/parking_format.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>

namespace {

// The search starts at this distance and a stand counts only when strictly nearer. With no stands,
// or all of them 100 nm or more away, the result is 100.0 and standId keeps whatever the caller
// passed in.
constexpr double noStandNm = 100.0;

// One read at a time: an archived file is fetched into the one copy.
std::mutex copyMutex;

} // namespace

std::vector<StandPoint> gf_readStandPointsOf(const std::string& code) {
    const std::filesystem::path copy = "airport.xml";
    std::vector<StandPoint> stands;
    try {
        const std::string reference = gf_apfRefOf(code);
        if (reference.empty()) return stands;
        std::unique_lock<std::mutex> lock;
        std::filesystem::path file;
        bool fetched = false;
        // A reference under airports names a file on disk. Backslashes become slashes before the
        // path is built, so a reference written as airports\a\b.xml opens as airports/a/b.xml.
        if (reference.starts_with("airports")) {
            std::string local = reference;
            std::replace(local.begin(), local.end(), '\\', '/');
            file = utf8_to_path(local);
        } else {
            // The lock is held until return, covering the download, the load and the removal of
            // the shared copy. A non-empty result from the download ends the read with no stands.
            lock = std::unique_lock(copyMutex);
            fetched = true;
            if (!gf_downloadArchivedApf(reference, copy).empty()) return stands;
            file = copy;
        }
        pugi::xml_document doc;
        if (doc.load_file(file.c_str())) {
            for (auto parkpos : gf_rootChild(doc, "parkpositions").children("parkpos")) {
                // A missing or non-finite coordinate reads as 0.0, so such a stand is kept at
                // latitude 0, longitude 0 rather than skipped.
                const double lat = gf_finiteAttribute(parkpos, "latitude").value_or(0.0);
                const double lon = gf_finiteAttribute(parkpos, "longitude").value_or(0.0);
                // The id as the park airport's stands carry it, so that it finds the stand there.
                stands.push_back({gf_trim(parkpos.attribute("id").as_string()), Lalo{lat, lon}});
            }
        }
        // The fetched copy is of no further use, loaded or not.
        if (fetched) std::filesystem::remove(copy);
        return stands;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "gf_readDestApfForClosestStand", e.what()));
        return {};
    }
}

double gf_nearestStandPoint(const std::vector<StandPoint>& stands, const Lalo& position,
                            std::string& standId) {
    double best = noStandNm;
    for (const StandPoint& stand : stands) {
        const double distance = gf_distanceNm(position, stand.position);
        if (distance < best) {
            best = distance;
            standId = stand.id;
        }
    }
    return best;
}

double gf_readDestApfForClosestStand(const std::string& code, const Lalo& position, std::string& standId) {
    return gf_nearestStandPoint(gf_readStandPointsOf(code), position, standId);
}
