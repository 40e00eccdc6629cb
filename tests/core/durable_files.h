#pragma once
// The files the program saves durably in its working folder, as the save loop and its test know them.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_io.h"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

namespace testing_support {

// A file replaced whole as the scan writes its files: a temporary file beside it, renamed over it, and
// not synced (a reader still sees the old file or the whole new one).
inline bool writeUnsynced(const std::filesystem::path& path, std::string_view content,
                          std::error_code* error = nullptr) {
    const auto temporary = gf_writeTemporaryBeside(path, content, error);
    return temporary && gf_replaceWithTemporary(*temporary, path, error);
}

struct DurableFile {
    std::filesystem::path relative;
    std::size_t size; // bytes of each content
    bool synced;      // gf_writeFileAtomically, else writeUnsynced
};

inline const std::vector<DurableFile>& durableFiles() {
    static const std::vector<DurableFile> files = {
        {"output/LiveriesScanned.xml", 2'000'000, true},
        {"airports/my_park_airports.txt", 4'000, true},
        {"airports/made_files.txt", 200'000, true},
        {"output/info/AirportsScanLog.txt", 300'000, false},
        {"airports/my_thirdparty/LSZH.xml", 100'000, true},
        {"airports/my_simaddon/LSGG.txt", 1'000, true},
        {"output/errors/InvalidAirlineCodes.txt", 5'000, true},
        {"airports/learned/stock/EDDF.xml", 50'000, true},
        {"airports/learned/simaddon/LSGG.xml", 20'000, true},
        {"airports/learned/thirdparty/LOWW.xml", 20'000, true},
        {"airports/learned/thirdparty/Fly Tampa/LSZH.xml", 50'000, true},
        {"new_version/README.txt", 1'000, true},
    };
    return files;
}

// The content of a round: its number in the first line, then filler to the size.
inline std::string durableContent(const DurableFile& file, unsigned round) {
    std::string text = fmt::format("round {}\n", round);
    text.resize(file.size, static_cast<char>('a' + round % 26));
    return text;
}

} // namespace testing_support
