/*
 * Turns parsed parking documents into values: an airport file (header, altitude, quality factors,
 * stands), a learned file (settings, then either handmade stands or per-stand corrections and
 * flights), and the merge of a learned file into the airport file's stands. Readers wrap the stand
 * and half-hour helpers in LogCapture, so each value carries the lines its reading logged and the
 * caller decides when to emit them. gf_readLearnedFile runs first; gf_mergeLearnedFile takes its
 * result and the airport stands by value and moves out of both. Refusals become flags and log
 * lines, not exceptions: a learned file that throws part way keeps what it read, and the merge
 * flags it as refused only after merging that part.
 */
#include "refdata/park_airport_file.h"

#include "core/strings.h"
#include "core/version.h"
#include "core/xml.h"
#include "refdata/stand_reading.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

namespace {

// Prefix of a learned file's failure text, also repeated in the refusal reasons the merge builds.
constexpr std::string_view learnedTag = "lf_readLearned";
// Learned files written before this version keep their stand corrections, not their flights.
constexpr VersionData flightsKeptSince{11, 10, 0};

// "altitude" in whole feet; absent unless it reads as a finite number in the 32-bit range.
std::optional<std::int32_t> lf_altitudeOf(const pugi::xml_document& doc) {
    const auto text = gf_readStringParameter(doc, "altitude");
    if (!text) return std::nullopt;
    const auto feet = gf_finiteNumber(*text);
    // The bound keeps the cast below in range: "1e10" gives no altitude, and "-120.7" gives -120,
    // since the cast truncates toward zero.
    if (!feet || std::abs(*feet) >= 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(*feet);
}

// The stands of the document with what their reading logged.
ParkingFileStands lf_parseStands(const pugi::xml_node& doc, std::vector<LogLine>& lines) {
    // The capture collects what gf_readParkpositions logs; the lines are appended after what the
    // caller already holds, so their order is kept.
    LogCapture capture;
    ParkingFileStands stands = gf_readParkpositions(doc);
    auto logged = capture.take();
    lines.insert(lines.end(), std::make_move_iterator(logged.begin()), std::make_move_iterator(logged.end()));
    return stands;
}

// A learned flight takes origin 0, and real is 0 for a soft flight and 1 otherwise; its seq is
// left for the merge to assign.
LearnedOpt lf_learnedOpt(const pugi::xml_node& opt) {
    LearnedOpt learned;
    ParkOpt& entry = learned.entry;
    OptIdentity identity = gf_optIdentity(opt);
    entry.airl = std::move(identity.airl);
    entry.type = std::move(identity.type);
    entry.reg = opt.attribute("reg").as_string();
    entry.cs = std::move(identity.cs);
    entry.cs2 = std::move(identity.cs2);
    {
        // The half hours' log lines are kept per flight so the merge can emit them just before
        // that flight's own messages.
        LogCapture capture;
        entry.hh = gf_hours2bitset(opt.attribute("hh").as_string());
        learned.hhLines = capture.take();
    }
    const int day = opt.attribute("day").as_int(0);
    // Out-of-range days keep their text for the log; clamping to 0..8 keeps them out of range
    // without wrapping in the unsigned cast, so "12" gives 8 and "-3" gives 0, and the merge skips
    // both.
    if (day < 1 || day > 7) learned.dayText = opt.attribute("day").as_string();
    entry.day = static_cast<std::uint32_t>(std::clamp(day, 0, 8));
    entry.origin = 0;
    entry.real = opt.attribute("soft").as_bool(false) ? 0 : 1;
    entry.cpl = opt.attribute("cpl").as_bool(false);
    return learned;
}

LearnedStand lf_learnedStand(const pugi::xml_node& parkpos, bool olderFile) {
    LearnedStand stand;
    stand.id = parkpos.attribute("id").as_string();
    stand.manual = parkpos.attribute("manual").as_bool(false);
    // A manual stand is a new stand; it carries no corrections or flights and returns here. It is
    // read only with a position not within 0.0001 of 0/0, a positive radius and a non-blank id;
    // otherwise created stays empty and the merge reports it.
    if (stand.manual) {
        const double lat = gf_finiteAttribute(parkpos, "latitude").value_or(0.0);
        const double lon = gf_finiteAttribute(parkpos, "longitude").value_or(0.0);
        const double radius = gf_standRadiusMetres(parkpos).value_or(0.0);
        if (!(std::abs(lat) < 0.0001 && std::abs(lon) < 0.0001) && radius > 0.0 &&
            !gf_trim(stand.id).empty()) {
            LogCapture capture;
            std::vector<ParkPos> read;
            // The stand is read into a scratch vector, and only its first element is taken.
            gf_appendStand(read, parkpos, stand.id, 0);
            stand.createdLines = capture.take();
            if (!read.empty()) stand.created = std::move(read.front());
        }
        return stand;
    }
    // The radius counts only when radius_change is set; a negative one is kept as text for the
    // log, and one that does not read leaves both radius fields empty.
    if (parkpos.attribute("radius_change").as_bool(false)) {
        const std::optional<double> radius = gf_standRadiusMetres(parkpos);
        if (radius && *radius < 0.0)
            stand.refusedRadius = parkpos.attribute("radius").as_string();
        else
            stand.radiusMetres = radius;
    }
    stand.cargoChange = parkpos.attribute("cargo_change").as_bool(false);
    stand.cargo = parkpos.attribute("cargo").as_bool(false);
    // Files older than flightsKeptSince keep only the corrections above; their flights are not
    // read.
    if (olderFile) return stand;
    const auto opts = parkpos.children("opt");
    stand.opts.reserve(static_cast<std::size_t>(std::distance(opts.begin(), opts.end())));
    for (auto opt : opts)
        stand.opts.push_back(lf_learnedOpt(opt));
    return stand;
}

// Each setting stays empty when its parameter is absent, so the caller can tell "not given" from a
// value.
LearnedSettings lf_learnedSettings(const pugi::xml_document& doc) {
    LearnedSettings s;
    s.maxLiveSel = gf_readIntParameter(doc, "MAX_LIVE_SEL");
    s.range = gf_readIntParameter(doc, "RANGE");
    s.autoRange = gf_readBoolParameter(doc, "AUTO_RANGE");
    s.parkingPercentage = gf_readIntParameter(doc, "parking_percentage");
    s.week = gf_readBoolParameter(doc, "WEEK");
    s.parkSoft = gf_readBoolParameter(doc, "PARK_SOFT");
    s.maxFit = gf_readIntParameter(doc, "MAX_FIT");
    s.initialLoadOnly = gf_readBoolParameter(doc, "INITIAL_LOAD_ONLY");
    return s;
}

// Only flags and logs: whatever stands the caller already placed in `merged` stay there.
void lf_refuse(MergedStands& merged, std::string_view pathText, std::string_view reason) {
    merged.refused = true;
    merged.lines.push_back(
        {LogLine::Kind::error,
         fmt::format("{}: refused to load: {}, the file is left as it is", pathText, reason)});
}

// The corrections and new flights of a learned stand, to the airport file's stand of its id.
void lf_mergeIntoStand(LearnedStand& learned, ParkPos& stand, bool olderFile, std::vector<LogLine>& lines) {
    if (learned.radiusMetres) {
        // The learned radius is in metres; the stand keeps nautical miles.
        stand.radius = *learned.radiusMetres * nmPerMetre;
        stand.radius_change = true;
    }
    if (learned.cargoChange) {
        stand.cargo = learned.cargo;
        stand.cargo_change = true;
    }
    // Older files bring no flights, so the flight merge below is skipped.
    if (olderFile) return;
    // The stand's flights by identity, each identity as its first flight with the half hours of all (a
    // learned flight is one of them when it shares a half hour with one of its identity: gf_isSameParkOpt
    // of it and that flight), and the half hours by identity and callsigns: looked up once per flight,
    // as a stand may hold tens of thousands.
    std::unordered_map<std::string, ParkOpt> flightsOf;
    std::unordered_map<std::string, HalfHourSet> hoursWithCallsignsOf;
    // The identity is day, real, reg, airline and type joined by the 0x1f control character;
    // callsigns are left out here and added by withCallsigns.
    const auto keyOf = [](const ParkOpt& o) {
        return fmt::format("{}\x1f{}\x1f{}\x1f{}\x1f{}", o.day, o.real, o.reg, o.airl, o.type);
    };
    const auto withCallsigns = [](const std::string& key, const ParkOpt& o) {
        return fmt::format("{}\x1f{}\x1f{}", key, o.cs, o.cs2);
    };
    const auto note = [&](const ParkOpt& o, const std::string& key) {
        // The first flight of an identity is stored whole; later ones only OR their half hours
        // into it.
        if (const auto [known, added] = flightsOf.try_emplace(key, o); !added) known->second.hh |= o.hh;
        hoursWithCallsignsOf[withCallsigns(key, o)] |= o.hh;
    };
    flightsOf.reserve(stand.opts.size() + learned.opts.size());
    hoursWithCallsignsOf.reserve(stand.opts.size() + learned.opts.size());
    stand.opts.reserve(stand.opts.size() + learned.opts.size());
    for (const ParkOpt& o : stand.opts)
        note(o, keyOf(o));
    // Learned flights are numbered after the stand's last flight, so if its seq is 41 they get 42,
    // 43 and so on. Skipped flights take no number, since next grows only after a push.
    std::uint32_t next = stand.opts.empty() ? 1 : stand.opts.back().seq + 1;
    for (LearnedOpt& opt : learned.opts) {
        // The half hours' log lines come first, so an "empty bit set" error follows what its
        // reading logged.
        lines.insert(lines.end(), std::make_move_iterator(opt.hhLines.begin()),
                     std::make_move_iterator(opt.hhLines.end()));
        ParkOpt& entry = opt.entry;
        if (entry.hh.none()) {
            lines.push_back({LogLine::Kind::error, "empty bit set"});
            lines.push_back({LogLine::Kind::error,
                             fmt::format("learned flight {} {} day {} of stand {} without half hours skipped",
                                         entry.reg, entry.cs, entry.day, stand.id)});
            continue;
        }
        if (entry.day < 1 || entry.day > 7) {
            lines.push_back(
                {LogLine::Kind::error,
                 fmt::format("learned flight of stand {} with day {} skipped", stand.id, opt.dayText)});
            continue;
        }
        entry.seq = next;
        // The key is computed after seq is set; seq is not part of it.
        const std::string key = keyOf(entry);
        // A flight the stand has, with these callsigns and no half hour more, adds nothing. One that
        // adds half hours or other callsigns is kept: what was learned is never lost.
        if (const auto same = flightsOf.find(key);
            same != flightsOf.end() && gf_isSameParkOpt(same->second, entry)) {
            const auto own = hoursWithCallsignsOf.find(withCallsigns(key, entry));
            // A flight is dropped only when every one of its half hours is already held under the
            // same identity and callsigns. With {10,11} held for callsign A, a learned {11} A is
            // dropped, while {11,12} A or {11} B is kept.
            if (own != hoursWithCallsignsOf.end() && (entry.hh & ~own->second).none()) {
                lines.push_back(
                    {LogLine::Kind::plain,
                     fmt::format("learned flight {} {} day {} of stand {} is known, not kept again",
                                 entry.reg, entry.cs, entry.day, stand.id)});
                continue;
            }
        }
        // Noted before the move, because the push below moves out of the entry.
        note(entry, key);
        stand.opts.push_back(std::move(entry));
        ++next;
    }
}

} // namespace

std::string gf_parkingHeaderRefusal(const pugi::xml_node& doc) {
    const auto root = doc.child("root");
    const auto meta = (root ? root : doc).child("meta");
    if (!meta) return "missing header";
    const auto copyright = meta.find_child_by_attribute("info", "name", "copyright");
    if (!copyright || std::string_view(copyright.attribute("value").as_string()).empty())
        return "missing copyright";
    return "missing simulator entry";
}

std::int32_t ParkAirportFile::errorNumber() const {
    // A refused header is reported through headerRefusal, so no number or text is given for it.
    if (!headerRefusal.empty()) return 0;
    if (!altitude) return 65;
    return stands.errorNumber;
}

std::string ParkAirportFile::errorText() const {
    if (!headerRefusal.empty()) return {};
    if (!altitude) return std::string("Parameter ") + "altitude" + " not found";
    return stands.refusal;
}

// The header is checked first. A missing altitude stops reading before the stands, with
// rtTrafficWeek and publisher already set; quality factors are taken only when both are given.
ParkAirportFile gf_readParkAirportFile(const pugi::xml_document& doc) {
    ParkAirportFile file;
    if (!gf_readMetaData(doc)) {
        file.headerRefusal = gf_parkingHeaderRefusal(doc);
        return file;
    }
    file.rtTrafficWeek = gf_readIntParameter(doc, "RT_traffic_week").value_or(0);
    file.publisher = gf_readStringParameter(doc, "publisher").value_or("");
    file.altitude = lf_altitudeOf(doc);
    if (!file.altitude) return file;
    file.airport_name = gf_readStringParameter(doc, "airport_name").value_or("");
    file.stands = lf_parseStands(doc, file.lines);
    const auto qfReal = gf_readIntParameter(doc, "Qf_real");
    const auto qfSoft = gf_readIntParameter(doc, "Qf_soft");
    // Factors beyond their range (-1 unknown, else 0..100) are taken at the nearest end.
    if (qfReal && qfSoft)
        file.qualityFactors = QualityFactors{std::clamp(*qfReal, -1, 100), std::clamp(*qfSoft, -1, 100)};
    return file;
}

std::optional<ParkAirportFile> gf_loadParkAirportFile(const std::filesystem::path& path) {
    pugi::xml_document doc;
    // Any load failure gives an empty result; pugixml's status is not passed on.
    if (!doc.load_file(path.c_str())) return std::nullopt;
    return gf_readParkAirportFile(doc);
}

LearnedFile gf_readLearnedFile(const pugi::xml_document& doc) {
    LearnedFile learned;
    // Any exception leaves every field filled so far in place and only sets failure.
    try {
        if (const auto meta = gf_readMetaData(doc))
            learned.olderFile = flightsKeptSince.isNewerThan(VersionData(meta->version));
        if (learned.olderFile) {
            learned.lines.push_back(
                {LogLine::Kind::plain,
                 fmt::format("This learned file was created with and older {} version than {},",
                             gf_productName, flightsKeptSince.toString()),
                 {.before = 1}});
            learned.lines.push_back({LogLine::Kind::plain,
                                     "All flights will be cleared, except for a handmade file",
                                     {.after = 1}});
        }
        learned.airport_name = gf_readStringParameter(doc, "airport_name").value_or("");
        learned.settings = lf_learnedSettings(doc);
        learned.handmade = gf_readStringParameter(doc, "handmade");
        // A handmade file is read as full parking stands; its parkpositions are not read as
        // learned stands.
        if (learned.handmade) {
            learned.handmadeStands = lf_parseStands(doc, learned.handmadeLines);
            return learned;
        }
        const auto section = gf_rootChild(doc, "parkpositions");
        if (!section) return learned;
        for (auto parkpos : section.children("parkpos"))
            learned.stands.push_back(lf_learnedStand(parkpos, learned.olderFile));
    } catch (const std::exception& e) {
        // Read in part: merging and later saving it would cut the file short.
        learned.failure = fmt::format("{}: {}", learnedTag, e.what());
    }
    return learned;
}

MergedStands gf_mergeLearnedFile(std::vector<ParkPos> airportStands, LearnedFile learned,
                                 std::string_view pathText) {
    MergedStands merged;
    if (learned.handmade) {
        merged.lines = std::move(learned.handmadeLines);
        // A handmade file replaces the airport file's stands only when every stand of it reads.
        if (learned.handmadeStands.refused()) {
            merged.stands = std::move(airportStands);
            lf_refuse(merged, pathText,
                      fmt::format("{}: {}: {}", learnedTag, learned.handmadeStands.errorNumber,
                                  learned.handmadeStands.refusal));
            return merged;
        }
        // Written back at leaving, it would lose what did not read as the user wrote it: refused instead,
        // each loss named.
        if (const auto& lost = learned.handmadeStands.notKept; !lost.empty()) {
            for (const std::string& what : lost)
                merged.lines.push_back({LogLine::Kind::error, fmt::format("{}: not read as written", what)});
            merged.stands = std::move(airportStands);
            lf_refuse(merged, pathText,
                      fmt::format("{}: a handmade file that cannot be read as written ({}{})", learnedTag,
                                  lost.front(),
                                  lost.size() > 1 ? fmt::format(" and {} more", lost.size() - 1) : ""));
            return merged;
        }
        merged.stands = std::move(learned.handmadeStands.stands);
        merged.handmade = true;
        merged.lines.push_back(
            {LogLine::Kind::continuation, fmt::format("{:24}: {}", "handmade", *learned.handmade)});
        return merged;
    }
    merged.stands = std::move(airportStands);
    // Each id's first stand, as a walk over the stands finds it.
    std::unordered_map<std::string, std::size_t> firstOfId;
    firstOfId.reserve(merged.stands.size() + learned.stands.size());
    for (std::size_t i = 0; i < merged.stands.size(); ++i)
        firstOfId.emplace(merged.stands[i].id, i);
    for (LearnedStand& learnedStand : learned.stands) {
        const auto found = firstOfId.find(learnedStand.id);
        // Corrections and flights of a stand the airport file lacks are dropped, and each dropped
        // flight is logged.
        if (!learnedStand.manual) {
            if (found == firstOfId.end()) {
                merged.lines.push_back({LogLine::Kind::plain, fmt::format("learned stand {} in {} not found?",
                                                                          learnedStand.id, pathText)});
                // Its flights are not saved again: each is named.
                for (const LearnedOpt& opt : learnedStand.opts)
                    merged.lines.push_back(
                        {LogLine::Kind::error,
                         fmt::format("learned flight {} {} day {} of stand {} dropped: no such stand",
                                     opt.entry.reg, opt.entry.cs,
                                     opt.dayText.empty() ? fmt::format("{}", opt.entry.day) : opt.dayText,
                                     learnedStand.id)});
                continue;
            }
            if (learnedStand.refusedRadius)
                merged.lines.push_back({LogLine::Kind::error,
                                        fmt::format("learned stand {} in {}: negative radius '{}' m refused",
                                                    learnedStand.id, pathText, *learnedStand.refusedRadius)});
            lf_mergeIntoStand(learnedStand, merged.stands[found->second], learned.olderFile, merged.lines);
            continue;
        }
        // A manual stand whose id is already taken, by the airport file or an earlier created
        // stand, is dropped.
        if (found != firstOfId.end()) {
            merged.lines.push_back(
                {LogLine::Kind::error,
                 fmt::format("manually created standid {} already exists in {}", learnedStand.id, pathText)});
            continue;
        }
        merged.lines.insert(merged.lines.end(), std::make_move_iterator(learnedStand.createdLines.begin()),
                            std::make_move_iterator(learnedStand.createdLines.end()));
        if (!learnedStand.created) {
            merged.lines.push_back({LogLine::Kind::error,
                                    fmt::format("manually created standid {} misses correct attributes in {}",
                                                learnedStand.id, pathText)});
            continue;
        }
        // A created stand is appended, marked manual and indexed, so a later correction of its id
        // applies to it and a later manual stand of that id is refused.
        merged.stands.push_back(std::move(*learnedStand.created));
        merged.stands.back().manual = true;
        firstOfId.emplace(merged.stands.back().id, merged.stands.size() - 1);
    }
    // The refusal of a partly read file comes last, after what was read has been merged.
    if (!learned.failure.empty()) lf_refuse(merged, pathText, learned.failure);
    return merged;
}
