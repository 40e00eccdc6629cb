// The client API: checks the arguments, applies injected failures (set by the tests through
// platform/testing/simconnect_testing.h) and hands each call to the handle's connection (connection.h).
#include "platform/simconnect/simconnect.h"

#include "platform/simconnect/connection.h"
#include "platform/simconnect/wire.h"

#include <cstdlib>
#include <cstring>
#include <string>

using skyloom::simconnect::Connection;

namespace {

// A text argument: present, and short enough that its request stays far below the frame limit (the peer
// would drop a connection that sends a longer frame).
constexpr std::size_t kMaxText = 64 * 1024;

// kMaxText is 64 * 1024 = 65536, so strnlen reads at most 65537 bytes and never scans further into
// an unterminated buffer. A text of 65536 characters passes; a longer one makes strnlen return
// 65537, and the check fails.
bool validText(const char* s) {
    return s != nullptr && strnlen(s, kMaxText + 1) <= kMaxText;
}

// The same for texts that may be left out.
bool validOptionalText(const char* s) {
    // A null pointer passes without a length check; a non-null text must meet the same bound as
    // validText.
    return s == nullptr || validText(s);
}

// The cast checks nothing: any non-null HANDLE is taken as a live Connection, so callers can only
// reject null.
Connection* connectionOf(HANDLE handle) {
    return static_cast<Connection*>(handle);
}

// Runs `call` on the handle's connection unless the handle is missing or a failure was injected for the
// call of that name.
template <typename Call> HRESULT forward(HANDLE handle, const char* callName, Call&& call) {
    // The handle is checked before the injection lookup, and callers check their arguments before
    // calling forward. So an injected failure is used up only by a call that would otherwise have
    // reached the connection.
    Connection* c = connectionOf(handle);
    if (c == nullptr) return SIMCONNECT_E_INVALIDARG;
    if (c->takeInjected(callName)) return SIMCONNECT_E_INJECTED;
    return call(*c);
}

} // namespace

namespace skyloom::simconnect {

// Injected failures are counts keyed by call name and guarded by injectMutex_. For example, a
// count of 2 for "AIRemoveObject" fails the next two such calls, and the third goes through.
bool Connection::takeInjected(std::string_view callName) {
    std::lock_guard lock(injectMutex_);
    // When nothing is injected, this returns before a std::string is built for the lookup, which
    // keeps the common path cheap.
    if (injected_.empty()) return false;
    const auto it = injected_.find(std::string(callName));
    if (it == injected_.end()) return false;
    // Erasing at zero keeps the map empty once every injected count is used, so the fast path
    // above applies again.
    if (--it->second == 0) injected_.erase(it);
    return true;
}

} // namespace skyloom::simconnect

// On a bad argument, *handle is left untouched. Otherwise it is cleared first, so a failed open
// leaves null rather than an old value. `address` is not checked here and may be null.
HRESULT SimConnect_OpenStandIn(HANDLE* handle, const char* name, const char* address) {
    if (handle == nullptr || !validText(name)) return SIMCONNECT_E_INVALIDARG;
    *handle = nullptr;
    // The result starts as E_FAIL, and openStandIn may overwrite it. This value is returned as is,
    // with whatever handle openStandIn gave back.
    HRESULT result = SIMCONNECT_E_FAIL;
    *handle = skyloom::simconnect::openStandIn(name, address, result);
    return result;
}

HRESULT SimConnect_Open(HANDLE* handle, const char* name, void* window, std::uint32_t userEventWin32,
                        HANDLE eventHandle, std::uint32_t configIndex) {
    if (handle == nullptr || !validText(name)) return SIMCONNECT_E_INVALIDARG;
    *handle = nullptr;
#if defined(SKYLOOM_SIMCONNECT_LIBRARY)
    if (std::getenv(kSimConnectAddressEnv) == nullptr) {
        HRESULT result = SIMCONNECT_E_FAIL;
        *handle =
            skyloom::simconnect::openLibrary(name, window, userEventWin32, eventHandle, configIndex, result);
        return result;
    }
#else
    (void)window;
    (void)userEventWin32;
    (void)eventHandle;
    (void)configIndex;
#endif
    // The null address lets SimConnect_OpenStandIn choose the address itself (the environment
    // variable, then the default). On builds without the library, the window and event arguments
    // are ignored.
    return SimConnect_OpenStandIn(handle, name, nullptr);
}

