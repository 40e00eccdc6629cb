/*
 * Builds text keys for paths. One key is the absolute, lexically normal path with "/" separators;
 * the other is a path relative to a base. On POSIX, text that lf_isNormalAbsolute already accepts
 * is used as it is, without fs::absolute or lexically_normal. Other paths go through
 * lf_normalAbsolute and lexically_relative.
 */
#include "scan/path_keys.h"

#include <string_view>

namespace fs = std::filesystem;

namespace {

// An absolute path without empty, "." or ".." parts and without a separator at its end: its own
// normal form.
bool lf_isNormalAbsolute(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    // The root "/" alone is normal. Past it, a trailing "/" would make an empty last part.
    if (text.size() == 1) return true;
    if (text.back() == '/') return false;
    std::size_t start = 1;
    // Each pass takes the part from `start` up to the next "/" or the end; "/a//b" gives "a", then
    // an empty part, which fails.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

fs::path lf_normalAbsolute(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    // When fs::absolute fails, the path as given is normalised instead, so a relative input can
    // stay relative.
    return (ec ? path : absolute).lexically_normal();
}

} // namespace

bool gf_isNormalAbsolute(std::string_view text) {
    return lf_isNormalAbsolute(text);
}

std::string gf_normalAbsoluteKey(const fs::path& path) {
#ifndef _WIN32 // a POSIX path's own text is the key when it is normal already
    if (lf_isNormalAbsolute(path.native())) return path.native();
#endif
    const std::u8string key = lf_normalAbsolute(path).generic_u8string();
    // Copies the char8_t text byte for byte into a std::string.
    return {key.begin(), key.end()};
}

std::string gf_relativeKey(const fs::path& base, const fs::path& file) {
#ifndef _WIN32
    // Example: base "/a/b" and file "/a/b/c/d" give "c/d". The separator test rejects "/a/bc", and
    // base "/" takes the slow path.
    if (lf_isNormalAbsolute(base.native()) && lf_isNormalAbsolute(file.native())) {
        const std::string& baseText = base.native();
        const std::string& fileText = file.native();
        // Below the base: what follows it.
        if (baseText.size() > 1 && fileText.size() > baseText.size() + 1 && fileText.starts_with(baseText) &&
            fileText[baseText.size()] == '/')
            return fileText.substr(baseText.size() + 1);
    }
#endif
    const fs::path absolute = lf_normalAbsolute(file);
    const fs::path relative = absolute.lexically_relative(lf_normalAbsolute(base));
    // lexically_relative gives an empty path when there is no relative path; the file's absolute
    // key is used then.
    const std::u8string key = (relative.empty() ? absolute : relative).generic_u8string();
    return {key.begin(), key.end()};
}
