#include "core/outside_text.h"

#include "core/strings.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace {

// The length of the valid UTF-8 character that begins at `i` (a byte at or above 0x80), or 0 when the
// bytes there are none (or are U+FFFE or U+FFFF, which no XML file may hold).
std::size_t lf_characterAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (text.size() - i < length) return 0;
    const std::string_view character = text.substr(i, length);
    if (!gf_isValidUtf8(character)) return 0;
    if (character == "\xEF\xBF\xBE" || character == "\xEF\xBF\xBF") return 0;
    return length;
}

} // namespace

std::string gf_outsideText(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit) + 32);
    std::size_t i = 0;
    std::array<char, 4> escape{'\\', 'x', '0', '0'};
    static constexpr char digits[] = "0123456789ABCDEF";
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t taken = 1;
        std::string_view piece;
        if (c == '\n') {
            piece = "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            piece = text.substr(i, 1);
        } else if (c >= 0x80 && (taken = lf_characterAt(text, i)) != 0) {
            piece = text.substr(i, taken);
        } else {
            taken = 1;
            escape[2] = digits[c >> 4];
            escape[3] = digits[c & 0x0F];
            piece = std::string_view(escape.data(), escape.size());
        }
        // Whole escapes and whole characters only.
        if (piece.size() > limit - out.size()) break;
        out += piece;
        i += taken;
    }
    if (i == text.size()) return out;
    out += fmt::format(" ... ({} bytes)", text.size());
    return out;
}

bool LogThrottle::admit(std::string_view kind, Clock::time_point now) {
    auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](const Kind& k) { return k.name == kind; });
    if (it == kinds_.end()) {
        kinds_.push_back(Kind{std::string(kind), now, 0, 0});
        it = std::prev(kinds_.end());
    } else if (now - it->start >= period && it->held == 0) {
        // A new minute; one with lines held back starts afresh only after its summary.
        it->start = now;
        it->written = 0;
    }
    if (it->written < linesPerMinute) {
        ++it->written;
        return true;
    }
    ++it->held;
    return false;
}

std::vector<std::string> LogThrottle::summaries(std::string_view source, Clock::time_point now, bool all) {
    std::vector<std::string> lines;
    for (Kind& k : kinds_) {
        if (k.held == 0 || (!all && now - k.start < period)) continue;
        lines.push_back(fmt::format("{}: {} more lines like \"{}\" were not logged in the last minute",
                                    source, k.held, k.name));
        k.start = now;
        k.written = 0;
        k.held = 0;
    }
    return lines;
}
