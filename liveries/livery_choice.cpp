/*
 * Chooses a livery title for a live or a static aircraft through a ladder of lookups, whose step
 * numbers go into the log and the per-step counts. Step 0 or 1 is the registration code (0 when
 * the code is unique), 2 is the airline and type or the registration's airline, 3 is similar types
 * of the airline, 4 is the generic airline, 5 is the type alone and 6 is a similar type. The
 * matching depth setting bounds the ladder: below 2 only the registration is tried, and below 3
 * nothing goes past step 2 except the generic airline for private aircraft. The table lookups
 * report success whenever ac.liveryTitle is non-empty, including a title that was already set. A
 * pick from a list skips the titles that gf_liveryNotCreated recorded as refused.
 */
#include "liveries/livery_choice.h"

#include "liveries/regcodes.h"

#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/settings.h"
#include "core/strings.h"
#include "core/version.h"

#include "refdata/type_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

// Indexed by step, 0 to 6. Only live matches are counted; static matches are only logged.
std::array<std::uint32_t, 7> matchStepCounts{};
TextSet refusedTitles;
TextSet refusedModels;

namespace {

// Read on every call, so a change of the setting applies from the next match on.
int lf_matchingDepth() {
    return MATCHING_DEPTH.value.load();
}

bool lf_isSpecial(TitleView title) {
    return specialTitleSet.find(title) != specialTitleSet.end();
}

bool lf_similarTypeLivery(LiveryAircraft& ac, std::string_view airline, std::string_view type) {
    for (const std::string& similar : gf_airlineSimilarTypesOf(std::string(airline), std::string(type))) {
        // Similar types of another size category are skipped, and the first one that yields a
        // title wins.
        if (gf_sizeCategoryOf(similar) != ac.sizeCat) continue;
        if (lf_airlineTypeLivery(ac, airline, similar)) return true;
    }
    return false;
}

// One title of a non-empty list; a special title only when the list holds nothing else.
TitleView lf_pickFrom(const TitleViews& list) {
    const auto size = static_cast<std::int64_t>(list.size());
    TitleView pick;
    // Up to five random draws come before any filtering, so the list is copied only when the draws
    // keep landing on special titles. Example: three titles that are all special give five special
    // draws, then an empty ordinary list, and the last draw is returned.
    for (int attempt = 0; attempt < 5; ++attempt) {
        pick = list[static_cast<std::size_t>(gf_randomIndex(size))];
        if (!lf_isSpecial(pick)) return pick;
    }
    TitleViews ordinary;
    for (const TitleView title : list)
        if (!lf_isSpecial(title)) ordinary.push_back(title);
    if (ordinary.empty()) return pick;
    return ordinary[static_cast<std::size_t>(gf_randomIndex(static_cast<std::int64_t>(ordinary.size())))];
}

bool lf_acceptLivery(LiveryAircraft& ac, int step) {
    // A refused title is emptied and false is returned, so the caller goes on to the next step.
    if (gf_isRefusedTitle(ac.liveryTitle)) {
        ac.liveryTitle = {};
        return false;
    }
    // at() throws for a step above 6.
    ++matchStepCounts.at(static_cast<std::size_t>(step));
    gf_log(fmt::format("          {} ={}= {}", ac.logText, step, ac.liveryTitle));
    ac.reverseFlag = ac.liveryTitle.find("FSLTL_") != std::string_view::npos;
    return true;
}

} // namespace

bool gf_isRefusedTitle(std::string_view title) {
    return refusedTitles.find(title) != refusedTitles.end();
}

bool lf_pickTitle(LiveryAircraft& ac, const TitleViews& candidates) {
    // With no candidates, the result depends only on whether the aircraft already has a title.
    if (candidates.empty()) return !ac.liveryTitle.empty();
    // Titles the simulator refused, and an empty title (the file accepts one), are no candidates at
    // all. Only an unusable pick pays for sorting them out, so long lists stay cheap while refusals
    // are few.
    const auto usableTitle = [](TitleView title) { return !title.empty() && !gf_isRefusedTitle(title); };
    TitleView pick = lf_pickFrom(candidates);
    // Example: with candidates A and a refused B, and B drawn, the usable list holds only A, so A
    // is picked.
    if (!usableTitle(pick)) {
        TitleViews usable;
        std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(usable), usableTitle);
        if (usable.empty()) return !ac.liveryTitle.empty();
        pick = lf_pickFrom(usable);
    }
    ac.liveryTitle = pick;
    return true;
}

