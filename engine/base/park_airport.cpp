/*
 * Turns a read of the park airport's airport and learned files into the engine's stands and state,
 * and hands that state on. ParkAirport::choose takes an airports-table record. install stores the
 * file's header, moves the merged stands into parkPositions, keeps a copy of the user's parking
 * settings, then applies the learned file's settings or a first visit's defaults. forget clears
 * the state again. Changes go out through publish, which builds one copy for the feed hook and one
 * for the window hook. gf_showParkAirportStatus is what the window side does with its copy.
 */
#include "engine/base/park_airport.h"

#include "engine/base/engine_status.h"
#include "engine/base/engine_thread.h"

#include "core/hooks.h"
#include "core/log.h"
#include "core/restore_parameters.h"
#include "core/settings.h"
#include "core/version.h"
#include "refdata/airports.h"
#include "refdata/park_airport_file.h"
#include "refdata/parking_quality.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>

ParkAirport parkAirport;
std::vector<ParkPos> parkPositions;

void gf_clearParkPositions() {
    parkPositions.clear();
}

// A function-local static, built on the first call; every publish reads the same hooks wired at
// start-up.
ParkAirportHooks& gf_parkAirportHooks() {
    static ParkAirportHooks hooks;
    return hooks;
}

namespace {

// Left-aligns the key in 24 columns so the continuation lines of the summary line up, e.g. "RANGE"
// padded to 24 characters, then ": 40".
void lf_logSetting(std::string_view key, const auto& value) {
    gf_logContinuation(fmt::format("{:24}: {}", key, value));
}

// The parking settings of the learned file's header take over the user's.
void lf_applyLearnedSettings(const LearnedSettings& settings) {
    const auto& hooks = gf_restoreHooks();
    // Set before any value is applied, so a setting that throws halfway still stops the next
    // install from taking these values as the user's own.
    learnedSettingsInForce = true;
    if (settings.maxLiveSel) {
        MAX_LIVE_SEL.setClamped(*settings.maxLiveSel);
        MAX_LIVE_SEL.selectValue();
        lf_logSetting("MAX_LIVE_SEL", MAX_LIVE_SEL.value.load());
    }
    if (settings.range) {
        // With the hook wired, setting the range is left to it; otherwise the value is clamped
        // into RANGE directly. The log shows the header's value, not a clamped one.
        if (hooks.setRange)
            hooks.setRange(*settings.range);
        else
            RANGE.setClamped(*settings.range);
        gf_enableWindowControl(RANGE, true);
        lf_logSetting("RANGE", *settings.range);
    }
    if (settings.autoRange) {
        AUTO_RANGE.value = *settings.autoRange;
        AUTO_RANGE.showValue();
        if (hooks.applyAutoRange) hooks.applyAutoRange();
        lf_logSetting("AUTO_RANGE", *settings.autoRange);
    }
    if (settings.parkingPercentage) {
        parking_percentage.setClamped(*settings.parkingPercentage);
        lf_logSetting("parking_percentage", parking_percentage.value.load());
    } else {
        // Without a percentage in the header, 30 is set: the same value a first visit gives an
        // airport with no stands or more than two.
        parking_percentage.setClamped(30);
    }
    parking_percentage.selectValue();
    // Both check boxes take the same steps: the value set, the box redrawn, the line logged under
    // the box's own name; an absent value leaves the box as it is.
    for (const auto& [box, value] :
         {std::pair{&WEEK, settings.week}, std::pair{&PARK_SOFT, settings.parkSoft}}) {
        if (value) {
            box->value = *value;
            box->showValue();
            lf_logSetting(box->name, *value);
        }
    }
    if (settings.maxFit) {
        MAX_FIT.setClamped(*settings.maxFit);
        if (hooks.showMaxFit) hooks.showMaxFit();
        // MAX_FIT holds half hours; the line shows it beside MAX_FIT_FL's hours as they stand,
        // which this step does not set.
        gf_logContinuation(fmt::format("{:24}: {} (max number of half hours, is {:.1F} hrs decimal)",
                                       "MAX_FIT", MAX_FIT.value.load(), MAX_FIT_FL.value.load()));
    }
    if (settings.initialLoadOnly) {
        INITIAL_LOAD_ONLY.value = *settings.initialLoadOnly;
        INITIAL_LOAD_ONLY.showValue();
        // Without the readiness hook, ready is false and the Now button stays disabled. With the
        // hook returning true and initialLoadOnly false, the button is enabled.
        const bool ready = hooks.parkingControlsReady && hooks.parkingControlsReady();
        gf_enableWindowControl(NOW_BUTTON, !*settings.initialLoadOnly && ready);
        lf_logSetting("INITIAL_LOAD_ONLY", *settings.initialLoadOnly);
    }
}

// A first visit: a few parking settings from the file's quality and the airports table's stands.
void lf_setFirstVisitDefaults(const QualityFactors& qf, const std::string& code) {
    // Three bands of Qf_real: below 3 with at least one soft stand turns soft parking and week on
    // and the fit to 47 half hours (24.0 hours); 46 or more turns both boxes off; the values
    // between leave them as they are.
    if (qf.Qf_real < 3 && qf.Qf_soft >= 1) {
        for (auto* box : {&PARK_SOFT, &WEEK}) {
            box->value = true;
            box->showValue();
        }
        // The stand search reads the half hours; the combo box shows the hours.
        MAX_FIT.setClamped(47);
        MAX_FIT_FL.value = 24.0f;
        // The combo box selects a choice only when 24.0 is one of its choices and its control
        // exists.
        if (const auto index = MAX_FIT_FL.choiceIndex())
            if (GuiControl* control = MAX_FIT_FL.control()) control->selectChoice(*index);
    } else if (qf.Qf_real >= 46) {
        for (auto* box : {&PARK_SOFT, &WEEK}) {
            box->value = false;
            box->showValue();
        }
    }
    const Airport* airport = gf_findAirport(code);
    const std::int32_t stands = airport ? airport->stands : 0;
    // An airport missing from the table counts as 0 stands. So 1 stand gives 100%, 2 give 50%, and
    // 0 or 3 and more give 30%.
    parking_percentage.setClamped(stands == 1 ? 100 : stands == 2 ? 50 : 30);
    gf_logContinuation(fmt::format("{:24}: {}%", parking_percentage.name, parking_percentage.value.load()));
    parking_percentage.selectValue();
    gf_enableWindowControl(parking_percentage, true);
}

// The learned file's part of the install: its notes, its settings and its merge's lines.
void lf_installLearned(const ParkAirportRead& read, ParkAirport::State& state) {
    gf_writeLogLines(read.learnedLines);
    if (read.learned) {
        const ParkAirportRead::LearnedHeader& learned = *read.learned;
        // A differing name only warns; the learned file's settings and merge lines are still
        // taken.
        if (learned.airport_name != state.airportName)
            gf_showMessage(fmt::format("Warning: learned file airport name: '{}' differs from archived file "
                                       "airport name: '{}'",
                                       learned.airport_name, state.airportName),
                           true);
        try {
            lf_applyLearnedSettings(learned.settings);
        } catch (const std::exception& e) {
            state.learnedFileRefused = true;
            gf_logError(fmt::format("{}: refused to load: {}: {}, the file is left as it is",
                                    read.learnedPath.generic_string(), "lf_readLearned", e.what()));
        }
    }
    gf_writeLogLines(read.merged.lines);
    state.handmade = read.merged.handmade;
    if (read.merged.refused) state.learnedFileRefused = true;
}

} // namespace

