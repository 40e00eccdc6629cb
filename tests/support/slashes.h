#pragma once
// Texts that name paths, compared with checked-in texts written by the Linux build.

#include <algorithm>
#include <string>

namespace testing_support {

// The text with the paths in it as the Linux build writes them: on Windows each '\' (the path separator
// the program writes there) becomes '/'. For texts in which '\' stands for nothing else.
inline std::string withForwardSlashes(std::string text) {
#ifdef _WIN32
    std::replace(text.begin(), text.end(), '\\', '/');
#endif
    return text;
}

} // namespace testing_support
