// The state of the world as JSON, for tests and for the state file a run leaves behind.
#include "tools/simstub/world.h"

#include "platform/os/files.h"

#include <cmath>
#include <fmt/format.h>
#include <stdexcept>

namespace skyloom::simstub {

using protocol::kDegToRad;

namespace {

// Gives the word stored under "cause" for each removed object; "?" is reached only for a value
// outside the three enumerators.
const char* causeName(RemovalCause cause) {
    switch (cause) {
    case RemovalCause::Client:
        return "client";
    case RemovalCause::Disconnect:
        return "disconnect";
    case RemovalCause::Simulator:
        return "simulator";
    }
    return "?";
}

// Reports only the figures of a Motion: the last and reference positions and the recent fixes used
// to compute the speeds are left out. "firstBlock" is null while the object has had no position
// block.
nlohmann::json motionJson(const Motion& m) {
    using nlohmann::json;
    return json{{"positionBlocks", m.positionBlocks},
                {"firstBlock", m.firstBlockAt ? json(*m.firstBlockAt) : json(nullptr)},
                {"largestJumpNm", m.largestJumpNm},
                {"largestSpeedKt", m.largestSpeedKt},
                {"largestSteadySpeedKt", m.largestSteadySpeedKt},
                {"largestHeadingChange", m.largestHeadingChangeDeg}};
}

// Lists the kept client events oldest first, at most kEventHistoryLimit of them; how many older
// ones were lost is reported beside them as "eventsDropped".
nlohmann::json eventsJson(const AiObject& o) {
    nlohmann::json list = nlohmann::json::array();
    for (const ClientEventEntry& e : o.events)
        list.push_back(nlohmann::json{{"name", e.name}, {"value", e.value}, {"time", e.simSeconds}});
    return list;
}

} // namespace

// Takes mutex_ and builds the view under it. Code that already holds mutex_ must call
// stateJsonLocked instead, since a std::mutex locked twice by one thread deadlocks.
nlohmann::json SimStub::stateJson() const {
    std::lock_guard lock(mutex_);
    return stateJsonLocked();
}

// Requires mutex_ held by the caller; it reads world_, paused_ and clients_ without locking.
nlohmann::json SimStub::stateJsonLocked() const {
    using nlohmann::json;
    const UserAircraft& u = world_->user;
    json user{{"id", protocol::kUserObjectId},
              {"title", u.title},
              {"atcModel", u.atcModel},
              {"atcId", u.atcId},
              {"latitude", u.latitude},
              {"longitude", u.longitude},
              {"altitude", u.altitudeFt},
              {"heading", u.headingDeg},
              {"groundSpeed", u.groundSpeedKt},
              {"onGround", u.onGround},
              {"zuluTime", u.zuluTime},
              {"dayOfYear", u.dayOfYear},
              {"year", u.year}};
    json list = json::array();
    for (const auto& [id, o] : world_->objects) {
        // AI headings are stored in radians and may lie outside one turn, so they are brought into
        // 0..360. std::fmod keeps the sign of its first argument, which is why negatives get 360
        // added: -π/2 rad gives -90, then 270; 7π/2 rad gives 630, then 270. The user's heading is
        // reported as stored.
        double heading = o.headingRad / kDegToRad;
        heading = std::fmod(heading, 360.0);
        if (heading < 0) heading += 360.0;
        list.push_back(json{
            {"id", o.id},
            {"tail", o.tail},
            {"title", o.title},
            {"latitude", o.latitude},
            {"longitude", o.longitude},
            {"altitude", o.altitudeFt},
            {"heading", heading},
            {"onGround", o.onGround},
            {"lights", json{{"nav", (o.lights & kLightNav) != 0},
                            {"beacon", (o.lights & kLightBeacon) != 0},
                            {"landing", (o.lights & kLightLanding) != 0},
                            {"taxi", (o.lights & kLightTaxi) != 0},
                            {"strobe", (o.lights & kLightStrobe) != 0},
                            {"logo", (o.lights & kLightLogo) != 0},
                            {"cabin", (o.lights & kLightCabin) != 0}}},
            {"engines", o.enginesRunning},
            {"flaps", o.flaps},
            {"gear", o.gear},
            {"spoilers", o.spoilers},
            {"spoilersHandlePercent", o.spoilersHandlePct},
            {"throttle", o.throttle},
            {"throttleLeverPercent", json::array({o.throttleLever1Pct, o.throttleLever2Pct})},
            {"frozen", json{{"latLon", o.freezeLatLon},
                            {"altitude", o.freezeAltitude},
                            {"attitude", o.freezeAttitude}}},
            {"aiReleased", o.releaseCount > 0},
            {"flightPlan", o.flightPlan},
            {"created", o.createdAt},
            {"removal", o.removalAskedAt ? json(*o.removalAskedAt) : json(nullptr)},
            {"motion", motionJson(o.motion)},
            {"events", eventsJson(o)},
            {"eventsDropped", o.eventsDropped},
        });
    }
    json removed = json::array();
    // Removed objects come out oldest first, at most kRemovedObjectsLimit of them, each with its
    // motion figures only.
    for (const RemovedObject& r : world_->removed)
        removed.push_back(json{{"id", r.id},
                               {"tail", r.tail},
                               {"title", r.title},
                               {"created", r.createdAt},
                               {"removed", r.removedAt},
                               {"cause", causeName(r.cause)},
                               {"latitude", r.latitude},
                               {"longitude", r.longitude},
                               {"altitude", r.altitudeFt},
                               {"motion", motionJson(r.motion)}});
    json areas = json::array();
    // Areas are listed in the order they are searched: the first area holding a point gives its
    // ground, and "flatGround" is the elevation everywhere else.
    for (const GroundArea& a : world_->groundAreas)
        areas.push_back(json{{"latitude", a.latitude},
                             {"longitude", a.longitude},
                             {"radiusNm", a.radiusNm},
                             {"elevation", a.elevationFt}});
    const Counts& c = world_->counts;
    return json{{"sim", options_.simVersion == 2024 ? "SunRise" : "KittyHawk"},
                {"simVersion", options_.simVersion},
                {"paused", paused_},
                {"simSeconds", simSeconds()},
                {"clients", clients_.size()},
                {"user", user},
                {"groundAreas", areas},
                {"flatGround", world_->flatGroundFt},
                {"objects", list},
                {"removed", removed},
                {"counts", json{{"creations", c.creations},
                                {"refusals", c.refusals},
                                {"removals", c.removals},
                                {"removalsAsked", c.removalsAsked},
                                {"droppedWithClient", c.droppedWithClient},
                                {"mostAtOnce", c.mostAtOnce},
                                {"refusedBlocks", c.refusedBlocks}}}};
}

// The lock is held only while stateJson builds the view; the file is written after it is released,
// so the disk work does not hold up the server thread. The output is indented by two and ends with
// a newline.
void SimStub::writeStateFile(const std::filesystem::path& file) const {
    writeAtomically(file, stateJson().dump(2) + "\n");
}

// The text goes to `file` with ".tmp" appended, and `file` itself is touched only by the final
// replace. A failed write or sync therefore leaves the previous state file as it was.
void SimStub::writeAtomically(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    std::error_code error = os::writeWholeFile(tmp, text);
    // The sync runs only after a successful write; either failure is thrown as std::runtime_error
    // naming the temporary path.
    if (!error) error = os::syncFile(tmp);
    if (error) throw std::runtime_error(fmt::format("cannot write {}: {}", tmp.string(), error.message()));
    // The assignment inside the condition keeps the replace error for the message.
    if ((error = os::replaceFile(tmp, file)))
        throw std::runtime_error(fmt::format("cannot rename {}: {}", tmp.string(), error.message()));
}

} // namespace skyloom::simstub
