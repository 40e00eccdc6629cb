/*
 * Runs the traffic worker thread from start-up to closing down. trafficThread checks that the
 * program runs from its own folder, then lf_startUp enables the window's controls, prepares
 * folders, reads the data files and settles the install path. After that the livery and airport
 * scans run, then the main run, each only while no stop has been asked for. Every run step comes
 * from gf_runSteps() and may be empty; lf_call skips an empty one. Any exception ends in an error
 * line and a SystemError stop, and lf_closingDown runs on every path.
 */
#include "app/worker.h"

#include "app/closing.h"
#include "app/control_setters.h"
#include "app/controls.h"
#include "app/install_path.h"
#include "app/invalidate.h"
#include "app/main_run.h"
#include "app/run_state.h"
#include "app/run_steps.h"
#include "core/file_io.h"
#include "core/generations.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/program_paths.h"
#include "core/run_control.h"
#include "core/scan_tasks.h"
#include "core/settings.h"
#include "core/version.h"
#include "engine/base/engine_thread.h"
#include "feed/feed_state.h"
#include "platform/os/folders.h"

#include <fmt/format.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// An empty step is skipped rather than called, so a run whose step slots are not all set still
// goes through the rest of its start-up.
template <class F, class... A> void lf_call(const F& step, A&&... args) {
    if (step) step(std::forward<A>(args)...);
}

// status() that throws only for errors other than "not found".
fs::file_status lf_status(const fs::path& p, const char* what) {
    // "Not found" and "not a directory" yield a not-found status, for which is_directory and
    // exists return false, so the caller creates or skips the path. Any other error, such as
    // access denied, throws with `what` naming the operation.
    std::error_code ec;
    auto st = fs::status(p, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw fs::filesystem_error(what, p, ec);
    return st;
}

StringParameter& lf_chosenInstallPath() {
    // simulatorIs2020 is set in lf_enableControls from SIM_CHOICE, so this must not be called
    // before that function has run.
    return simulatorIs2020 ? MSFS_INSTALL_PATH : MSFS_2024_INSTALL_PATH;
}

void lf_showInstallPath() {
    ALL_INSTALL_PATH.enable(true);
    gf_showStringParameter(ALL_INSTALL_PATH);
}

// The worker's outer handlers for exceptions that are not the user's to act on: the first stop wins.
void lf_systemError(const std::string& text) {
    gf_showError(text);
    gf_requestStop(StopReason::SystemError, 0);
}

std::string lf_wrongFolderText() {
    return fmt::format("{} must be run from the {} folder!", gf_productName, gf_productName);
}

} // namespace

// RANGE is enabled only when AUTO_RANGE is off, and AR_ABOVE_HEIGHT only when it is on. Buttons
// such as REREAD_BUTTON start disabled; trafficThread enables that one only after the scans.
void lf_enableControls() {
    for (auto* box : {&ALWAYS_ON_TOP, &NAV_LIGHTS_WHILE_PARKED, &GUID_CHANGES, &SCAN_LIVERIES, &LIG_AUTOMATIC,
                      &LIG_PRIORITIZE, &SCAN_AIRPORTS})
        box->enable(true);
    TBLO_BUTTON.enable(false);
    MATCHING_DEPTH.enable(true);
    for (auto* box : {&LIGHT_AIRCRAFT, &HELICOPTERS, &HIGH_PERF_AIRCRAFT})
        box->enable(true);
    RANGE.enable(!AUTO_RANGE.value);
    AUTO_RANGE.enable(true);
    AR_ABOVE_HEIGHT.enable(AUTO_RANGE.value);
    for (auto* box : {&AIRBORNE_ONLY, &COLLISION_USER_GND, &COLLISION_USER_AIR, &COLLISION_LIVE_PARKED_GND})
        box->enable(true);
    BLOCK_BUTTON.enable(false);
    BLOCK_CALLSIGN.enable(true);
    // Unblocking is offered only when a callsign has been typed.
    UNBLOCK_BUTTON.enable(!BLOCK_CALLSIGN.value().empty());
    if (!INITIAL_LOAD_ONLY.value) NOW_BUTTON.enable(false);
    parkingControlsReady = true;
    for (auto* list : {&MAX_PARK_SEL, &MAX_LIVE_SEL})
        list->enable(true);
    STRAIGHT_PBS_ONLY.enable(true);
    CS2OID_BUTTON.enable(false);
    CALLSIGN_2_OBJECTID.enable(false);
    AI_PACKAGE_SELECTOR.enable(LIG_AUTOMATIC.value);

    // Every simulator-specific name and path depends on this flag.
    simulatorIs2020 = SIM_CHOICE.value() == "MSFS 2020";
    SIM_CHOICE.enable(true);

    DESTINATION.enable(false);
    for (auto* list : {&AIRP_RANGE, &AIRP_HEIGHT})
        list->enable(true);
    REREAD_BUTTON.enable(false);
    parking_percentage.enable(false);
    parking_percentage.value = 30; // every start shows 30, whatever the file holds
    MAX_FIT_FL.enable(false);
    gf_fillChoiceLists();
    gf_showMaxFit();
    WEEK.enable(true);
    PARK_SOFT.enable(true);
    FLUSH_STATIC_BUTTON.enable(false);
    INITIAL_LOAD_ONLY.enable(true);
}