void SimConnect_SetReporter(SimConnectReporter reporter) {
#if defined(SKYLOOM_SIMCONNECT_LIBRARY)
    // Only library builds have anything to report to. Elsewhere the reporter is dropped without
    // being stored.
    skyloom::simconnect::setReporter(reporter);
#else
    (void)reporter; // the stand-in transport has nothing to report
#endif
}

void SimConnect_PreferSimulator(std::uint32_t year) {
#if defined(SKYLOOM_SIMCONNECT_LIBRARY)
    // This only steers the library's search, so it has an effect only in library builds.
    skyloom::simconnect::preferSimulator(year);
#else
    (void)year;
#endif
}

HRESULT SimConnect_Close(HANDLE handle) {
    Connection* c = connectionOf(handle);
    if (c == nullptr) return SIMCONNECT_E_INVALIDARG;
    // The Connection is deleted whatever close() returns. The handle must not be used again, even
    // after a failed close.
    const HRESULT result = c->close();
    delete c;
    return result;
}

// Dispatch, close, packet-id, wait and batch calls bypass forward, so they cannot be made to fail
// by injection.
HRESULT SimConnect_CallDispatch(HANDLE handle, DispatchProc proc, void* context) {
    Connection* c = connectionOf(handle);
    if (c == nullptr || proc == nullptr) return SIMCONNECT_E_INVALIDARG;
    return c->callDispatch(proc, context);
}

HRESULT SimConnect_GetNextDispatch(HANDLE handle, SIMCONNECT_RECV** data, std::uint32_t* size) {
    Connection* c = connectionOf(handle);
    // Both outputs are cleared before the connection is asked. A failure such as E_FAIL (no
    // message ready) then leaves null and 0, not stale values.
    if (c == nullptr || data == nullptr || size == nullptr) return SIMCONNECT_E_INVALIDARG;
    *data = nullptr;
    *size = 0;
    return c->getNextDispatch(data, size);
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE handle, std::uint32_t eventId, const char* eventName) {
    // The event name is required. A null or overlong name fails before the handle is looked at.
    if (!validText(eventName)) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "SubscribeToSystemEvent",
                   [&](Connection& c) { return c.subscribeToSystemEvent(eventId, eventName); });
}

HRESULT SimConnect_AddToDataDefinition(HANDLE handle, std::uint32_t defineId, const char* datumName,
                                       const char* unitsName, std::uint32_t dataType, float epsilon,
                                       std::uint32_t datumId) {
    // The datum name is required, while the units may be null.
    if (!validText(datumName) || !validOptionalText(unitsName)) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "AddToDataDefinition", [&](Connection& c) {
        return c.addToDataDefinition(defineId, datumName, unitsName, dataType, epsilon, datumId);
    });
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE handle, std::uint32_t eventId, const char* eventName) {
    // Unlike system events, a null event name is accepted here.
    if (!validOptionalText(eventName)) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "MapClientEventToSimEvent",
                   [&](Connection& c) { return c.mapClientEventToSimEvent(eventId, eventName); });
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE handle, std::uint32_t groupId,
                                                     std::uint32_t eventId, std::int32_t maskable) {
    // This call has no pointer arguments, so only the handle and injection checks apply.
    return forward(handle, "AddClientEventToNotificationGroup", [&](Connection& c) {
        return c.addClientEventToNotificationGroup(groupId, eventId, maskable);
    });
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE handle, std::uint32_t groupId,
                                                std::uint32_t priority) {
    return forward(handle, "SetNotificationGroupPriority",
                   [&](Connection& c) { return c.setNotificationGroupPriority(groupId, priority); });
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE handle, std::uint32_t requestId, std::uint32_t defineId,
                                          std::uint32_t objectId, std::uint32_t period, std::uint32_t flags,
                                          std::uint32_t origin, std::uint32_t interval, std::uint32_t limit) {
    return forward(handle, "RequestDataOnSimObject", [&](Connection& c) {
        return c.requestDataOnSimObject(requestId, defineId, objectId, period, flags, origin, interval,
                                        limit);
    });
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE handle, std::uint32_t requestId, std::uint32_t defineId,
                                              std::uint32_t radiusMeters, std::uint32_t objectType) {
    return forward(handle, "RequestDataOnSimObjectType", [&](Connection& c) {
        return c.requestDataOnSimObjectType(requestId, defineId, radiusMeters, objectType);
    });
}

