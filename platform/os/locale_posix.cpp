/*
 * Pins the C library to the "C" locale, reports code page 1252, and converts no code page here.
 */
#include "platform/os/locale.h"

#include <clocale>

namespace os {

void pinCLocale() {
    std::setlocale(LC_CTYPE, "C");
    std::setlocale(LC_NUMERIC, "C");
}

unsigned systemAnsiCodePage() {
    return 1252;
}

std::optional<std::string> codePageToUtf8(std::string_view /*text*/, unsigned /*codePage*/) {
    return std::nullopt;
}

} // namespace os
