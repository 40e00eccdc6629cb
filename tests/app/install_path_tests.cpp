// Detection of the simulator's package folder in test trees of the XDG folders.

#include "app/install_path.h"
#include "run_fixture.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

// Fixture that builds simulator folder trees under root; roaming() and local() are the two base
// folders in which the detection code is made to look for Steam trees and UserCfg.opt files.
class PackageFolderTest : public RunTest {
protected:
    fs::path roaming() const { return root / "config"; }
    fs::path local() const { return root / "local"; }

    // A package folder with Community and the official folder of the given name.
    fs::path makePackages(const std::string& name, const std::string& official = "Official") {
        // The name goes through utf8_to_path, so a name with letters outside ASCII reaches the
        // filesystem exactly as written.
        const fs::path p = root / utf8_to_path(name);
        fs::create_directories(p / "Community");
        // The official folder's name is a parameter because a 2024 package folder needs
        // "Official2024", where a 2020 one has "Official".
        fs::create_directories(p / official);
        return p;
    }
    static void writeUserCfg(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        // Binary mode keeps the "\n" line ends unchanged on Windows; the temporary stream is
        // flushed and closed at the end of the statement, before any detection runs.
        std::ofstream(file, std::ios::binary) << content;
    }
    static std::string cfgLine(const fs::path& packages) {
        // The leading "Version 1" line makes the parser skip a line that does not match before it
        // finds the path line.
        return "Version 1\nInstalledPackagesPath \"" + packages.string() + "\"\n";
    }
};

// A UserCfg.opt naming another valid folder is present as well; the Steam tree still wins, and the
// absent "UserCfg.opt" log line shows the file was never consulted.
TEST_F(PackageFolderTest, SteamTreeIsFoundFirst) {
    const fs::path steam = roaming() / "Microsoft Flight Simulator" / "Packages";
    fs::create_directories(steam / "Community");
    fs::create_directories(steam / "Official");
    writeUserCfg(roaming() / "Microsoft Flight Simulator" / "UserCfg.opt", cfgLine(makePackages("other")));
    EXPECT_EQ(gf_detectInstallPath(), steam);
    EXPECT_TRUE(logHas("Steam packages:" + steam.string()));
    EXPECT_FALSE(logHas("UserCfg.opt"));
}

TEST_F(PackageFolderTest, EachUserCfgPlaceIsFound) {
    // Listed in the order the search tries them: the counts below require exactly i misses before
    // places[i] is found.
    const fs::path places[] = {
        local() / "Packages" / "Microsoft.FlightSimulator_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
        roaming() / "Microsoft Flight Simulator" / "UserCfg.opt",
        local() / "Packages" / "Microsoft.FlightDashboard_8wekyb3d8bbwe" / "LocalCache" / "UserCfg.opt",
        local() / "MSFSPackages" / "UserCfg.opt",
    };
    const char* missing[] = {"MSFS detection, no Store:", "MSFS detection, no Steam1:",
                             "MSFS detection, no Steam2:", "MSFS detection, no Boxed:"};
    // A folder name that the ANSI code page of Windows cannot hold.
    const fs::path packages = makePackages("Spiele Łódź packages");
    // Each round deletes all four files and writes only places[i], so every earlier place is
    // absent and every later one is never reached.
    for (std::size_t i = 0; i < std::size(places); ++i) {
        SCOPED_TRACE(i);
        for (const auto& p : places)
            fs::remove(p);
        writeUserCfg(places[i], cfgLine(packages));
        const std::size_t before = logCount("MSFS detection, no ");
        EXPECT_EQ(gf_findUserCfgOpt(), places[i]);
        EXPECT_EQ(gf_detectInstallPath(), packages);
        EXPECT_TRUE(logHas("UserCfg.opt: InstalledPackagesPath=" + packages.string()));
        // Each place before the one found is logged as missing (twice: both calls above).
        EXPECT_EQ(logCount("MSFS detection, no ") - before, 2 * i);
        // Only the miss just before the found place is checked by text; each missing[k] pairs with
        // places[k].
        if (i > 0) {
            EXPECT_TRUE(logHas(missing[i - 1] + places[i - 1].string()));
        }
    }
}

