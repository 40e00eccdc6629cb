// Fuzz target: the scenery file decoder and its quick check. Any bytes decode (or fail as a file cut off
// inside a parking list) without a read outside them; every stand found has a finite position on the
// earth.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "scan/bgl_decoder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const bool is2024 : {false, true}) {
        BglDecodeOptions options;
        options.simulatorIs2024 = is2024;
        options.knownAirport = [](const std::string& code) { return !code.empty() && code[0] != 'X'; };
        options.pathUtf8 = "fuzz.bgl";
        BglDecodeResult r;
        try {
            r = gf_decodeBgl(std::span<const std::uint8_t>(data, size), options);
        } catch (const std::out_of_range&) {
            continue; // a file cut off inside a parking list fails as a whole
        }
        for (const BglEvent& e : r.events)
            if (e.kind == BglEvent::Kind::airport) fuzz_support::require(e.airport < r.airports.size());
        for (const BglAirport& a : r.airports)
            for (const BglStand& s : a.stands)
                fuzz_support::require(std::isfinite(s.lat) && std::isfinite(s.lon) &&
                                      std::isfinite(s.heading) && std::abs(s.lat) <= 90.0 &&
                                      std::abs(s.lon) <= 180.0);
    }
    // As the scan gives it: the first bytes up to the end of the section table.
    const std::span<const std::uint8_t> whole(data, size);
    const std::uint64_t end = gf_bglSectionTableEnd(whole.first(std::min<std::size_t>(size, 24)), size);
    (void)gf_bglHasAirportSection(whole.first(static_cast<std::size_t>(std::min<std::uint64_t>(size, end))),
                                  size);
    return 0;
}
