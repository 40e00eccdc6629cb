// The two transports behind the client API: one connection object per handle.
#pragma once

#include "platform/simconnect/simconnect_types.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace skyloom::simconnect {

// A handle points to one of these. Arguments reach them checked (handles and texts present, texts of a
// sane length).
class Connection {
public:
    virtual ~Connection() = default;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Ends the connection (the object is deleted afterwards).
    virtual HRESULT close() = 0;
    virtual HRESULT callDispatch(DispatchProc proc, void* context) = 0;
    // See SimConnect_GetNextDispatch.
    virtual HRESULT getNextDispatch(SIMCONNECT_RECV** data, std::uint32_t* size) = 0;
    // See SimConnect_WaitForMessage. Without anything to wait on: returns at once.
    virtual HRESULT waitForMessage(std::uint32_t /*milliseconds*/) { return SIMCONNECT_OK; }
    virtual HRESULT subscribeToSystemEvent(std::uint32_t eventId, const char* eventName) = 0;
    virtual HRESULT addToDataDefinition(std::uint32_t defineId, const char* datumName, const char* unitsName,
                                        std::uint32_t dataType, float epsilon, std::uint32_t datumId) = 0;
    virtual HRESULT mapClientEventToSimEvent(std::uint32_t eventId, const char* eventName) = 0;
    virtual HRESULT addClientEventToNotificationGroup(std::uint32_t groupId, std::uint32_t eventId,
                                                      std::int32_t maskable) = 0;
    virtual HRESULT setNotificationGroupPriority(std::uint32_t groupId, std::uint32_t priority) = 0;
    virtual HRESULT requestDataOnSimObject(std::uint32_t requestId, std::uint32_t defineId,
                                           std::uint32_t objectId, std::uint32_t period, std::uint32_t flags,
                                           std::uint32_t origin, std::uint32_t interval,
                                           std::uint32_t limit) = 0;
    virtual HRESULT requestDataOnSimObjectType(std::uint32_t requestId, std::uint32_t defineId,
                                               std::uint32_t radiusMeters, std::uint32_t objectType) = 0;
    virtual HRESULT setDataOnSimObject(std::uint32_t defineId, std::uint32_t objectId, std::uint32_t flags,
                                       std::uint32_t arrayCount, std::uint32_t unitSize, void* data) = 0;
    virtual HRESULT transmitClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                                        std::uint32_t groupId, std::uint32_t flags) = 0;
    virtual HRESULT aiCreateNonATCAircraft(const char* containerTitle, const char* tailNumber,
                                           const SIMCONNECT_DATA_INITPOSITION& initPos,
                                           std::uint32_t requestId) = 0;
    virtual HRESULT aiRemoveObject(std::uint32_t objectId, std::uint32_t requestId) = 0;
    virtual HRESULT aiReleaseControl(std::uint32_t objectId, std::uint32_t requestId) = 0;
    virtual HRESULT aiSetAircraftFlightPlan(std::uint32_t objectId, const char* path,
                                            std::uint32_t requestId) = 0;
    virtual HRESULT lastSentPacketId(std::uint32_t* packetId) = 0;
    virtual HRESULT beginBatch() { return SIMCONNECT_OK; }
    virtual HRESULT endBatch() { return SIMCONNECT_OK; }

    // Fault injection, the same for both transports: see SimConnect_InjectFailure (defined with it, in
    // platform/testing, which only the tests and stand-ins link).
    void injectFailure(std::string_view callName, std::uint32_t count);
    // True (and one use consumed) when an injected failure takes the call of that name.
    bool takeInjected(std::string_view callName);

private:
    std::mutex injectMutex_;
    std::unordered_map<std::string, std::uint32_t> injected_;
};

// A connection of the stand-in transport at "host:port" (null or empty: the environment variable, then
// the default); null with `result` set when it cannot be opened.
Connection* openStandIn(const char* name, const char* address, HRESULT& result);

#if defined(SKYLOOM_SIMCONNECT_LIBRARY)
// A connection through the simulator's library (Windows); null with `result` set when the library is
// missing or the simulator does not answer.
Connection* openLibrary(const char* name, void* window, std::uint32_t userEventWin32, HANDLE eventHandle,
                        std::uint32_t configIndex, HRESULT& result);
void setReporter(SimConnectReporter reporter);
void preferSimulator(std::uint32_t year);
#endif

} // namespace skyloom::simconnect