// Cuts a trailing "\Community" or "/Community" (10 characters) so the path names the folder above
// it, e.g. "D:\MSFS\Community" becomes "D:\MSFS". A shorter value or any other ending is written
// back unchanged.
void lf_stripCommunitySuffix(StringParameter& installPath) {
    std::string value = installPath.value();
    if (value.size() >= 10) {
        const std::string_view tail(value.data() + value.size() - 10, 10);
        if (tail == "\\Community" || tail == "/Community") value.resize(value.size() - 10);
    }
    installPath.set(value);
}

// create_directories also makes missing parents. A folder or file that cannot be created or
// removed throws filesystem_error, which trafficThread treats as a system error.
void lf_prepareFolders() {
    const fs::path folders[] = {outputFolder,          outputInfoFolder,        outputErrorsFolder,
                                airportsFolder,        learnedFolder,           learnedStockFolder,
                                learnedSimaddonFolder, learnedThirdpartyFolder, mySimaddonFolder,
                                myThirdpartyFolder,    myRegcodesFolder};
    for (const auto& relative : folders) {
        const fs::path folder = os::inWorkingFolder(relative);
        if (fs::is_directory(lf_status(folder, "status"))) continue;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) throw fs::filesystem_error("create_directories", folder, ec);
    }
    // Two stale regcode files are deleted from the input folder at each start; a file that is
    // absent is skipped.
    for (const auto& name : {"AIG-regcodes0.xml", "AIG-regcodes00.xml"}) {
        const fs::path stale = os::inWorkingFolder(inputFolder / name);
        if (!fs::exists(lf_status(stale, "exists"))) continue;
        std::error_code ec;
        fs::remove(stale, ec);
        if (ec) throw fs::filesystem_error("remove", stale, ec);
    }
}

namespace {

bool lf_stopAfterProduction() {
    const bool wasClosed = runControl.close.load();
    // In production mode the run stops as a user close right after start-up.
    if (productionMode) gf_requestStop(StopReason::UserClosedSim, 0);
    return wasClosed;
}

void lf_startUp() {
    const auto& s = gf_runSteps();
    lf_call(s.startParameters);
    gf_applyLoadedRange();
    gf_invalidate(uiWholeArea);
    gf_logFlush();

    lf_enableControls();
    lf_stripCommunitySuffix(lf_chosenInstallPath());
    lf_prepareFolders();
    gf_removeStaleTemporaryFilesAtStartUp();

    // On a fresh start, a failed update check ends start-up here, before the data files and
    // install path are read.
    if (freshStart && s.checkForUpdates && !s.checkForUpdates()) return;
    gf_refreshWeekSlot();

    // referenceDataLoaded outlives a restart, so a database that was read once is not read again,
    // while a failed read is retried on the next run.
    if (!referenceDataLoaded && s.readDbase) {
        // Only a database that was read counts: a run that restarts after the failure reads it again.
        if (!s.readDbase()) throw std::runtime_error("reading data files failed!");
        referenceDataLoaded = true;
    }
    // Airports are read on every start, unlike the database.
    if (s.readAirports && !s.readAirports()) throw std::runtime_error("reading airports failed!");

    // ALL_INSTALL_PATH mirrors the chosen simulator's path. When it is empty, the detected path is
    // stored into the simulator's own parameter and mirrored again.
    ALL_INSTALL_PATH.setValue(lf_chosenInstallPath().value());
    lf_showInstallPath();
    if (ALL_INSTALL_PATH.value().empty()) {
        const fs::path detected = gf_detectInstallPath();
        if (detected.empty())
            throw orv::UserErrorException(150, "No install path detected. Type the full path to your "
                                               "Community folder above, then press Enter");
        // u8string gives char8_t text, which is copied byte by byte into a std::string.
        const auto u8 = detected.u8string();
        lf_chosenInstallPath().set(std::string(u8.begin(), u8.end()));
        ALL_INSTALL_PATH.setValue(lf_chosenInstallPath().value());
        lf_showInstallPath();
    }
    gf_invalidate(uiWholeArea);

    // Production mode skips the RealTraffic detection and, through the stop it asks for, the
    // scans.
    if (productionMode) {
        lf_stopAfterProduction();
        return;
    }

    const bool local = gf_detectLocalRealTraffic();
    gf_showMessage(fmt::format("RealTraffic {}detected at this PC", local ? "" : "not "), true);
}

} // namespace

