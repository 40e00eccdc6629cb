#pragma once
// A path's text as UTF-8 by reference, for loops over many paths.
// Pure functions: any thread.

#include "core/strings.h"

#include <filesystem>
#include <string>
#include <type_traits>

// The path's text as UTF-8: the path's own text where paths are narrow (POSIX: no copy), else the text
// made into `made`. The reference lives as long as both.
template <typename Path> const std::string& path_utf8_text(const Path& path, std::string& made) {
    if constexpr (std::is_same_v<typename Path::string_type, std::string>) {
        return path.native();
    } else {
        made = path_to_utf8(path);
        return made;
    }
}
