// Hostile and broken scenery files: each ends quietly or with its message, and never reads outside
// the file (run under the sanitizers). The files are kept under tests/data/scan/hostile as seeds for
// fuzzing; SKYLOOM_WRITE_SEEDS=1 writes them anew from the builders below.

#include "bgl_writer.h"
#include "scan/bgl_decoder.h"
#include "tests/support/build_paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>

using namespace bglw;
using ::testing::HasSubstr;

namespace {

// Each case's bytes are compared with the file here named after the case.
const std::filesystem::path seeds = std::filesystem::path(testing_support::testData()) / "scan" / "hostile";

// nameCode and type keep Parking's defaults. codes sets the count of airline codes that follow the
// entry.
Parking gate(std::uint32_t number, float radius = 20.0F, float heading = 90.0F, std::uint32_t codes = 0) {
    Parking p;
    p.number = number;
    p.radius = radius;
    p.heading = heading;
    p.airlineCodes = codes;
    return p;
}

// Orders the notes exactly as allNotes does in the decoder tests, so messages are matched against
// the same joined text.
std::string notes(const BglDecodeResult& r) {
    std::string text;
    for (const auto& e : r.events) {
        if (e.kind == BglEvent::Kind::note) text += e.note.text + "\n";
        if (e.kind == BglEvent::Kind::airport)
            for (const auto& n : r.airports[e.airport].notes)
                text += n.text + "\n";
    }
    return text;
}

// Each row names a seed file and gives its expected outcome. An empty message demands that no note
// appears at all.
struct Hostile {
    const char* name;
    std::function<Bytes()> build;
    std::size_t airports; // expected number of airports
    std::size_t stands;   // stands of the first airport
    const char* message;  // a line the decoding must report ("" for a quiet end)
    bool fails = false;   // the decoding fails as a whole (std::out_of_range)
};

// Used as radius and heading below to show that non-finite values never reach a kept stand. The
// loop at the end of the test checks this for every stand.
const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

const Hostile hostile[] = {
    {"section_count_overflow",
     [] {
         // The section count makes the table size wrap past 32 bits. The decoding ends quietly
         // with nothing read.
         return file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1)})})}}}, 0x33333334);
     },
     0, 0, ""},
    {"subsection_offset_beyond_end",
     [] {
         Bytes b = file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1)})})}}});
         // Overwrites a field 12 bytes into the first 20-byte table entry, which follows the
         // 56-byte header.
         put32(b, 56 + 12, 0xFFFFFFF0);
         return b;
     },
     0, 0, ""},
    {"record_offset_beyond_end",
     [] {
         Bytes b = file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1)})})}}});
         // Offset 76 is where the single table entry ends, so this writes 8 bytes into the data
         // that follows it.
         put32(b, 76 + 8, 0xFFFFFFFC);
         return b;
     },
     0, 0, ""},
    {"airport_record_size_0",
     [] {
         // Sizes of 0 and 2 are both reported as a zero size at the airport level, and no airport
         // is kept.
         return file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1)})}, 0)}}});
     },
     0, 0, "decodeSizeAtBoundary returned 0 at o2 = 23"},
    {"airport_record_size_2",
     [] {
         return file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1)})}, 2)}}});
     },
     0, 0, "decodeSizeAtBoundary returned 0 at o2"},
    {"record_size_wraps_backwards",
     [] {
         // A size this large moves the offset backwards in 32-bit arithmetic. The decoding stops
         // quietly before it reaches the airport.
         return file({Section{3, 0, {record(0x0001, Bytes(10, 0), 0xFFFFFFFC), airport("LSZH", 0, {})}}});
     },
     0, 0, ""},
    {"airport_larger_than_file",
     [] {
         // The airport claims far more bytes than the file holds. Its helipad is still decoded,
         // and the overrun is noted.
         return file({Section{3, 0, {airport("LSZH", 0, {helipad(47.1, 8.1, 20.0F)}, 0x7FFFFFF0)}}});
     },
     1, 1, "exceeded data buffer size"},
    {"subrecord_size_0",
     [] {
         // The zero-size subrecord ends the airport's subrecords before the parking list, so the
         // airport is kept with no stands.
         return file(
             {Section{3, 0, {airport("LSZH", 0, {record(0x0011, Bytes(2, 0), 0), parkingList({gate(1)})})}}});
     },
     1, 0, "decodeSizeAtBoundary returned 0 at o3"},
    {"records_9001",
     [] {
         // 9001 filler records hit the record loop limit, and the airport after them is never
         // reached.
         Section s{3, 0, {}};
         for (int i = 0; i < 9001; ++i)
             s.records.push_back(record(0x0001, Bytes(2, 0)));
         s.records.push_back(airport("LSZH", 0, {}));
         return file({s});
     },
     0, 0, "Maximum loop iterations reached (2)"},
    {"subrecords_9001",
     [] {
         std::vector<Bytes> subs;
         for (int i = 0; i < 9001; ++i)
             subs.push_back(record(0x0011, Bytes(2, 0)));
         subs.push_back(parkingList({gate(1)}));
         return file({Section{3, 0, {airport("LSZH", 0, subs)}}});
     },
     1, 0, "Maximum loop iterations reached (1)"},
    {"parking_65535_in_short_record",
     [] {
         // The list claims 65535 entries but holds two. Both are decoded, and the shortfall is
         // noted.
         return file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1), gate(2)}, 65535)})}}});
     },
     1, 2, "claims 65535 entries but its record ends after 2"},
    {"parking_list_beyond_airport",
     [] {
         Bytes list = parkingList({gate(1), gate(2), gate(3)});
         // The airport record is cut 2 times 56 bytes short, so it ends after the first of the
         // three 56-byte entries.
         const auto airportSize = 68 + list.size() - 2 * 56;
         return file({Section{3, 0, {airport("LSZH", 0, {list}, static_cast<std::int64_t>(airportSize))}}});
     },
     1, 1, "claims 3 entries but its record ends after 1"},
    {"airline_codes_255",
     [] {
         // The second entry claims 255 airline codes that its record does not hold.
         Bytes list = parkingList({gate(1), gate(2)});
         // Sets the top byte of the second entry's first word to 255. That entry would then need
         // bytes beyond the record, so only the first entry is decoded.
         std::uint32_t bits = 0;
         std::memcpy(&bits, list.data() + 8 + 56, 4);
         put32(list, 8 + 56, bits | 255U << 24);
         return file({Section{3, 0, {airport("LSZH", 0, {list})}}});
     },
     1, 1, "claims 2 entries but its record ends after 1"},
    {"nan_and_infinite_floats",
     [] {
         // Only gate 5 has a finite radius and heading, so it is the one stand kept. Both helipads
         // are dropped as well.
         return file({Section{3,
                              0,
                              {airport("LSZH", 0,
                                       {helipad(47.1, 8.1, nan), helipad(47.2, 8.2, inf),
                                        parkingList({gate(1, nan), gate(2, inf), gate(3, 20.0F, nan),
                                                     gate(4, 20.0F, -inf), gate(5)})})}}});
     },
     1, 1, "Skipped position with radius NAN m"},
    {"cut_last_word",
     [] {
         // Losing the last 3 bytes still leaves both stands and no note.
         Bytes b = file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1), gate(2)})})}}});
         b.resize(b.size() - 3);
         return b;
     },
     1, 2, ""},
    {"cut_in_parking_list",
     [] {
         // Cutting 30 bytes into the list makes the whole decoding throw.
         Bytes b = file({Section{3, 0, {airport("LSZH", 0, {parkingList({gate(1), gate(2)})})}}});
         b.resize(b.size() - 30);
         return b;
     },
     0, 0, "", true},
    {"empty", [] { return Bytes{}; }, 0, 0, ""},
    {"header_only_56_bytes",
     [] {
         // A header alone, with only the words at offsets 4 and 20 set. No section can be read
         // from it, so the decoding ends quietly.
         Bytes b(56, 0);
         put32(b, 4, 56);
         put32(b, 20, 1);
         return b;
     },
     0, 0, ""},
};

