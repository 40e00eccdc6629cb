// Data requests and data blocks: what the stand-in sends for a definition and what it takes from one.
#include "tools/simstub/world.h"

#include "platform/simconnect/simconnect.h"
#include "platform/simconnect/wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>

namespace skyloom::simstub {

// Both user ids name the user aircraft; any other id must be in world_->objects. The returned
// pointer stays valid only while that object stays in the map.
std::optional<SimStub::Target> SimStub::resolve(std::uint32_t objectId) {
    if (objectId == SIMCONNECT_OBJECT_ID_USER || objectId == protocol::kUserObjectId)
        return Target{&world_->user, nullptr};
    const auto it = world_->objects.find(objectId);
    if (it == world_->objects.end()) return std::nullopt;
    return Target{nullptr, &it->second};
}

void SimStub::sendData(Client& c, std::uint32_t requestId, std::uint32_t defineId, const Target& t,
                       std::uint32_t recvId, std::uint32_t entry, std::uint32_t outOf) {
    const auto def = c.defs.find(defineId);
    // An unknown definition sends nothing and raises no exception, so callers check the definition
    // first.
    if (def == c.defs.end()) return;
    const protocol::DatumSource source = world_->sourceOf(t);
    std::string block;
    // Values are encoded in definition order, each in its declared type. A datum missing from the
    // table encodes an empty Value, which is zero or empty text.
    for (const protocol::Datum& d : def->second) {
        const protocol::DatumDescription* datum = protocol::findDatum(d.name);
        protocol::appendValue(block, d.type,
                              datum != nullptr ? datum->read(source, d.units) : protocol::Value{});
    }
    // The size is the header offset plus the block. The storage covers at least the whole struct
    // and is rounded up to 8 bytes: 52 bytes needs (52+7)/8 = 7 words, or 56 bytes.
    const std::size_t size = SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + block.size();
    // Using uint64_t elements keeps the message aligned for the doubles it holds.
    std::vector<std::uint64_t> storage((std::max(size, sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA)) + 7) / 8);
    auto* m = reinterpret_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(storage.data());
    // The header records the exact size, not the rounded-up storage.
    m->size = static_cast<std::uint32_t>(size);
    m->id = recvId;
    m->requestId = requestId;
    m->objectId = t.id();
    m->defineId = defineId;
    m->entryNumber = entry;
    m->outOf = outOf;
    m->defineCount = static_cast<std::uint32_t>(def->second.size());
    if (!block.empty()) std::memcpy(m->data(), block.data(), block.size());
    sendTo(c, *m);
}

// Only the request, definition, object and period are read here.
void SimStub::onRequestDataOnSimObject(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    Client::Periodic p{};
    p.requestId = r.u32();
    p.defineId = r.u32();
    p.objectId = r.u32();
    p.period = r.u32();
    logCall(fmt::format("RequestDataOnSimObject {} {} {} {}", p.requestId, p.defineId, p.objectId, p.period));
    if (!c.defs.contains(p.defineId)) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 2);
        return;
    }
    const auto target = resolve(p.objectId);
    if (!target) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 3);
        return;
    }
    // Any earlier request with this id is dropped first. A repeated request therefore replaces it,
    // and a NEVER period only cancels.
    c.periodic.erase(p.requestId);
    if (p.period == SIMCONNECT_PERIOD_NEVER) return;
    // Every accepted period sends one block at once, as entry 1 of 1. Only periods other than ONCE
    // are kept for repeating.
    sendData(c, p.requestId, p.defineId, *target, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, 1, 1);
    if (p.period != SIMCONNECT_PERIOD_ONCE) c.periodic[p.requestId] = p;
}

