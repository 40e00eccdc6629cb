#pragma once
// The working folder of one benchmark: a folder of its own below the temporary folder (made on first
// use, with airports/my_thirdparty), entered at the start of each benchmark that uses it, and removed
// with everything in it when the benchmark program ends.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/os/process.h"

namespace bench_folder_detail {
// The folders made by this process, removed at its end.
struct MadeFolders {
    std::map<std::string, std::filesystem::path, std::less<>> folders;
    ~MadeFolders() {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        for (const auto& [name, folder] : folders)
            std::filesystem::remove_all(folder, ignored);
    }
};
inline MadeFolders& madeFolders() {
    static MadeFolders made;
    return made;
}
} // namespace bench_folder_detail

inline void enterBenchFolder(std::string_view name) {
    auto& folders = bench_folder_detail::madeFolders().folders;
    auto found = folders.find(name);
    if (found == folders.end())
        found = folders
                    .emplace(std::string(name), std::filesystem::temp_directory_path() /
                                                    fmt::format("skyloom-{}-{}", name, os::processId()))
                    .first;
    std::filesystem::create_directories(found->second / "airports" / "my_thirdparty");
    std::filesystem::current_path(found->second);
}