bool lf_tableLivery(LiveryAircraft& ac, std::string_view airline, std::string_view type, std::size_t index) {
    // Index 0 is the passenger table and 1 the cargo table; a missing airline or type leaves the
    // title as it was.
    const auto& table = airlineTypeTitles.at(index);
    const auto airlineIt = table.find(airline);
    if (airlineIt == table.end()) return !ac.liveryTitle.empty();
    const auto typeIt = airlineIt->second.find(type);
    if (typeIt == airlineIt->second.end()) return !ac.liveryTitle.empty();
    return lf_pickTitle(ac, typeIt->second);
}

bool lf_airlineTypeLivery(LiveryAircraft& ac, std::string_view airline, std::string_view type) {
    if (lf_tableLivery(ac, airline, type, ac.cargo ? 1 : 0)) return true;
    // A cargo aircraft falls back to the passenger table; a passenger aircraft never uses the
    // cargo table.
    return ac.cargo && lf_tableLivery(ac, airline, type, 0);
}

bool lf_typeLivery(LiveryAircraft& ac, std::string_view type) {
    const auto& table = typeTitles[ac.cargo ? 1 : 0];
    const auto found = table.find(type);
    if (found == table.end()) return !ac.liveryTitle.empty();
    return lf_pickTitle(ac, found->second);
}

bool lf_regcodeLivery(LiveryAircraft& ac) {
    if (ac.reg.empty()) return false;
    const auto found = regcodeTitles.find(ac.reg);
    // Overwrites any earlier title, and empties it when the registration has no code; an empty
    // registration leaves the title untouched.
    ac.liveryTitle = found == regcodeTitles.end() ? TitleView() : found->second;
    return !ac.liveryTitle.empty();
}

bool lf_lastResortLivery(LiveryAircraft& ac, int& step) {
    const int depth = lf_matchingDepth();
    // At depth 4 the generic airline is tried for any size class. At depth 3 it is tried only for
    // the three small classes checked below, and not for private aircraft.
    if (ac.liveryTitle.empty() && depth == 4 && lf_airlineTypeLivery(ac, gf_genericAirline, ac.type)) {
        step = 4;
        return true;
    }
    // A title that is already set returns true, with step left as the caller gave it.
    if (!ac.liveryTitle.empty()) return true;
    if (ac.sizeCat != SizeCategory::Light && ac.sizeCat != SizeCategory::Buzjets &&
        ac.sizeCat != SizeCategory::Rotorcraft)
        return false;
    if (depth >= 3 && ac.airl != gf_privateAirline && lf_airlineTypeLivery(ac, gf_genericAirline, ac.type)) {
        step = 4;
        return true;
    }
    if (lf_typeLivery(ac, ac.type)) {
        step = 5;
        return true;
    }
    // The similar types here ignore both the airline and the size class.
    for (const std::string& similar : gf_similarTypesOf(std::string(ac.type))) {
        if (lf_typeLivery(ac, similar)) {
            step = 6;
            return true;
        }
    }
    return false;
}

void gf_matchLiveAcLivery(LiveryAircraft& ac) {
    // A refused registration title is emptied and the match falls through to the airline steps.
    if (lf_regcodeLivery(ac) && lf_acceptLivery(ac, uniqueRegcodes.contains(ac.reg) ? 0 : 1)) return;

    const int depth = lf_matchingDepth();
    if (depth < 2) return;

    // Private aircraft try the generic airline already at depth 2, logged and counted as step 4.
    if (ac.airl == gf_privateAirline && lf_airlineTypeLivery(ac, gf_genericAirline, ac.type) &&
        lf_acceptLivery(ac, 4))
        return;

    // Looked up once; only a non-empty operator allows the registration's airline to be tried.
    const std::string operatorName = gf_operatorOfReg(ac.reg);
    if (!ac.airl.empty()) {
        if (lf_airlineTypeLivery(ac, ac.airl, ac.type) && lf_acceptLivery(ac, 2)) return;
        if (!operatorName.empty() && lf_airlineTypeLivery(ac, gf_airlineOfReg(ac.reg), ac.type) &&
            lf_acceptLivery(ac, 2))
            return;
    }
    if (depth < 3) return;

    if (!ac.airl.empty()) {
        if (lf_similarTypeLivery(ac, ac.airl, ac.type) && lf_acceptLivery(ac, 3)) return;
        if (!operatorName.empty() && !ac.reg.empty()) {
            const std::optional<RegRecord> record = gf_findRegRecord(ac.reg);
            const std::string regAirline = record ? record->airl : std::string();
            // The registration record's airline, or empty when there is no record.
            if (lf_similarTypeLivery(ac, regAirline, ac.type) && lf_acceptLivery(ac, 3)) return;
        }
    }

    int step = 0;
    // The returned flag is not needed: a non-empty title after the call is a match at the step set
    // by the call, and lf_acceptLivery may still refuse it.
    lf_lastResortLivery(ac, step);
    if (!ac.liveryTitle.empty()) lf_acceptLivery(ac, step);
}

