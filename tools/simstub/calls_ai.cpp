// AI objects: their creation, removal, release and flight plans, and the client events that act on them.
#include "tools/simstub/world.h"

#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/wire.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

namespace skyloom::simstub {

using protocol::kDegToRad;

namespace {

// Carries out a client event on an AI object (or, for the lights, on the user).
void applyEvent(const std::string& ev, std::uint32_t data, std::uint32_t& lights, AiObject* a) {
    // Maps each light event to its bit in the light mask. It is a function-local static, so it is
    // built once, on first use.
    static const std::map<std::string, std::uint32_t> lightEvents{
        {"NAV_LIGHTS_SET", kLightNav},         {"BEACON_LIGHTS_SET", kLightBeacon},
        {"LANDING_LIGHTS_SET", kLightLanding}, {"TAXI_LIGHTS_SET", kLightTaxi},
        {"STROBES_SET", kLightStrobe},         {"LOGO_LIGHTS_SET", kLightLogo},
        {"CABIN_LIGHTS_SET", kLightCabin}};
    if (const auto l = lightEvents.find(ev); l != lightEvents.end()) {
        // A nonzero data sets the event's bit and zero clears it; the other bits stay. For
        // example, a mask with nav and strobe on, given STROBES_SET with data 0, keeps only nav.
        lights = data != 0 ? (lights | l->second) : (lights & ~l->second);
        return;
    }
    if (ev == "ALL_LIGHTS_TOGGLE") {
        // Every bit of kLightAll flips on its own: lights that were on go off and lights that were
        // off come on, rather than all of them going to one state.
        lights ^= kLightAll;
        return;
    }
    // The light events above act on whichever mask the caller passed, the user's included. The
    // events below change only an AI object, so with no object they do nothing. Names not listed
    // here also fall through with no effect.
    if (a == nullptr) return;
    if (ev == "GEAR_SET")
        a->gear = data;
    else if (ev == "FLAPS_SET")
        a->flaps = data;
    else if (ev == "SPOILERS_SET")
        a->spoilers = data;
    else if (ev == "THROTTLE_SET")
        a->throttle = data;
    else if (ev == "ENGINE_AUTO_START")
        a->enginesRunning = true;
    else if (ev == "ENGINE_AUTO_SHUTDOWN")
        a->enginesRunning = false;
    else if (ev == "FREEZE_LATITUDE_LONGITUDE_SET")
        a->freezeLatLon = data != 0;
    else if (ev == "FREEZE_ALTITUDE_SET")
        a->freezeAltitude = data != 0;
    else if (ev == "FREEZE_ATTITUDE_SET")
        a->freezeAttitude = data != 0;
}

} // namespace

void SimStub::onTransmitClientEvent(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t objectId = r.u32();
    const std::uint32_t eventId = r.u32();
    const std::uint32_t data = r.u32();
    const std::uint32_t group = r.u32();
    r.u32(); // flags
    // The event id must already have been mapped on this client by MapClientEventToSimEvent. The
    // log shows the mapped name where there is one, and otherwise the raw id.
    const auto mapped = c.clientEvents.find(eventId);
    logCall(fmt::format("TransmitClientEvent {} {} {} {}", objectId,
                        mapped != c.clientEvents.end() ? mapped->second : std::to_string(eventId), data,
                        group));
    // An unmapped event is refused before the object is looked up, so a call that fails both
    // checks reports only the event.
    if (mapped == c.clientEvents.end()) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 2);
        return;
    }
    const auto target = resolve(objectId);
    if (!target) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 1);
        return;
    }
    const std::string& ev = mapped->second;
    // For an AI object the light events change its own mask; for the user they change lightStates.
    // Any other event on the user is dropped inside applyEvent.
    applyEvent(ev, data, target->ai ? target->ai->lights : target->user->lightStates, target->ai);
    // Only AI objects also pass the event to the world, with the current sim time, after
    // applyEvent has already set their fields.
    if (target->ai != nullptr) world_->clientEvent(*target->ai, ev, data, simSeconds());
}