void trafficThread() {
    // From here on only this thread writes the engine's state.
    const EngineThreadMark engineThread;
    const auto& s = gf_runSteps();
    try {
        // Without the docs folder in the working folder, the program is taken to be started from
        // the wrong place.
        if (!fs::is_directory(lf_status(os::inWorkingFolder(docsFolder), "status")))
            throw orv::UserErrorException(41, lf_wrongFolderText());
        lf_startUp();
        gf_logFlush();
        // A stop asked for during the start-up (a new program version, production mode, the user)
        // ends the run before the scans.
        if (!runControl.stopping()) {
            gf_resetScanTasks();
            if (SCAN_LIVERIES.value) lf_call(s.scanLiveries);
            // A scan that a stop or close cut short wrote nothing: a first scan leaves no file to read.
            if (!runControl.stopping()) lf_call(s.processScannedLiveries);
        }
        if (!runControl.stopping()) {
            if (SCAN_AIRPORTS.value) {
                // The counts are zeroed and repainted before a scan. Afterwards they are recounted
                // from the folders' entries, whether or not a scan ran.
                simAddonAirportCount = 0;
                thirdPartyAirportCount = 0;
                gf_invalidate(uiWholeArea);
                lf_call(s.scanAddonAirports);
            }
            simAddonAirportCount = gf_countDirectoryEntries(os::inWorkingFolder(mySimaddonFolder));
            thirdPartyAirportCount = gf_countDirectoryEntries(os::inWorkingFolder(myThirdpartyFolder));
            gf_invalidate(uiWholeArea);
            if (runControl.stopping()) {
                // A stop that came during the scans ends the run as a close, unless it has a reason
                // of its own (a restart keeps its reason and restarts).
                if (runControl.stopReason() == StopReason::NotYetSet)
                    gf_requestStop(StopReason::UserClosedSim, 0);
            } else {
                lf_call(s.createFlightPlanFolder);
                lf_call(s.readMyParkAirports);
                REREAD_BUTTON.enable(true);
                const std::string destination = DESTINATION.value();
                // The destination is applied only when both steps exist and the airport is found.
                if (!destination.empty() && s.findAirport && s.setDestination)
                    if (auto position = s.findAirport(destination)) s.setDestination(destination, *position);
                gf_ui().setAlwaysOnTop(ALWAYS_ON_TOP.value);
                lf_mainRun();
            }
        }
    } catch (const orv::UserErrorException& e) {
        const std::string text = e.what();
        gf_showError(text.empty() ? "Unknown exception" : text);
        gf_forceStopReason(StopReason::SystemError);
    } catch (const fmt::format_error& e) {
        // A format error shows two lines: the prefixed message, then the plain text through
        // lf_systemError.
        gf_showError(fmt::format("std::format error: {}", e.what()));
        lf_systemError(e.what());
    } catch (const std::bad_alloc& e) {
        lf_systemError(e.what());
    } catch (const std::exception& e) {
        lf_systemError(e.what());
    } catch (...) {
        gf_showError("Unknown exception");
        gf_forceStopReason(StopReason::SystemError);
    }
    // Closing down runs after success, after a stop and after every caught exception.
    gf_logFlush();
    lf_closingDown();
}
