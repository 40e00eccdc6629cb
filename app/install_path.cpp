/*
 * Finds the simulator's install folder and builds paths inside it, for whichever of MSFS 2020 and
 * 2024 simulatorIs2020 picks; that flag chooses the Store package name, the Steam folder name and
 * the official folder name. gf_detectInstallPath tries the Steam packages folder first, then the
 * InstalledPackagesPath line of UserCfg.opt; a candidate counts only when it and its Community and
 * official subfolders exist. gf_inInstallPath joins a relative path to the saved install path of
 * the chosen simulator.
 */
#include "app/install_path.h"

#include "app/run_state.h"
#include "core/known_folders.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/textfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// exists() that throws only for errors other than "not found".
bool lf_exists(const fs::path& p) {
    std::error_code ec;
    const auto status = fs::status(p, ec);
    // not_a_directory covers a path with a file among its parent parts: absent too.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", p, ec);
    return fs::exists(status);
}

std::string lf_utf8(const fs::path& p) {
    // The char8_t text is copied byte for byte into a std::string.
    const auto u8 = p.u8string();
    return {u8.begin(), u8.end()};
}

// Paths written on Windows use "\" between their parts, those typed by a user either: the path gets the
// platform's own separator, which is how it is shown and saved.
fs::path lf_pathFromText(std::string text) {
    // Example: "D:\MSFS\Packages" becomes "D:/MSFS/Packages", then make_preferred gives
    // backslashes again on Windows.
    std::replace(text.begin(), text.end(), '\\', '/');
    return utf8_to_path(text).make_preferred();
}

} // namespace

std::string gf_storePackageName() {
    return simulatorIs2020 ? "Microsoft.FlightSimulator_8wekyb3d8bbwe" : "Microsoft.Limitless_8wekyb3d8bbwe";
}

std::string gf_steamFolderName() {
    return simulatorIs2020 ? "Microsoft Flight Simulator" : "Microsoft Flight Simulator 2024";
}

std::string gf_officialFolderName() {
    return simulatorIs2020 ? "Official" : "Official2024";
}

bool gf_isValidInstallPath(const fs::path& path) {
    // Without this check an empty path would turn "Community" into a relative path tested against
    // the current directory.
    if (path.empty()) return false;
    return lf_exists(path) && lf_exists(path / "Community") && lf_exists(path / gf_officialFolderName());
}

fs::path gf_steamPackagesPath() {
    const fs::path candidate = gf_getAppDataPath() / gf_steamFolderName() / "Packages";
    // An absent folder gives the empty path, which gf_isValidInstallPath rejects.
    if (!lf_exists(candidate)) return {};
    gf_log(fmt::format("Steam packages:{}", lf_utf8(candidate)));
    return candidate;
}

fs::path gf_findUserCfgOpt() {
    const fs::path local = gf_getLocalAppDataPath();
    const fs::path roaming = gf_getAppDataPath();
    const std::pair<fs::path, const char*> candidates[] = {
        {local / "Packages" / gf_storePackageName() / "LocalCache" / "UserCfg.opt",
         "MSFS detection, no Store:{}"},
        {roaming / gf_steamFolderName() / "UserCfg.opt", "MSFS detection, no Steam1:{}"},
        {local / "Packages" / "Microsoft.FlightDashboard_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
         "MSFS detection, no Steam2:{}"},
        {local / "MSFSPackages" / "UserCfg.opt", "MSFS detection, no Boxed:{}"},
    };
    // Store, Steam, the second Steam place and the boxed place are tried in order, each miss
    // logged; when none exists the boxed path comes back anyway and the caller's existence check
    // reports it.
    for (const auto& [path, missing] : candidates) {
        if (lf_exists(path)) return path;
        gf_log(fmt::format(fmt::runtime(missing), lf_utf8(path)));
    }
    return candidates[std::size(candidates) - 1].first;
}

std::string gf_installedPackagesValue(const std::vector<std::string>& lines) {
    // The first line holding the key decides. Lines shorter than the key's 21 characters are
    // skipped. No quote gives the whole line; an unclosed or empty quote gives ""; otherwise the
    // text between quotes, e.g. InstalledPackagesPath "D:\MSFS" gives D:\MSFS.
    for (const auto& line : lines) {
        if (line.size() < 21 || line.find("InstalledPackagesPath") == std::string::npos) continue;
        const auto open = line.find('"');
        if (open == std::string::npos) return line;
        const auto close = line.find('"', open + 1);
        if (close == std::string::npos || close == open + 1) return {};
        return line.substr(open + 1, close - open - 1);
    }
    return "???";
}

fs::path gf_packagesPathFromUserCfg() {
    const fs::path cfg = gf_findUserCfgOpt();
    if (!lf_exists(cfg)) {
        gf_log("No UserCfg.opt found?");
        return {};
    }
    std::vector<std::string> lines;
    gf_readLinesByCharset(gf_detectCharset(cfg), cfg, lines);
    const std::string value = gf_installedPackagesValue(lines);
    gf_log(fmt::format("UserCfg.opt: InstalledPackagesPath={}", value));
    if (value == "???") return {};
    return lf_pathFromText(value);
}

fs::path gf_detectInstallPath() {
    // Errors other than "not found" leave as filesystem_error; an empty result means neither place
    // gave a usable folder.
    if (auto p = gf_steamPackagesPath(); gf_isValidInstallPath(p)) return p;
    if (auto p = gf_packagesPathFromUserCfg(); gf_isValidInstallPath(p)) return p;
    return {};
}

fs::path gf_inInstallPath(const fs::path& relative) {
    // The saved path follows simulatorIs2020 at call time; with none saved the relative path is
    // returned unchanged.
    const std::string value = simulatorIs2020 ? MSFS_INSTALL_PATH.value() : MSFS_2024_INSTALL_PATH.value();
    if (value.empty()) return relative;
    return lf_pathFromText(value) / relative;
}