void SimStub::onRequestDataOnSimObjectType(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t requestId = r.u32();
    const std::uint32_t defineId = r.u32();
    const std::uint32_t radius = r.u32();
    const std::uint32_t type = r.u32();
    logCall(fmt::format("RequestDataOnSimObjectType {} {} {} {}", requestId, defineId, radius, type));
    if (!c.defs.contains(defineId)) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 2);
        return;
    }
    // The user flies an aeroplane: it answers for itself, for aircraft and for all objects.
    const bool aircraft = type == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT || type == SIMCONNECT_SIMOBJECT_TYPE_ALL;
    const UserAircraft& u = world_->user;
    std::vector<Target> found;
    // The user is included for USER, AIRCRAFT and ALL whatever the radius, since it is always at
    // distance zero from itself.
    if (aircraft || type == SIMCONNECT_SIMOBJECT_TYPE_USER) found.push_back(Target{&world_->user, nullptr});
    if (aircraft || type == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER) {
        // The radius arrives in metres: 3704 metres gives 2 nm.
        const double radiusNm = radius / protocol::kMetresPerNm;
        for (auto& [id, o] : world_->objects) {
            const bool helicopter = objectTypeOf(o.title) == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER;
            // For ALL every object counts. Otherwise helicopters count only for the HELICOPTER
            // type, and other objects only for AIRCRAFT.
            if (type != SIMCONNECT_SIMOBJECT_TYPE_ALL &&
                helicopter != (type == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER))
                continue;
            // Distance is measured from the user aircraft, not from any other object.
            if (protocol::distanceNm(u.latitude, u.longitude, o.latitude, o.longitude) <= radiusNm)
                found.push_back(Target{nullptr, &o});
        }
    }
    // Each match is sent as entry i+1 of outOf. When nothing matches, no message is sent at all.
    const auto outOf = static_cast<std::uint32_t>(found.size());
    for (std::uint32_t i = 0; i < outOf; ++i)
        sendData(c, requestId, defineId, found[i], SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, i + 1, outOf);
}

void SimStub::onSetDataOnSimObject(Client& c, simwire::Reader& r, std::uint32_t packetId) {
    const std::uint32_t defineId = r.u32();
    const std::uint32_t objectId = r.u32();
    r.u32(); // flags
    r.u32(); // array count
    // The whole block is read before any check, whatever the outcome.
    const std::string data = r.block();
    const auto def = c.defs.find(defineId);
    if (def == c.defs.end()) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 1);
        return;
    }
    const auto target = resolve(objectId);
    if (!target) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, packetId, 2);
        return;
    }
    // Decode the whole block first: a block of the wrong size changes nothing.
    const auto values = protocol::decodeBlock(def->second, data);
    if (!values) {
        sendException(c, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, packetId, 6);
        return;
    }
    // Nor does a block with a number that is not finite: the object would vanish from the world.
    for (std::size_t i = 0; i < values->size(); ++i) {
        if (std::isfinite((*values)[i].number)) continue;
        ++world_->counts.refusedBlocks;
        logCall(fmt::format("SetDataOnSimObject {} {} (not finite: {})", defineId, objectId,
                            def->second[i].name));
        sendException(c, SIMCONNECT_EXCEPTION_DATA_ERROR, packetId, 6);
        changed();
        return;
    }
    // Records whether any written datum is a position one, for afterBlock.
    bool position = false;
    for (std::size_t i = 0; i < values->size(); ++i) {
        const protocol::Datum& d = def->second[i];
        const protocol::DatumDescription* datum = protocol::findDatum(d.name);
        // Names missing from the table are skipped silently.
        if (datum == nullptr) continue;
        const double x = (*values)[i].number;
        // A datum without a writer for this kind of target is skipped without an exception. For
        // example, ground velocity has no AI writer.
        if (AiObject* a = target->ai) {
            if (datum->writeAi != nullptr) {
                datum->writeAi(*a, x, d.units);
                position = position || datum->position;
            }
        } else if (datum->writeUser != nullptr) {
            datum->writeUser(*target->user, x, d.units);
        }
    }
    // Only AI objects get the after-block pass, and the user aircraft does not.
    if (AiObject* a = target->ai) world_->afterBlock(*a, position, simSeconds());
}

} // namespace skyloom::simstub