class BglHostileFiles : public ::testing::TestWithParam<Hostile> {};

TEST_P(BglHostileFiles, EndQuietlyOrWithTheirMessage) {
    const Hostile& h = GetParam();
    const Bytes bytes = h.build();
    const std::filesystem::path seed = seeds / (std::string(h.name) + ".bgl");
    // When the variable is set, the seed is rewritten before the comparison, so the comparison
    // below passes.
    if (std::getenv("SKYLOOM_WRITE_SEEDS")) save(seed, bytes);

    // The kept seed is the file the builder makes, and the decoding gives the same for both.
    std::ifstream in(seed, std::ios::binary);
    // A seed that cannot be opened reads as empty and fails the comparison.
    const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes) << seed;

    BglDecodeOptions options;
    options.knownAirport = [](const std::string& code) { return code == "LSZH"; };
    options.pathUtf8 = "x.bgl";
    // A failing case stops here, since there is no result to inspect.
    if (h.fails) {
        EXPECT_THROW(gf_decodeBgl(bytes, options), std::out_of_range);
        return;
    }
    const BglDecodeResult r = gf_decodeBgl(bytes, options);
    ASSERT_EQ(r.airports.size(), h.airports) << notes(r);
    if (h.airports) {
        EXPECT_EQ(r.airports[0].stands.size(), h.stands) << notes(r);
    }
    if (*h.message) {
        EXPECT_THAT(notes(r), HasSubstr(h.message));
    } else {
        EXPECT_EQ(notes(r), "");
    }
    for (const auto& a : r.airports)
        for (const auto& s : a.stands) {
            EXPECT_TRUE(std::isfinite(s.heading) && std::isfinite(s.radiusMetres)) << s.id;
            EXPECT_TRUE(std::isfinite(s.lat) && std::isfinite(s.lon)) << s.id;
        }

    // The result is ignored. The call runs only so the sanitizers can catch any read outside the
    // bytes.
    gf_bglHasAirportSection(bytes, bytes.size()); // must not read beyond the bytes either
}

INSTANTIATE_TEST_SUITE_P(Seeds, BglHostileFiles, ::testing::ValuesIn(hostile),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
