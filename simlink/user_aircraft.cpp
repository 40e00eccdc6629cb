// The user aircraft: its state, the one-second tick, teleports, the simulator's time, its title and the
// identification of its type from the ATC model.

#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/units.h"
#include "core/version.h"
#include "refdata/dbase.h"
#include "refdata/type_lookups.h"
#include "simlink/sim_internal.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstring>

// Keeps the user aircraft's state as the simulator reports it and hands it to other threads. The
// SimClient thread's reply handlers write the position state under simCommandMutex. Title, stand
// name, half span and size category sit behind userInfoMutex and are read through the gf_ getters.
// The on-ground reply is requested every second; it sets the tick flag and runs the second-tick
// hook. A jump of more than teleportDistanceNm between two known positions requests a new-flight
// stop. gf_requestUserAcTitleAndModel asks for the title before the model, and lf_identifyModel
// uses whatever title is stored when the model reply comes in.
std::atomic<std::uint32_t> userObjectId{userObjectIdAtStart};
std::atomic<bool> userOnGround{false};
// userOnGround means something only once this is true. It is set only by an on-ground reply that
// arrives while the user position is known.
std::atomic<bool> userOnGroundKnown{false};

namespace {

// Limit in bytes, not characters; longer titles are cut back to a UTF-8 character boundary at or
// below it.
constexpr std::size_t maxTitleLength = 48;
// Distance between two successive state replies above which the move counts as a teleport into a
// new flight.
constexpr double teleportDistanceNm = 10.0;
// Ground speed at or below which the aircraft counts as standing, so its nearest stand can be
// kept.
constexpr double standStillKnots = 2.0;

// Written by the state reply under simCommandMutex; read under it by other threads. The SimClient
// thread, the only writer, reads it without the lock.
UserState userState;
// The worker's copy (under simCommandMutex).
UserState userStateCopy;
// SimClient thread only.
Lalo userPrevPosition;

// Read by other threads: under userInfoMutex, a leaf lock.
std::mutex userInfoMutex;
// Written only when a non-empty title differs from the stored one.
std::string userAcTitle;
std::string userStandName;
// Empty until a model reply has been handled; it holds a half span in nautical miles.
std::optional<double> userHalfSpanNm;
SizeCategory userSizeCategory = SizeCategory::Light;

// Returns a copy made under the lock, so callers never hold a reference into the shared field.
template <class T> T lf_read(const T& field) {
    std::lock_guard lock(userInfoMutex);
    return field;
}

// Takes the value by copy and moves it in under the lock; userInfoMutex is a leaf lock, so nothing
// else is locked while it is held.
template <class T> void lf_write(T& field, T value) {
    std::lock_guard lock(userInfoMutex);
    field = std::move(value);
}

// A text datum: at most `limit` bytes, up to the first NUL.
std::string lf_text(const SIMCONNECT_RECV_SIMOBJECT_DATA& reply, std::size_t limit) {
    // The string stops at the first NUL or at min(dataSize, limit) bytes, whichever comes first,
    // so a reply without a terminator is never read past its end.
    const auto* p = reinterpret_cast<const char*>(reply.data());
    return std::string(p, strnlen(p, std::min<std::size_t>(reply.dataSize(), limit)));
}

// Cuts a UTF-8 text to at most `limit` bytes without leaving part of a character at its end (the
// window shows nothing of a text that is not valid UTF-8).
void lf_cutUtf8(std::string& text, std::size_t limit) {
    // The caller guarantees text.size() > limit, so text[limit] exists. Example with limit 48: a
    // three-byte character starts at 46, and bytes 47 and 48 are continuation bytes. The loop
    // steps end to 47 and then to 46, stops at the lead byte, and the text becomes 46 bytes long.
    std::size_t end = limit;
    // A character has at most three continuation bytes.
    while (end > 0 && limit - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

double lf_largestHalfSpan() {
    return dbase.largestHalfSpan;
}

// gf_wingspanOf gives 0 for a type it does not know, and that is when the fallback is used.
double lf_spanOr(std::string_view type, double fallback) {
    const double span = gf_wingspanOf(type);
    return span != 0.0 ? span : fallback;
}

bool lf_contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The model as the simulator names it, mended into an ICAO type where a known pattern allows it.
std::string lf_fixModel(const std::string& model, const std::string& title) {
    if (model == "A350-900") return "A359";
    if (model == "N738B") return "B38M";
    if (model == "777") return "772";
    if (model == "A330-200 (RR)") return "A332";
    // Looks for a type code just before ".0.text", trying 4, 3 and then 2 characters, and takes
    // the first one with a known span. For "xxB738.0.text", p is 6 and the 4-character candidate
    // is "B738". The n > p check keeps p - n from going below zero.
    if (const auto p = model.find(".0.text"); model.size() > 6 && p != std::string::npos) {
        for (const std::size_t n : {4u, 3u, 2u}) {
            if (n > p) continue;
            std::string candidate = model.substr(p - n, n);
            if (gf_wingspanOf(candidate) != 0.0) return candidate;
        }
        // No candidate is known, so the raw model is returned unchanged.
        return model;
    }
    // Drops the three-character "$$:" prefix; the size check leaves at least two characters after
    // it.
    if (model.size() > 4 && model.starts_with("$$:")) return model.substr(3);
    // A bare "737" model names no variant, so the title decides which one it is.
    if (model == "737") {
        if (lf_contains(title, "DG 737-800")) return "B738";
        if (lf_contains(title, "DG 737-700")) return "B737";
        if (lf_contains(title, "DG 737-600")) return "B736";
        if (lf_contains(title, "DG 737-900")) return "B739";
    }
    return model;
}

void lf_setWingSpanKnown(bool known) {
    simLinkStatus.wingSpanKnown = known;
    lf_repaintStatus();
}

// An empty model keeps the CRJ7 span, or the largest span if CRJ7 is unknown. It leaves the size
// category as it was and marks the aircraft text as unknown.
void lf_identifyModel(std::string model) {
    if (model.empty()) {
        simLinkStatus.setUserAircraftText("Unknown (encrypted?) aircraft");
        lf_repaintStatus();
        gf_showMessage(
            "171: No model info from your user aircraft received in SimConnect, CRJ7 is taken instead", true);
        lf_write(userHalfSpanNm, std::optional<double>(lf_spanOr("CRJ7", lf_largestHalfSpan())));
        return;
    }
    gf_logContinuation(fmt::format("model raw: {}", model));
    const std::string title = lf_read(userAcTitle);
    model = lf_fixModel(model, title);
    std::string line = "SimConnect: User aircraft model: " + model;

    // These models get a fixed E190 span and the Light category, and skip the span check and its
    // forum message.
    if (lf_contains(model, "camerapod") || lf_contains(model, "Crew Vessel")) {
        lf_setWingSpanKnown(true);
        lf_write(userHalfSpanNm, std::optional<double>(gf_wingspanOf("E190")));
        lf_write(userSizeCategory, SizeCategory::Light);
        gf_logContinuation(line);
        return;
    }

    const double largest = lf_largestHalfSpan();
    // Only codes of at most 4 characters are looked up; longer names get the largest half span
    // from the database. The span counts as known when it differs from that largest value.
    double span = model.size() <= 4 ? gf_wingspanOf(model) : largest;
    bool known = span != largest;
    // When the model gave no usable span, a title of at least 13 characters is checked against
    // three title prefixes, each tied to a type. A matching prefix replaces the model, and its
    // span is known only if the lookup returns a non-zero value.
    if (!known && title.size() >= 13) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> aerosoft{
            {{"Aerosoft A319", "A319"}, {"Aerosoft A320", "A320"}, {"Aerosoft A321", "A321"}}};
        for (const auto& [prefix, type] : aerosoft) {
            if (!title.starts_with(prefix)) continue;
            model = type;
            line = "SimConnect: User aircraft model deduced from title: " + model;
            const double titleSpan = gf_wingspanOf(model);
            span = titleSpan != 0.0 ? titleSpan : largest;
            known = titleSpan != 0.0;
            break;
        }
    }
    // The half span is stored even when unknown (then as the largest value), so readers always get
    // a value after the first model reply.
    lf_write(userHalfSpanNm, std::optional<double>(span));
    if (known) {
        lf_setWingSpanKnown(true);
        // The half span is kept in nautical miles; it is converted to metres only for the log
        // line.
        line += fmt::format(", half wing span: {:.1F} meter", span * metresPerNm);
    } else {
        lf_setWingSpanKnown(false);
        gf_showMessage("User aircraft wing span unknown, max is taken instead, please report in my Forum!",
                       true);
    }
    const SizeCategory category = gf_sizeCategoryOf(model);
    lf_write(userSizeCategory, category);
    line += fmt::format(", category: {}", gf_sizeCategoryName(category));
    gf_logContinuation(line);
}

// dayOfYear is 1-based. Example for 1 January 1970: y = 1969, and 1 + 718685 + 492 - 19 + 4 =
// 719163. Subtracting 719163 gives 0 days, so the result is just secondsOfDay.
std::int64_t lf_unixSeconds(std::int64_t year, std::int64_t dayOfYear, std::int64_t secondsOfDay) {
    const std::int64_t y = year - 1;
    const std::int64_t days = dayOfYear + 365 * y + y / 4 - y / 100 + y / 400 - 719163;
    return days * 86400 + secondsOfDay;
}

} // namespace

bool gf_positionKnown(double latitude, double longitude) {
    // A position within 0.0001 degrees of 0,0 on both axes is taken as "no position yet", since
    // the state starts zeroed.
    return std::fabs(latitude) > 0.0001 || std::fabs(longitude) > 0.0001;
}

bool lf_userPositionKnown() {
    return gf_positionKnown(userState.latitude, userState.longitude);
}

UserState gf_userState() {
    std::lock_guard lock(simCommandMutex);
    return userState;
}

UserState gf_userStateCopy() {
    std::lock_guard lock(simCommandMutex);
    return userStateCopy;
}

// The request only asks for one reply, which lf_onUserState handles later under the same mutex.
// The returned copy is therefore the state received before this call. While suspended or
// disconnected, the copy is still refreshed without a request.
UserState gf_requestUserState() {
    std::lock_guard lock(simCommandMutex);
    HSIMCONNECT handle = hSimConnect;
    if (!simLinkSuspended && handle != nullptr &&
        SimConnect_Failed(SimConnect_RequestDataOnSimObject(
            handle, reqUserState, defUserState, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE))) {
        gf_logError("SimConnect request user ac position fails");
        gf_simConnectRequestError();
    }
    userStateCopy = userState;
    return userStateCopy;
}

void gf_requestUserAcTitleAndModel() {
    std::lock_guard lock(simCommandMutex);
    HSIMCONNECT handle = hSimConnect;
    // Without a connection nothing is requested and nothing is logged.
    if (handle == nullptr) return;
    if (SimConnect_Failed(SimConnect_RequestDataOnSimObject(
            handle, reqUserTitle, defUserTitle, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE))) {
        gf_logError("SimConnect request user ac title fails");
        gf_simConnectRequestError();
    }
    if (SimConnect_Failed(SimConnect_RequestDataOnSimObject(
            handle, reqUserAtcModel, defUserAtcModel, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE))) {
        gf_logError("SimConnect reques user ac model fails");
        gf_simConnectRequestError();
    }
}

bool gf_requestUserOnGround() {
    std::lock_guard lock(simCommandMutex);
    HSIMCONNECT handle = hSimConnect;
    // The SECOND period makes the simulator send this reply every second; each reply drives
    // lf_onUserOnGround, the one-second tick.
    if (handle != nullptr &&
        SimConnect_Succeeded(SimConnect_RequestDataOnSimObject(
            handle, reqUserOnGround, defUserOnGround, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND)))
        return true;
    // Also reached when there is no connection, so that case is logged and reported as a request
    // error too.
    gf_logError("SimConnect request ac gnd/air fails");
    gf_simConnectRequestError();
    return false;
}

std::string gf_userAcTitle() {
    return lf_read(userAcTitle);
}

std::string gf_userStandName() {
    return lf_read(userStandName);
}

std::optional<double> gf_userHalfSpanNm() {
    return lf_read(userHalfSpanNm);
}

SizeCategory gf_userSizeCategory() {
    return lf_read(userSizeCategory);
}

void lf_onUserOnGround(const SIMCONNECT_RECV_SIMOBJECT_DATA& reply) {
    // Ground state from before the first known position is ignored, so userOnGroundKnown stays
    // false until a real position exists. The value is read as a 64-bit integer, and any non-zero
    // value means on ground.
    if (lf_userPositionKnown() && reply.dataSize() >= sizeof(std::int64_t)) {
        std::int64_t value = 0;
        std::memcpy(&value, reply.data(), sizeof value);
        userOnGround = value != 0;
        userOnGroundKnown = true;
    }
    // The tick flag and the hook run on every reply, even when the ground state was not updated.
    simTickFlag.exchange(true);
    if (const auto& tick = gf_simLinkHooks().secondTick) tick();
}

void lf_onUserState(const SIMCONNECT_RECV_SIMOBJECT_DATA& reply) {
    // Replies shorter than the whole structure are dropped rather than half copied.
    if (reply.dataSize() < sizeof(UserState)) return;
    UserState state;
    std::memcpy(&state, reply.data(), sizeof state);
    // Negative altitudes are clamped to zero before anyone sees the state.
    if (state.altitude < 0) state.altitude = 0;
    {
        std::lock_guard lock(simCommandMutex);
        userState = state;
    }
    const Lalo position{state.latitude, state.longitude};
    // Both positions must be known, so the jump from the zeroed start (or after a reset) to the
    // first real position never counts as a teleport.
    if (gf_positionKnown(userPrevPosition.lat, userPrevPosition.lon) &&
        gf_positionKnown(position.lat, position.lon) &&
        gf_distanceNm(userPrevPosition, position) > teleportDistanceNm) {
        gf_log("Teleport");
        gf_requestStop(StopReason::NewFlight, 45);
    }
    // Updated after the comparison, so each reply is measured against the one before it.
    userPrevPosition = position;

    const auto& nearest = gf_simLinkHooks().nearestStandName;
    std::string name = nearest ? nearest(position) : std::string();
    const std::string previous = lf_read(userStandName);
    // The status line is repainted only when a new, different stand is found, or when a stand that
    // was shown is no longer near.
    if (!name.empty() && name != previous) {
        simLinkStatus.setUserStandText(name);
        lf_repaintStatus();
    } else if (name.empty() && !previous.empty()) {
        simLinkStatus.setUserStandText("");
        lf_repaintStatus();
    }
    lf_write(userStandName, std::move(name));

    const auto& professional = gf_coreHooks().professionalPeer;
    // Simulator time is published only while the professional-peer hook reports true, converted
    // from the zulu year, day of year and seconds of day.
    if (professional && professional())
        simTimeUnix.exchange(lf_unixSeconds(state.zuluYear, state.zuluDayOfYear, state.zuluTime));
    userObjectId = reply.objectId;
}

void lf_onUserAcTitle(const SIMCONNECT_RECV_SIMOBJECT_DATA& reply) {
    std::string title = lf_text(reply, reply.dataSize());
    // An empty title is logged and leaves the stored title and the status line unchanged.
    if (title.empty()) {
        gf_log("! Title of your aircraft is empty?");
        return;
    }
    if (title.size() > maxTitleLength) lf_cutUtf8(title, maxTitleLength);
    // A repeated title, compared after cutting, changes nothing and is not logged again.
    if (title == lf_read(userAcTitle)) return;
    simLinkStatus.setUserAircraftText(title);
    lf_repaintStatus();
    lf_write(userAcTitle, title);
    gf_logContinuation("SimConnect: User aircraft title: " + title);
}

void lf_onUserAcModel(const SIMCONNECT_RECV_SIMOBJECT_DATA& reply) {
    // A UserErrorException from the identification passes through unchanged. Any other exception
    // is reported as a user error saying that no aircraft is selected as the user vehicle.
    try {
        // At most 32 bytes of the reply are read as the model text.
        lf_identifyModel(lf_text(reply, 32));
    } catch (const orv::UserErrorException&) {
        throw;
    } catch (...) {
        throw orv::UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

void gf_rememberUserStand() {
    // Leaves when the ground state is not known yet, or when the last worker copy shows a ground
    // speed above standStillKnots.
    if (!userOnGroundKnown || gf_userStateCopy().groundVelocity > standStillKnots) return;
    const auto& hooks = gf_simLinkHooks();
    if (!hooks.nearestStandName) return;
    const UserState state = gf_userState();
    const std::string name = hooks.nearestStandName(Lalo{state.latitude, state.longitude});
    // An empty name, or a missing keepUserStand hook, leaves the stand unrecorded.
    if (!name.empty() && hooks.keepUserStand) hooks.keepUserStand(name);
}

// The position state is cleared under simCommandMutex and the user info under userInfoMutex. The
// previous position is reset too, so the next position is not compared with the old flight's.
void lf_resetUserAircraft() {
    {
        std::lock_guard lock(simCommandMutex);
        userState = UserState{};
        userStateCopy = UserState{};
    }
    userPrevPosition = Lalo{};
    userObjectId = userObjectIdAtStart;
    userOnGround = false;
    userOnGroundKnown = false;
    std::lock_guard lock(userInfoMutex);
    userAcTitle.clear();
    userStandName.clear();
    userHalfSpanNm.reset();
    userSizeCategory = SizeCategory::Light;
}