std::optional<double> ParkAirport::fileElevationFt() const {
    if (!state_.elevationRead) return std::nullopt;
    return state_.airport.alt;
}

void ParkAirport::choose(const Airport& airport) {
    SKYLOOM_ENGINE_THREAD_ONLY("parkAirport");
    state_.airport = airport;
    // A new choice's alt is the table's, so the file elevation is forgotten until the next
    // install.
    state_.elevationRead = false;
    publish();
}

std::string ParkAirport::install(ParkAirportRead read) {
    SKYLOOM_ENGINE_THREAD_ONLY("parkAirport");
    State& state = state_;
    // The handmade and refused marks are reset only when the read reached the files; otherwise
    // they keep the last install's values.
    if (read.fileReached) {
        state.handmade = false;
        state.learnedFileRefused = false;
    }
    gf_writeLogLines(read.lines);
    // A failed read writes only its log lines. The stands, the rest of the state and the window
    // stay as they were, and nothing is published.
    if (!read.failure.empty()) return read.failure;

    const ParkAirportFile& file = read.file;
    state.rtTrafficWeek = file.rtTrafficWeek;
    state.publisher = file.publisher;
    // A missing altitude throws before the stands are replaced, but after the week and the
    // publisher have been stored.
    if (!file.altitude) throw orv::UserErrorException(65, file.errorText());
    state.airport.alt = *file.altitude;
    state.elevationRead = true;
    state.airportName = file.airport_name;
    // The stands are replaced before the error check below, so a file with an error number throws
    // with its stands installed. The quality factors, the settings, the summary and the publish
    // are then skipped.
    gf_clearParkPositions();
    parkPositions = std::move(read.merged.stands);
    if (file.errorNumber() != 0)
        throw orv::UserErrorException(static_cast<std::uint32_t>(file.errorNumber()), file.errorText());
    state.qualityFactors = read.qualityFactors;

    // While settings of a learned file or of a first visit are in force, the saved values are the
    // user's own: keep them. RANGE's value may be the automatic radius; the user's own range is kept
    // beside it, and stays kept while the visit's settings are in force.
    if (!learnedSettingsInForce) {
        // Only while no visit's settings are in force, so the copy is the user's own. After a
        // learned or first-visit install, later installs keep the first copy.
        const std::int32_t userRange = gf_userRange();
        keptRange.set(userRange);
        savedParkingSettings = SavedParkingSettings{
            MAX_LIVE_SEL.value.load(),       MAX_FIT.value.load(),    userRange,
            parking_percentage.value.load(), AUTO_RANGE.value.load(), INITIAL_LOAD_ONLY.value.load(),
            PARK_SOFT.value.load(),          WEEK.value.load()};
    }
    // No learned file means a first visit, whose defaults then count as settings in force.
    if (read.learnedExists) {
        lf_installLearned(read, state);
        if (state.handmade) gf_log("A handmade airport file overruled the archived file!");
    } else {
        gf_writeLogLines(read.learnedLines);
        gf_logAndFlush("learned does not exist");
        learnedSettingsInForce = true;
        lf_setFirstVisitDefaults(state.qualityFactors, code());
    }

    // The source named is the learned file when its stands were handmade, else the read's
    // reference.
    gf_log(fmt::format("Airport file read from '{}' for {}",
                       state.handmade ? read.learnedPath.generic_string() : read.reference,
                       state.airportName));
    gf_logContinuation(fmt::format("{:24}: {}", "publisher", state.publisher));
    gf_logContinuation(fmt::format("{:24}: {} ft", "altitude", *file.altitude));
    gf_logContinuation(fmt::format("{:24}: {}", "num_parkpos", parkPositions.size()));
    gf_logContinuation(fmt::format("{:24}: {}", "quality factor", gf_qualityTextOf(state.qualityFactors)));
    gf_logContinuation(fmt::format("{:24}: {}", "RT traffic week", state.rtTrafficWeek));

    // Only a read that found stands loads the airport: leaving an airport that was not loaded saves
    // nothing over its learned file.
    if (!parkPositions.empty()) {
        state.loaded = true;
        gf_enableWindowControl(FLUSH_STATIC_BUTTON, true);
    }
    publish();
    return parkPositions.empty() ? "no stands found" : "";
}

