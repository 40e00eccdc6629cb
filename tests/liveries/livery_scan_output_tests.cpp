// The files of a livery scan, byte for byte: the sample Community folder and a generated package with
// many files give the same LiveriesScanned.xml liveries and report files as the checked-in ones, with
// one task at a time and with several.

#include "livery_scan_support.h"

#include "core/scan_tasks.h"
#include "platform/os/folder_walk.h"
#include "tests/support/build_paths.h"
#include "tests/support/slashes.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

namespace livery_testing {
namespace {

class LiveryScanOutputTest : public LiveryScanTest {
protected:
    // The text with the test folder's path as "{F}", its paths as the checked-in files have them.
    std::string marked(std::string text) const {
        const std::string root = folder.path().string();
        for (std::size_t at; (at = text.find(root)) != std::string::npos;)
            text.replace(at, root.size(), "{F}");
        return testing_support::withForwardSlashes(std::move(text));
    }
    static std::string expected(const std::string& name) {
        const fs::path path =
            fs::path(testing_support::sourceFolder()) / "tests/data/liveries/scan_output" / name;
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(in) << path;
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The outputs of the last scan by file name: the liveries element of LiveriesScanned.xml (the
    // header holds the date) and each report file ("" for one not written).
    std::map<std::string, std::string> outputs() {
        std::map<std::string, std::string> files{{"liveries.xml", marked(scannedXmlLiveries())}};
        for (const std::string_view name :
             {"InvalidAirlineCodes.txt", "InvalidAircraftCodes.txt", "Fixes.txt",
              "InvalidAircraftCfgFiles.txt", "IncompleFltsimSections.txt",
              "AircraftCfgWithNoFltsimSection.txt", "AirlineModelConversions.txt"})
            files[std::string(name)] = marked(report(name));
        return files;
    }
};

TEST_F(LiveryScanOutputTest, FilesAreTheCheckedInOnesWithOneTaskOrMany) {
    community_tree::writeSampleCommunity(community);
    const fs::path generated = folder / "Generated";
    community_tree::writeGeneratedCommunity(generated, 120, 4);
    std::vector<fs::path> folders;
    lf_findAiPackageFolders(community, folders);
    folders.push_back(generated / "user-aitraffic");
    for (const std::int32_t limit : {1, 3, 8}) {
        SCOPED_TRACE(limit);
        gf_setScanTaskLimit(limit);
        ASSERT_EQ(lf_scanLiveryFolders(folders), LiveryScanOutcome::complete);
        for (const auto& [name, text] : outputs())
            EXPECT_EQ(text, expected(name)) << name;
    }
}

// A folder with enough liveries to be sorted in parts that are then merged: every livery once, in the
// order of airline, type and title.
TEST_F(LiveryScanOutputTest, LargeFolderIsWrittenWholeAndInOrder) {
    const fs::path generated = folder / "Generated";
    community_tree::writeGeneratedCommunity(generated, 500, 10);
    gf_setScanTaskLimit(8);
    ASSERT_EQ(lf_scanLiveryFolders({generated / "user-aitraffic"}), LiveryScanOutcome::complete);
    using Line = std::tuple<std::string, std::string, std::string>;
    std::vector<Line> written;
    for (const std::string& line : splitLines(scannedXmlLiveries())) {
        const auto value = [&line](std::string_view name) {
            const std::size_t from = line.find(std::string(name) + "=\"");
            return from == std::string::npos
                       ? std::string()
                       : line.substr(from + name.size() + 2,
                                     line.find('"', from + name.size() + 2) - (from + name.size() + 2));
        };
        if (line.starts_with("    <liv ")) written.emplace_back(value("airl"), value("type"), value("title"));
    }
    ASSERT_EQ(written.size(), 5000u);
    std::vector<Line> expected = written;
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(std::adjacent_find(expected.begin(), expected.end()) == expected.end());
    EXPECT_EQ(written, expected);
}

// Two packages whose files offer many titles again (later in the same package and in the next one),
// with enough liveries for the keys to be sorted in many runs that are then merged: the file holds, for every
// title, the livery of the first section in walk order that offers it, sorted by airline, type and title, as
// a plain merge of the walk gives it; every later section is reported once. (Without the priority rule, which
// would drop the second package's liveries of a pair the first has.)
TEST_F(LiveryScanOutputTest, RepeatedTitlesOverManyBatchesGiveWhatAPlainMergeGives) {
    static const std::vector<std::string> airlines{"SWR", "EDW", "EZS", "OAW", "AUA",
                                                   "DLH", "BAW", "AFR", "KLM"};
    static const std::vector<std::string> types{"A320", "A321", "A319", "B738",
                                                "E195", "BCS3", "A333", "B77W"};
    constexpr int sections = 10;
    struct Section {
        std::string title, airl, type;
    };
    // The sections of a package's file, by its model number.
    const auto sectionsOf = [&](int package, int file) {
        std::vector<Section> out;
        for (int s = 0; s < sections; ++s) {
            const int n = package == 0 ? (file * sections + s) % 12000 : (file * sections + s) * 3 % 15000;
            std::string title = "Repeat " + std::to_string(n) + (n % 50 == 0 ? " & co" : "");
            out.push_back({std::move(title),
                           airlines[static_cast<std::size_t>(file * 7 + s + package) % airlines.size()],
                           types[static_cast<std::size_t>(file + package) % types.size()]});
        }
        return out;
    };
    const std::vector<int> fileCounts{1800, 600};
    std::vector<fs::path> packages;
    for (int p = 0; p < 2; ++p) {
        const fs::path package = folder / ("Packages" + std::to_string(p)) / "user-aitraffic";
        community_tree::writePackageRoot(package);
        for (int f = 0; f < fileCounts[static_cast<std::size_t>(p)]; ++f) {
            std::vector<std::string> lines{"[GENERAL]", "icao_type_designator = " + sectionsOf(p, f)[0].type};
            int s = 0;
            for (const Section& section : sectionsOf(p, f)) {
                lines.push_back("[FLTSIM." + std::to_string(s++) + "]");
                lines.push_back("title = \"" + section.title + "\"");
                lines.push_back("icao_airline = " + section.airl);
            }
            community_tree::writePlain(package / "SimObjects/Airplanes" / ("Model" + std::to_string(f)) /
                                           "aircraft.cfg",
                                       community_tree::joinLines(lines));
        }
        packages.push_back(package);
    }
    // The plain merge: the files in the order of the walk, a title's first section taking it.
    std::map<std::string, Section> taken;
    std::size_t repeats = 0;
    for (int p = 0; p < 2; ++p) {
        os::walkFolderTree(packages[static_cast<std::size_t>(p)], [&](const os::FolderEntry& entry) {
            if (entry.path.filename() != "aircraft.cfg") return os::WalkStep::next;
            const int file = std::stoi(entry.path.parent_path().filename().string().substr(5));
            for (Section& section : sectionsOf(p, file))
                if (!taken.try_emplace(section.title, section).second) ++repeats;
            return os::WalkStep::next;
        });
    }
    std::vector<Section> sorted;
    for (const auto& [title, section] : taken)
        sorted.push_back(section);
    std::sort(sorted.begin(), sorted.end(), [](const Section& a, const Section& b) {
        return std::tie(a.airl, a.type, a.title) < std::tie(b.airl, b.type, b.title);
    });
    std::vector<std::string> expectedLines;
    for (const Section& section : sorted) {
        std::string title = section.title;
        if (const std::size_t at = title.find('&'); at != std::string::npos) title.replace(at, 1, "&amp;");
        expectedLines.push_back("    <liv airl=\"" + section.airl + "\" type=\"" + section.type +
                                "\" title=\"" + title + "\" />");
    }
    LIG_PRIORITIZE.value = false;
    ASSERT_GT(repeats, 1000u);
    for (const std::int32_t limit : {2, 8}) {
        SCOPED_TRACE(limit);
        gf_setScanTaskLimit(limit);
        ASSERT_EQ(lf_scanLiveryFolders(packages), LiveryScanOutcome::complete);
        std::vector<std::string> written;
        for (const std::string& line : splitLines(scannedXmlLiveries()))
            if (line.starts_with("    <liv ")) written.push_back(line);
        EXPECT_EQ(written, expectedLines);
        EXPECT_EQ(reportLines("IncompleFltsimSections.txt").size(), repeats);
    }
}

} // namespace
} // namespace livery_testing