namespace {

// The title found is usable for a static aircraft: not refused by the simulator. A refused one is emptied.
bool lf_staticAccept(LiveryAircraft& ac, bool found, std::string_view step) {
    if (!found || ac.liveryTitle.empty()) return false;
    if (gf_isRefusedTitle(ac.liveryTitle)) {
        ac.liveryTitle = {};
        return false;
    }
    gf_log(fmt::format("          {} ={}= {}", ac.logText, step, ac.liveryTitle));
    return true;
}

bool lf_staticSimilarLivery(LiveryAircraft& ac, std::string_view airline,
                            const std::vector<std::string>& similar) {
    for (const std::string& type : similar)
        if (lf_staticAccept(ac, lf_airlineTypeLivery(ac, airline, type), "3")) return true;
    return false;
}

} // namespace

bool gf_matchStaticAcLivery(LiveryAircraft& ac, std::string_view standId, bool standCargo) {
    // A title that is already present is kept and logged as step s, without the refused-title
    // test.
    if (!ac.liveryTitle.empty()) {
        gf_log(fmt::format("          {} =s= {}", ac.logText, ac.liveryTitle));
        return true;
    }
    // The stand's cargo flag replaces the aircraft's own and chooses the table for every step
    // below.
    ac.cargo = standCargo;
    if (lf_staticAccept(ac, lf_regcodeLivery(ac), uniqueRegcodes.contains(ac.reg) ? "0" : "1")) return true;

    const int depth = lf_matchingDepth();
    if (depth >= 2) {
        if (ac.airl == gf_privateAirline &&
            lf_staticAccept(ac, lf_airlineTypeLivery(ac, gf_genericAirline, ac.type), "4"))
            return true;
        const std::string operatorName = gf_operatorOfReg(ac.reg);
        // Unlike the live path, this step is tried even when the airline is empty.
        if (lf_staticAccept(ac, lf_airlineTypeLivery(ac, ac.airl, ac.type), "2")) return true;
        const std::string regAirline = operatorName.empty() ? std::string() : gf_airlineOfReg(ac.reg);
        if (!operatorName.empty() && lf_staticAccept(ac, lf_airlineTypeLivery(ac, regAirline, ac.type), "2"))
            return true;
        if (depth >= 3) {
            // Every similar type of the aircraft's own airline and type, whatever its size class.
            const std::vector<std::string> similar =
                gf_airlineSimilarTypesOf(std::string(ac.airl), std::string(ac.type));
            // The similar types of the aircraft's own airline are reused for the registration's
            // airline on the next line.
            if (lf_staticSimilarLivery(ac, ac.airl, similar)) return true;
            if (!operatorName.empty() && lf_staticSimilarLivery(ac, regAirline, similar)) return true;
            int step = 0;
            const bool found = lf_lastResortLivery(ac, step);
            // The step found by the last resort is logged as text.
            if (lf_staticAccept(ac, found, fmt::format("{}", step))) return true;
        }
    }
    // Every path that reaches this point leaves the title empty.
    ac.liveryTitle = {};
    gf_log(fmt::format("{:8}: {} no livery match ...", standId, ac.logTextWithReg));
    return false;
}

void gf_liveryNotCreated(std::string_view callsign, std::string_view airline, std::string_view type,
                         std::string_view title) {
    // No message is shown while the run is stopping; the title and the model are recorded either
    // way.
    if (!runControl.stopping())
        gf_showMessage(fmt::format("{} '{}' could not be created by your Sim!", callsign, title), true);
    refusedTitles.emplace(title);
    refusedModels.emplace(fmt::format("{} {}", type, airline));
    // The error is thrown as soon as refusedTitles reaches the limit, after this title has been
    // recorded.
    if (refusedTitles.size() < gf_refusedTitleLimit) return;
    const std::string message =
        fmt::format("There are too many liveries that could not be created by {}!", "MSFS");
    gf_log(fmt::format("{}Error 81, {}", "===> ", message), {.before = 1, .after = 1});
    throw orv::UserErrorException(81, fmt::format("{}, see Log.txt", message));
}