// The folder named in UserCfg.opt with either separator is shown and saved with the platform's own (on
// Windows "\", never a "/" among them).
TEST_F(PackageFolderTest, TheFolderFromUserCfgHasThePlatformsSeparator) {
    const fs::path packages = makePackages("MSFS Packages");
    const fs::path cfg = roaming() / "Microsoft Flight Simulator" / "UserCfg.opt";
    // For example, "/t/MSFS Packages" is written once as is and once as "\t\MSFS Packages"; both
    // forms must come back as the make_preferred form, which on POSIX keeps "/".
    const std::string generic = path_to_utf8(fs::path(packages.generic_string()));
    std::string backslashes = generic;
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    const std::string expected = path_to_utf8(fs::path(packages).make_preferred());
    for (const std::string& written : {generic, backslashes}) {
        SCOPED_TRACE(written);
        writeUserCfg(cfg, "InstalledPackagesPath \"" + written + "\"\n");
        EXPECT_EQ(path_to_utf8(gf_detectInstallPath()), expected);
        // With simulatorIs2020 set, gf_inInstallPath reads MSFS_INSTALL_PATH, as
        // InInstallPathFollowsTheChosenSimulator shows.
        simulatorIs2020 = true;
        MSFS_INSTALL_PATH.setValue(written);
        EXPECT_EQ(path_to_utf8(gf_inInstallPath("Community")),
                  path_to_utf8(fs::path(expected) / "Community"));
    }
}

TEST_F(PackageFolderTest, SteamTreeWithoutTheChosenOfficialFolderFallsBackToUserCfg) {
    // With MSFS 2024 chosen, the Steam tree is rejected because it lacks Official2024, and the
    // folder named in the 2024 UserCfg.opt is used.
    SIM_CHOICE.setValue("MSFS 2024");
    simulatorIs2020 = false;
    const fs::path steam = roaming() / "Microsoft Flight Simulator 2024" / "Packages";
    fs::create_directories(steam / "Community");
    fs::create_directories(steam / "Official"); // the 2020 name only
    const fs::path packages = makePackages("packages2024", "Official2024");
    writeUserCfg(roaming() / "Microsoft Flight Simulator 2024" / "UserCfg.opt", cfgLine(packages));
    EXPECT_EQ(gf_detectInstallPath(), packages);
}

TEST_F(PackageFolderTest, NothingValidGivesAnEmptyPath) {
    EXPECT_TRUE(gf_detectInstallPath().empty());
    EXPECT_TRUE(logHas("No UserCfg.opt found?"));
    // A named folder that is not a package folder.
    writeUserCfg(local() / "MSFSPackages" / "UserCfg.opt", cfgLine(root / "nowhere"));
    EXPECT_TRUE(gf_detectInstallPath().empty());
}

TEST_F(PackageFolderTest, InstalledPackagesValueOfUserCfgLines) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"InstalledPackagesPath \"D:\\MSFS\\Packages\""}, "D:\\MSFS\\Packages"},
        {{"InstalledPackagesPath D:\\MSFS\\Packages"}, "InstalledPackagesPath D:\\MSFS\\Packages"},
        {{"InstalledPackagesPath \"\"   "}, ""},
        {{"InstalledPackagesPath \"D:\\open"}, ""},
        {{"  InstalledPackagesPath \""}, ""},
        {{"InstalledPackagesPath"}, "InstalledPackagesPath"},
        {{"Other \"x\"", "InstalledPackagesPath \"first\"", "InstalledPackagesPath \"second\""}, "first"},
        {{}, "???"},
    };
    for (const auto& [lines, expected] : cases)
        EXPECT_EQ(gf_installedPackagesValue(lines), expected);
}

TEST_F(PackageFolderTest, InInstallPathFollowsTheChosenSimulator) {
    // With no install path set, the result is only the relative name.
    EXPECT_EQ(gf_inInstallPath("Community"), fs::path("Community"));
    MSFS_INSTALL_PATH.setValue("/sim/2020");
    MSFS_2024_INSTALL_PATH.setValue("/sim/2024");
    EXPECT_EQ(gf_inInstallPath("Official"), fs::path("/sim/2020/Official"));
    // Switching the simulator switches the setting to MSFS_2024_INSTALL_PATH.
    simulatorIs2020 = false;
    EXPECT_EQ(gf_inInstallPath("Community"), fs::path("/sim/2024/Community"));
    // The setting is UTF-8 text, with "\" between its parts when Windows wrote it.
    MSFS_2024_INSTALL_PATH.setValue("\\sim\\Spiele Łódź\\2024");
    // fs::path compares element by element, so this passes when the backslashes were read as
    // separators and the UTF-8 bytes were decoded.
    EXPECT_EQ(gf_inInstallPath("Community"), fs::path(u8"/sim/Spiele Łódź/2024/Community"));
}

} // namespace