void SimStub::onAICreateNonATCAircraft(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    AiObject o;
    o.title = r.text();
    o.tail = r.text();
    o.latitude = r.f64();
    o.longitude = r.f64();
    o.altitudeFt = r.f64();
    // Angles arrive in degrees and are stored in radians: a heading of 90 becomes about 1.5708.
    o.pitchRad = r.f64() * kDegToRad;
    o.bankRad = r.f64() * kDegToRad;
    o.headingRad = r.f64() * kDegToRad;
    o.onGround = r.u32() != 0;
    o.trueAirspeedKt = r.u32();
    const std::uint32_t requestId = r.u32();
    logCall(fmt::format("AICreateNonATCAircraft {} {} {}", o.title, o.tail, requestId));
    // The checks run in order, uninstalled title first and then the object limit. Each refusal is
    // counted and adds no object.
    if (!world_->installed(o.title)) {
        ++world_->counts.refusals;
        sendException(c, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, packetId, 1);
        return;
    }
    // The limit counts every object in the world, not only this client's. With maxObjects at 0,
    // every creation is refused.
    if (world_->objects.size() >= world_->maxObjects) {
        ++world_->counts.refusals;
        sendException(c, SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS, packetId, 0);
        return;
    }
    o.owner = c.id;
    o.createdAt = simSeconds();
    // For an aircraft on the ground, the altitude it was given is replaced by terrain height plus
    // the model's cg height: ground at 500 ft with a cg of 6 ft gives 506.
    if (o.onGround)
        o.altitudeFt = world_->groundAt(o.latitude, o.longitude) + world_->cgOf(o.title).cgHeightFt;
    // The type is taken from the title while o still holds it; o must not be read after it is
    // moved into the world.
    const std::uint32_t type = objectTypeOf(o.title);
    const std::uint32_t id = world_->add(std::move(o)).id;
    // The creating client learns the new id through its own request id, and after that the
    // objectadded event goes out with the id and type.
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID m{};
    m.id = SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID;
    m.requestId = requestId;
    m.objectId = id;
    sendTo(c, m);
    sendAddRemove("objectadded", id, type);
}

void SimStub::onAIRemoveObject(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t objectId = r.u32();
    const std::uint32_t requestId = r.u32();
    logCall(fmt::format("AIRemoveObject {} {}", objectId, requestId));
    // The request id is only logged; removeOrRelease does not take it.
    removeOrRelease(c, objectId, packetId, true);
}

void SimStub::onAIReleaseControl(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t objectId = r.u32();
    const std::uint32_t requestId = r.u32();
    logCall(fmt::format("AIReleaseControl {} {}", objectId, requestId));
    // Shares the lookup with removal; the false flag makes it a release.
    removeOrRelease(c, objectId, packetId, false);
}

void SimStub::removeOrRelease(Client& c, std::uint32_t objectId, std::uint32_t packetId, bool remove) {
    const auto it = world_->objects.find(objectId);
    if (it == world_->objects.end()) {
        // An id that names the user is not a world object. It gets a different exception from an
        // id that is simply unknown.
        const bool user = objectId == SIMCONNECT_OBJECT_ID_USER || objectId == protocol::kUserObjectId;
        sendException(c,
                      user ? SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE
                           : SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID,
                      packetId, 1);
        return;
    }
    // A release only counts up, and the object stays in the world.
    if (!remove) {
        ++it->second.releaseCount;
        return;
    }
    // A second removal while one is pending is ignored without an exception, and the time of the
    // first request is kept.
    if (it->second.removalAskedAt) return; // already on its way out
    it->second.removalAskedAt = simSeconds();
    // With a delay of zero or less the object goes at once. Otherwise only the request time is
    // recorded here.
    if (options_.removalDelay.count() <= 0) finishRemovalLocked(objectId, RemovalCause::Client);
}

namespace {

// A program under Wine names files on its Z: drive, which is this machine's root: "Z:\\a\\b" is "/a/b".
std::string lf_hostPath(std::string path) {
    // Accepts Z: or z: followed by either separator; a shorter path or another drive passes
    // through unchanged. For "Z:\\a\\b", erasing two characters leaves "\\a\\b", which becomes
    // "/a/b".
    if (path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' &&
        (path[2] == '\\' || path[2] == '/')) {
        path.erase(0, 2);
        std::replace(path.begin(), path.end(), '\\', '/');
    }
    return path;
}

} // namespace

void SimStub::onAISetAircraftFlightPlan(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t objectId = r.u32();
    const std::string path = r.text();
    const std::uint32_t requestId = r.u32();
    logCall(fmt::format("AISetAircraftFlightPlan {} {} {}", objectId, path, requestId));
    const auto it = world_->objects.find(objectId);
    if (it == world_->objects.end()) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 1);
        return;
    }
    std::ifstream in(lf_hostPath(path), std::ios::binary);
    // The buffer iterators read the whole file in binary, up to end of file.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators leave the stream's state alone, so !in catches a file that could not be
    // opened. A readable file without the flight plan element is refused as well.
    if (!in || text.find("<FlightPlan.FlightPlan>") == std::string::npos) {
        sendException(c, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, packetId, 2);
        return;
    }
    // The path is stored as the client sent it, not as the host path that was read.
    it->second.flightPlan = path;
}

} // namespace skyloom::simstub
