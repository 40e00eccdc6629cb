/*
 * Fills and follows the callsign combo box from the live list. gf_fillCallsignChoice offers the
 * sorted callsigns of active, unparked live aircraft, gf_resetCallsignChoice empties the box, and
 * gf_trackChosenCallsign looks up the chosen callsign and selects its object id. Every window
 * change goes through the engine hooks, so nothing shows when a hook is not wired.
 */
#include "engine/base/callsign_choice.h"

#include "core/settings.h"
#include "core/strings.h"
#include "engine/base/engine_status.h"
#include "engine/base/engine_tables.h"
#include "engine/base/engine_thread.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

void lf_repaintControls() {
    if (const auto& repaint = gf_engineHooks().repaintControls) repaint();
}

// A linear scan: when callsigns repeat, the first active record in list order wins.
LiveAc* lf_firstActiveWithCallsign(const std::string& cs) {
    for (LiveAc& ac : engineLists.liveAcs)
        if (ac.simState == SimState::active && ac.cs == cs) return &ac;
    return nullptr;
}

} // namespace

bool gf_fillCallsignChoice() {
    SKYLOOM_ENGINE_THREAD_ONLY("The callsign choice");
    std::vector<std::string> callsigns;
    for (const LiveAc& ac : engineLists.liveAcs)
        if (ac.simState == SimState::active && ac.phase != AcPhase::parked) callsigns.push_back(ac.cs);
    std::sort(callsigns.begin(), callsigns.end());
    const bool any = !callsigns.empty();
    // The value is the first callsign in sort order, e.g. {"SWR12","AFR5"} gives "AFR5". With
    // none, the box still gets one empty entry.
    CALLSIGN_2_OBJECTID.setValue(any ? callsigns.front() : std::string());
    callsign2ObjectIdChoices->replace(any ? std::move(callsigns) : std::vector<std::string>{std::string()});
    CALLSIGN_2_OBJECTID.fillCombo();
    gf_enableWindowControl(CALLSIGN_2_OBJECTID, any);
    gf_enableWindowControl(BLOCK_BUTTON, any);
    // Unblock is switched off whatever the result.
    gf_enableWindowControl(UNBLOCK_BUTTON, false);
    return any;
}

void gf_resetCallsignChoice() {
    SKYLOOM_ENGINE_THREAD_ONLY("The callsign choice");
    engineStatus.setCallsignChoiceText({});
    lf_repaintControls();
    callsign2ObjectIdChoices->replace({std::string()});
    CALLSIGN_2_OBJECTID.setValue("");
    CALLSIGN_2_OBJECTID.fillCombo();
    gf_enableWindowControl(CALLSIGN_2_OBJECTID, false);
    gf_enableWindowControl(BLOCK_BUTTON, false);
}

void gf_trackChosenCallsign() {
    const std::string chosen = CALLSIGN_2_OBJECTID.value();
    // An empty choice skips the search. It and a callsign no longer active both show "has left",
    // and selectedObjectId keeps its earlier value.
    if (const LiveAc* ac = chosen.empty() ? nullptr : lf_firstActiveWithCallsign(chosen)) {
        engineLists.selectedObjectId = ac->oid;
        engineStatus.setCallsignChoiceText("= " + gf_oid2string(ac->oid));
    } else {
        engineStatus.setCallsignChoiceText("has left");
    }
    lf_repaintControls();
}
