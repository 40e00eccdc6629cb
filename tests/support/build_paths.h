#pragma once
// Where a test finds the source tree, its data and the files the build made. The paths come from a
// small source the build writes (build_paths.cpp in the build folder), not from the test sources' own
// command lines: those stay the same in every clone, so a clone in another folder compiles them from
// the build cache.

#include <string>
#include <string_view>

namespace testing_support {

std::string sourceFolder(); // the source tree's root
std::string testData();     // tests/data in the source tree
std::string buildFolder();  // the build tree's root

// A file the build made, by the name its CMake file gave it (a program by its target name, e.g.
// "skyloom-simstub"). Throws std::runtime_error naming the file when this build did not make it.
std::string builtFile(std::string_view name);

} // namespace testing_support
