#pragma once
// One scan's writing of its airport files into a folder, as the scan does it: the list of program-made
// files loaded, stock taken, the files written by the writers with the list saved half way, the folder
// swept and the list saved. Shared by the test and the loop that the test kills.

#include "core/strings.h"
#include "scan/airport_files.h"
#include "scan/scan_folders.h"
#include "scan/scan_writer.h"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace scan_kill {

// The files of one version: most names shared by every version with another content, a few of its own.
inline std::vector<std::pair<std::string, std::string>> scanVersion(const std::string& version, int files) {
    std::vector<std::pair<std::string, std::string>> written;
    for (int i = 0; i < files; ++i) {
        const std::string name = fmt::format("{}{:03}.xml", version == "b" && i % 5 == 0 ? "B" : "A", i);
        written.emplace_back(name, fmt::format("<airport name=\"{}\" version=\"{}\"/>\n{}\n", name, version,
                                               std::string(static_cast<std::size_t>(300 + i * 41), 'x')));
    }
    return written;
}

inline void scanWriteRound(const std::filesystem::path& folder, const std::string& version, int files) {
    gf_loadScanMadeFiles();
    gf_clearScanWriteNotes();
    gf_takeStockOfScanFolders({folder});
    gf_startScanWriters(2);
    const auto written = scanVersion(version, files);
    for (std::size_t i = 0; i < written.size(); ++i) {
        const std::filesystem::path file = folder / written[i].first;
        gf_noteScanWrite(file);
        gf_submitScanWrite(written[i].first,
                           [file, content = written[i].second] { gf_writeScanFile(file, content); });
        // The scan saves the list every few seconds while it goes on.
        if (i == written.size() / 2) {
            gf_syncScanWrites();
            gf_saveScanMadeFilesIfChanged();
        }
    }
    gf_finishScanWrites();
    gf_sweepScanFolders();
    gf_saveScanMadeFilesIfChanged();
}

} // namespace scan_kill