HRESULT SimConnect_SetDataOnSimObject(HANDLE handle, std::uint32_t defineId, std::uint32_t objectId,
                                      std::uint32_t flags, std::uint32_t arrayCount, std::uint32_t unitSize,
                                      void* data) {
    // Null data is accepted only with a unitSize of 0. For example, unitSize 0 with null data is
    // forwarded, but unitSize 8 with null data fails.
    if (data == nullptr && unitSize > 0) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "SetDataOnSimObject", [&](Connection& c) {
        return c.setDataOnSimObject(defineId, objectId, flags, arrayCount, unitSize, data);
    });
}

HRESULT SimConnect_TransmitClientEvent(HANDLE handle, std::uint32_t objectId, std::uint32_t eventId,
                                       std::uint32_t data, std::uint32_t groupId, std::uint32_t flags) {
    return forward(handle, "TransmitClientEvent", [&](Connection& c) {
        return c.transmitClientEvent(objectId, eventId, data, groupId, flags);
    });
}

HRESULT SimConnect_AICreateNonATCAircraft(HANDLE handle, const char* containerTitle, const char* tailNumber,
                                          SIMCONNECT_DATA_INITPOSITION initPos, std::uint32_t requestId) {
    // Both the container title and the tail number must be present texts within the bound.
    if (!validText(containerTitle) || !validText(tailNumber)) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "AICreateNonATCAircraft", [&](Connection& c) {
        return c.aiCreateNonATCAircraft(containerTitle, tailNumber, initPos, requestId);
    });
}

HRESULT SimConnect_AIRemoveObject(HANDLE handle, std::uint32_t objectId, std::uint32_t requestId) {
    return forward(handle, "AIRemoveObject",
                   [&](Connection& c) { return c.aiRemoveObject(objectId, requestId); });
}

HRESULT SimConnect_AIReleaseControl(HANDLE handle, std::uint32_t objectId, std::uint32_t requestId) {
    return forward(handle, "AIReleaseControl",
                   [&](Connection& c) { return c.aiReleaseControl(objectId, requestId); });
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE handle, std::uint32_t objectId, const char* flightPlanPath,
                                           std::uint32_t requestId) {
    // The flight plan path is required and bounded like every other text.
    if (!validText(flightPlanPath)) return SIMCONNECT_E_INVALIDARG;
    return forward(handle, "AISetAircraftFlightPlan", [&](Connection& c) {
        return c.aiSetAircraftFlightPlan(objectId, flightPlanPath, requestId);
    });
}

HRESULT SimConnect_GetLastSentPacketID(HANDLE handle, std::uint32_t* packetId) {
    Connection* c = connectionOf(handle);
    if (c == nullptr || packetId == nullptr) return SIMCONNECT_E_INVALIDARG;
    // The id comes straight from the connection, with no injection check, so tests cannot fail
    // this call.
    return c->lastSentPacketId(packetId);
}

HRESULT SimConnect_WaitForMessage(HANDLE handle, std::uint32_t milliseconds) {
    Connection* c = connectionOf(handle);
    // Only a null handle is rejected here; the timeout value is passed through unchecked.
    return c == nullptr ? SIMCONNECT_E_INVALIDARG : c->waitForMessage(milliseconds);
}

HRESULT SimConnect_BeginBatch(HANDLE handle) {
    Connection* c = connectionOf(handle);
    // Each BeginBatch is expected to be paired with an EndBatch on the same handle, since batches
    // nest.
    return c == nullptr ? SIMCONNECT_E_INVALIDARG : c->beginBatch();
}

HRESULT SimConnect_EndBatch(HANDLE handle) {
    Connection* c = connectionOf(handle);
    return c == nullptr ? SIMCONNECT_E_INVALIDARG : c->endBatch();
}
