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

double gf_readDestApfForClosestStand(const std::string& code, const Lalo& position, std::string& standId) {
    constexpr double none = 100.0;
    const std::filesystem::path copy = "airport.xml";
    bool fetched = false;
    try {
        const std::string reference = gf_apfRefOf(code);
        if (reference.empty()) return none;
        std::filesystem::path file;
        if (reference.starts_with("airports")) {
            std::string local = reference;
            std::replace(local.begin(), local.end(), '\\', '/');
            file = utf8_to_path(local);
        } else {
            fetched = true;
            if (!gf_downloadArchivedApf(reference, copy).empty()) return none;
            file = copy;
        }
        double best = none;
        pugi::xml_document doc;
        if (doc.load_file(file.c_str())) {
            for (auto parkpos : gf_rootChild(doc, "parkpositions").children("parkpos")) {
                const double lat = gf_finiteAttribute(parkpos, "latitude").value_or(0.0);
                const double lon = gf_finiteAttribute(parkpos, "longitude").value_or(0.0);
                const double distance = gf_distanceNm(position, {lat, lon});
                if (distance < best) {
                    best = distance;
                    // The id as the park airport's stands carry it, so that it finds the stand there.
                    standId = gf_trim(parkpos.attribute("id").as_string());
                }
            }
        }
        // The fetched copy is of no further use, loaded or not.
        if (fetched) std::filesystem::remove(copy);
        return best;
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "gf_readDestApfForClosestStand", e.what()));
        return none;
    }
}
