// AI flight plans.

#include "simlink/flight_plans.h"

#include "core/log.h"
#include "core/program_paths.h"
#include "core/strings.h"
#include "platform/os/files.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// Guards flightPlanFolder, which gf_createFlightPlanFolder writes and gf_flightPlanFolder and
// gf_resetFlightPlansForTests reach only under this lock.
std::mutex folderMutex;
std::filesystem::path flightPlanFolder;

// Codes from the feed go into the file unescaped: only a plain airport code may pass.
std::string lf_airportCode(std::string_view text) {
    // After trimming, only letters and digits up to four characters pass; " EGLL " gives "EGLL",
    // while "EG<L" or "EGLLX" gives an empty string.
    std::string code = gf_trim(text);
    const bool plain = code.size() <= 4 && std::all_of(code.begin(), code.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) != 0;
                       });
    return plain ? code : std::string();
}

// Every category not listed here, including any added later to SizeCategory, falls to VFR.
std::string_view lf_flightRules(SizeCategory category) {
    switch (category) {
    case SizeCategory::Buzjets:
    case SizeCategory::Large:
    case SizeCategory::Heavy:
        return "IFR";
    default:
        return "VFR";
    }
}

} // namespace

std::filesystem::path gf_flightPlanFolder() {
    std::lock_guard lock(folderMutex);
    return flightPlanFolder;
}

bool gf_createFlightPlanFolder() {
    // The path is stored before the directory is made, so a failed creation still leaves it set
    // for gf_removeFlightPlanFolder.
    const std::filesystem::path folder = userFolder() / "orig_dest";
    {
        std::lock_guard lock(folderMutex);
        flightPlanFolder = folder;
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) gf_log(fmt::format("gf_createFlightPlanFolder: {}", ec.message()));
    // Clearing is needed so that the create_directories error is not read as the exists error.
    ec.clear();
    const bool exists = std::filesystem::exists(folder, ec);
    // A missing-path error counts as "does not exist" and returns false; any other error throws.
    if (ec && ec != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("exists", folder, ec);
    return exists;
}

std::filesystem::path gf_flightPlanPath(std::uint32_t objectId) {
    // Object id 42 gives "<folder>/42.pln"; before the folder is set this is the relative path
    // "42.pln".
    return gf_flightPlanFolder() / fmt::format("{}.pln", objectId);
}

std::string gf_flightPlanText(std::string_view origin, std::string_view destination, SizeCategory category) {
    return fmt::format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<SimBase.Document Type=\"AceXML\" version=\"4,3\">\n"
                       "<FlightPlan.FlightPlan>\n"
                       "<FPType>{}</FPType>\n"
                       "<DepartureID>{}</DepartureID>\n"
                       "<DestinationID>{}</DestinationID>\n"
                       "</FlightPlan.FlightPlan>\n"
                       "</SimBase.Document>\n\n",
                       lf_flightRules(category), lf_airportCode(origin), lf_airportCode(destination));
}

std::error_code gf_writeFlightPlan(const std::filesystem::path& path, std::string_view text) noexcept {
    return os::writeWholeFile(path, text);
}

std::error_code gf_removeFlightPlan(const std::filesystem::path& path) noexcept {
    return os::removeFile(path);
}

void gf_removeFlightPlanFolder() {
    const std::filesystem::path folder = gf_flightPlanFolder();
    // An unset folder would otherwise pass an empty path to remove_all.
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) gf_log(fmt::format("gf_removeFlightPlanFolder: {}", ec.message()));
}

void gf_resetFlightPlansForTests() {
    std::lock_guard lock(folderMutex);
    // Afterwards gf_removeFlightPlanFolder does nothing and gf_flightPlanPath yields relative
    // names until the folder is created again.
    flightPlanFolder.clear();
}