void ParkAirport::forget() {
    SKYLOOM_ENGINE_THREAD_ONLY("parkAirport");
    // Resets every field, loaded and the update count included. The stands, the park-airport list
    // and the reserved stand name are left untouched.
    state_ = State{};
    publish();
}

void ParkAirport::countStandUpdate() {
    SKYLOOM_ENGINE_THREAD_ONLY("parkAirport");
    ++state_.standUpdateCount;
    publish();
}

void ParkAirport::clearStandUpdates() {
    SKYLOOM_ENGINE_THREAD_ONLY("parkAirport");
    // Nothing to clear means nothing is published.
    if (state_.standUpdateCount == 0) return;
    state_.standUpdateCount = 0;
    publish();
}

void ParkAirport::publish() const {
    const ParkAirportHooks& hooks = gf_parkAirportHooks();
    // With no airport chosen the feed still gets a copy, with an empty code.
    if (hooks.toFeed)
        hooks.toFeed(FeedParkAirport{code(), position(), state_.airport.alt, fileElevationFt().has_value()});
    if (!hooks.toWindow) return;
    ParkAirportShown shown;
    // The name shows only for a chosen airport, and the file's part only once its elevation has
    // been read. The mark, the week and the update count show always.
    if (chosen()) shown.displayName = gf_airportDisplayName(state_.airport);
    // The file's part shows once its file is read.
    if (state_.elevationRead) {
        shown.standCount = parkPositions.size();
        shown.publisher = state_.publisher;
        shown.handmade = state_.handmade;
        shown.qualityText = gf_qualityTextOf(state_.qualityFactors);
    }
    shown.loaded = state_.loaded;
    shown.rtTrafficWeek = state_.rtTrafficWeek;
    shown.standUpdateCount = state_.standUpdateCount;
    hooks.toWindow(shown);
}

void gf_showParkAirportStatus(const ParkAirportShown& shown) {
    // Copies each field of the window's copy into engineStatus for the status area.
    engineStatus.setParkAirportText(shown.displayName);
    engineStatus.standCount = shown.standCount;
    engineStatus.setAirportFileText(shown.publisher);
    engineStatus.handmadeAirportFile = shown.handmade;
    engineStatus.setQualityText(shown.qualityText);
    engineStatus.parkAirportLoaded = shown.loaded;
    engineStatus.rtTrafficWeek = shown.rtTrafficWeek;
    engineStatus.standUpdateCount = shown.standUpdateCount;
}

std::optional<EngineParkAirport> gf_engineParkAirport() {
    if (!parkAirport.chosen()) return std::nullopt;
    // The elevation is the table's until the airport file is installed, then the file's.
    return EngineParkAirport{parkAirport.code(), parkAirport.position(), parkAirport.state().airport.alt};
}

void gf_resetParkAirportForTests() {
    // forget publishes through the hooks still wired before the list, the reserved name and the
    // stands are emptied and the parking hooks are reset.
    parkAirport.forget();
    parkAirport.parkAirports.clear();
    parkAirport.reservedStandName.clear();
    gf_clearParkPositions();
    gf_resetParkingHooksForTests();
}
