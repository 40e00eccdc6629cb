/*
 * Encodes the messages the server side sends the client, and names the client's calls.
 * encodeMessage writes a head of id and version through a Writer, appends the fields of the
 * message's kind in a fixed order, then calls finish for every kind. The decodeMessage overload
 * builds a head from a kind and a body size and passes it to the client's decoder.
 */
#include "platform/testing/wire_server.h"

#include <cstring>

namespace skyloom::simwire {

namespace {

// A text of a fixed-size field, up to its first NUL.
std::string fixedText(const char* src, std::size_t capacity) {
    // strnlen stops at capacity, so a field filled to its end without a NUL still gives at most
    // capacity bytes.
    return std::string(src, strnlen(src, capacity));
}

} // namespace

std::string_view callName(std::uint32_t kind) {
    switch (static_cast<Call>(kind)) {
    case Call::Open:
        return "Open";
    case Call::Close:
        return "Close";
    case Call::SubscribeToSystemEvent:
        return "SubscribeToSystemEvent";
    case Call::AddToDataDefinition:
        return "AddToDataDefinition";
    case Call::MapClientEventToSimEvent:
        return "MapClientEventToSimEvent";
    case Call::AddClientEventToNotificationGroup:
        return "AddClientEventToNotificationGroup";
    case Call::SetNotificationGroupPriority:
        return "SetNotificationGroupPriority";
    case Call::RequestDataOnSimObject:
        return "RequestDataOnSimObject";
    case Call::RequestDataOnSimObjectType:
        return "RequestDataOnSimObjectType";
    case Call::SetDataOnSimObject:
        return "SetDataOnSimObject";
    case Call::TransmitClientEvent:
        return "TransmitClientEvent";
    case Call::AICreateNonATCAircraft:
        return "AICreateNonATCAircraft";
    case Call::AIRemoveObject:
        return "AIRemoveObject";
    case Call::AIReleaseControl:
        return "AIReleaseControl";
    case Call::AISetAircraftFlightPlan:
        return "AISetAircraftFlightPlan";
    }
    // Reached for any kind that matches no case above.
    return "";
}

std::string_view withoutPrefix(std::string_view name) {
    constexpr std::string_view prefix = "SimConnect_";
    // A name starting with the prefix loses it once; any other name comes back unchanged.
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    return name;
}

void encodeMessage(std::string& out, const SIMCONNECT_RECV& message) {
    encodeMessage(out, message, message.version);
}

void encodeMessage(std::string& out, const SIMCONNECT_RECV& message, std::uint32_t version) {
    Writer w(out);
    w.begin(message.id, version);
    switch (message.id) {
    case SIMCONNECT_RECV_ID_EXCEPTION: {
        // Each cast trusts that id names the message's real type, so a message must be built as
        // the kind its id says.
        const auto& m = static_cast<const SIMCONNECT_RECV_EXCEPTION&>(message);
        w.u32(m.exception);
        w.u32(m.sendId);
        w.u32(m.index);
        break;
    }
    case SIMCONNECT_RECV_ID_OPEN: {
        const auto& m = static_cast<const SIMCONNECT_RECV_OPEN&>(message);
        // The name array goes as text up to its first NUL, not at its full fixed size.
        w.text(fixedText(m.applicationName, sizeof m.applicationName));
        w.u32(m.applicationVersionMajor);
        w.u32(m.applicationVersionMinor);
        w.u32(m.applicationBuildMajor);
        w.u32(m.applicationBuildMinor);
        w.u32(m.simConnectVersionMajor);
        w.u32(m.simConnectVersionMinor);
        w.u32(m.simConnectBuildMajor);
        w.u32(m.simConnectBuildMinor);
        w.u32(m.reserved1);
        w.u32(m.reserved2);
        break;
    }
    // A quit message has nothing past its head.
    case SIMCONNECT_RECV_ID_QUIT:
        break;
    case SIMCONNECT_RECV_ID_EVENT:
    case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
    case SIMCONNECT_RECV_ID_EVENT_FILENAME:
    case SIMCONNECT_RECV_ID_EVENT_FRAME: {
        // All four event kinds start with the base event's three fields; three of them then add
        // fields of their own.
        const auto& m = static_cast<const SIMCONNECT_RECV_EVENT&>(message);
        w.u32(m.groupId);
        w.u32(m.eventId);
        w.u32(m.data);
        if (message.id == SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE) {
            const auto& a = static_cast<const SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE&>(message);
            w.u32(a.objectType);
        } else if (message.id == SIMCONNECT_RECV_ID_EVENT_FILENAME) {
            const auto& f = static_cast<const SIMCONNECT_RECV_EVENT_FILENAME&>(message);
            w.text(fixedText(f.fileName, sizeof f.fileName));
            w.u32(f.flags);
        } else if (message.id == SIMCONNECT_RECV_ID_EVENT_FRAME) {
            const auto& f = static_cast<const SIMCONNECT_RECV_EVENT_FRAME&>(message);
            w.f32(f.frameRate);
            w.f32(f.simSpeed);
        }
        break;
    }
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: {
        // Both data kinds share one layout, so the by-type reply is read as the plain data struct.
        const auto& m = static_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA&>(message);
        w.u32(m.requestId);
        w.u32(m.objectId);
        w.u32(m.defineId);
        w.u32(m.flags);
        w.u32(m.entryNumber);
        w.u32(m.outOf);
        w.u32(m.defineCount);
        // The block runs from data() to the message's size, so that size must cover all the data.
        w.block(m.data(), m.dataSize());
        break;
    }
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: {
        const auto& m = static_cast<const SIMCONNECT_RECV_ASSIGNED_OBJECT_ID&>(message);
        w.u32(m.requestId);
        w.u32(m.objectId);
        break;
    }
    default:
        break; // a head without body
    }
    w.finish();
}

SIMCONNECT_RECV* decodeMessage(std::uint32_t kind, const char* body, std::size_t size,
                               std::vector<std::uint64_t>& storage) {
    // The check comes before the narrowing to 32 bits, so an oversized size_t throws instead of
    // wrapping in the head.
    if (size > kMaxBody) throw WireError("frame too long");
    // The built head gives the client's decoder the body size, the kind and version 0.
    return decodeMessage(FrameHead{static_cast<std::uint32_t>(size), kind, 0}, body, storage);
}

} // namespace skyloom::simwire
