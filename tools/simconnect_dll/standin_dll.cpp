// A library of our own with the simulator library's exported names and calling convention, for tests
// only (never shipped): every call goes to the simulator stand-in over our protocol.
//
// Like the simulator's library, it keeps one last sent packet id per handle, whichever thread sent it,
// and answers it a moment after it is asked.
// The stand-in's address: the environment variable SKYLOOM_STANDIN_DLL_ADDRESS ("host:port"), else the
// stand-in transport's default. The transport's harsh modes (SKYLOOM_SIMCONNECT_STANDIN_MODES: one message
// at a time, for SimConnect_CallDispatch and SimConnect_GetNextDispatch alike; one lock across every call
// and its callbacks; messages longer than their structures) apply to the library as they do to the
// transport: both dispatch calls go through the transport's own.
#include "platform/simconnect/simconnect.h"

#include <atomic>
#include <cstdlib>

#include <windows.h>

#ifdef SKYLOOM_STANDIN_NEEDS_DEPENDENCY
extern "C" __declspec(dllimport) int skyloom_standin_dependency();
#endif

namespace {

struct DllHandle {
    HANDLE inner = nullptr;
    std::atomic<DWORD> lastSent{0};
};

using LibraryDispatchProc = void(__stdcall*)(SIMCONNECT_RECV* data, DWORD size, void* context);

DllHandle* handleOf(HANDLE h) {
    return static_cast<DllHandle*>(h);
}

// Sends one request and remembers its packet id on the handle.
template <typename Send> HRESULT request(HANDLE h, Send&& send) {
    DllHandle* d = handleOf(h);
    if (d == nullptr) return SIMCONNECT_E_INVALIDARG;
    const HRESULT result = send(d->inner);
    if (result >= 0) {
        std::uint32_t id = 0;
        if (SimConnect_GetLastSentPacketID(d->inner, &id) >= 0) d->lastSent = id;
    }
    return result;
}

struct Forward {
    LibraryDispatchProc proc;
    void* context;
};

void forwardMessage(SIMCONNECT_RECV* data, std::uint32_t size, void* context) {
    // The quit message the transport makes up for a lost connection (version 0: no server said it) is
    // not passed on: a library reports a broken connection as a failed dispatch.
    if (data->id == SIMCONNECT_RECV_ID_QUIT && data->version == 0) return;
    auto* f = static_cast<Forward*>(context);
    f->proc(data, size, f->context);
}

} // namespace

extern "C" {

HRESULT __stdcall standin_Open(HANDLE* handle, LPCSTR name, HWND, DWORD, HANDLE, DWORD) {
    if (handle == nullptr) return SIMCONNECT_E_INVALIDARG;
#ifdef SKYLOOM_STANDIN_NEEDS_DEPENDENCY
    if (skyloom_standin_dependency() != 1) return SIMCONNECT_E_FAIL;
#endif
    *handle = nullptr;
    HANDLE inner = nullptr;
    if (SimConnect_OpenStandIn(&inner, name, std::getenv("SKYLOOM_STANDIN_DLL_ADDRESS")) < 0)
        return SIMCONNECT_E_FAIL;
    auto* d = new DllHandle;
    d->inner = inner;
    *handle = d;
    return SIMCONNECT_OK;
}

HRESULT __stdcall standin_Close(HANDLE handle) {
    DllHandle* d = handleOf(handle);
    if (d == nullptr) return SIMCONNECT_E_INVALIDARG;
    const HRESULT result = SimConnect_Close(d->inner);
    delete d;
    return result;
}

HRESULT __stdcall standin_CallDispatch(HANDLE handle, LibraryDispatchProc proc, void* context) {
    DllHandle* d = handleOf(handle);
    if (d == nullptr || proc == nullptr) return SIMCONNECT_E_INVALIDARG;
    Forward f{proc, context};
    const HRESULT result = SimConnect_CallDispatch(d->inner, forwardMessage, &f);
    // After the loss: a broken pipe, as a connection error of the library reads (HRESULT of
    // ERROR_BROKEN_PIPE).
    return result == SIMCONNECT_E_NOT_CONNECTED ? static_cast<HRESULT>(0x8007006Du) : result;
}

HRESULT __stdcall standin_GetNextDispatch(HANDLE handle, SIMCONNECT_RECV** data, DWORD* size) {
    DllHandle* d = handleOf(handle);
    if (d == nullptr || data == nullptr || size == nullptr) return SIMCONNECT_E_INVALIDARG;
    *data = nullptr;
    *size = 0;
    SIMCONNECT_RECV* message = nullptr;
    std::uint32_t bytes = 0;
    const HRESULT result = SimConnect_GetNextDispatch(d->inner, &message, &bytes);
    // The transport's made-up quit of a lost connection, and the calls after it: a broken pipe, as above.
    if (result == SIMCONNECT_E_NOT_CONNECTED ||
        (result >= 0 && message->id == SIMCONNECT_RECV_ID_QUIT && message->version == 0))
        return static_cast<HRESULT>(0x8007006Du);
    if (result < 0) return result;
    *data = message;
    *size = bytes;
    return SIMCONNECT_OK;
}

HRESULT __stdcall standin_SubscribeToSystemEvent(HANDLE handle, DWORD eventId, const char* name) {
    return request(handle, [&](HANDLE h) { return SimConnect_SubscribeToSystemEvent(h, eventId, name); });
}

HRESULT __stdcall standin_AddToDataDefinition(HANDLE handle, DWORD defineId, const char* datumName,
                                              const char* unitsName, DWORD dataType, float epsilon,
                                              DWORD datumId) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_AddToDataDefinition(h, defineId, datumName, unitsName, dataType, epsilon, datumId);
    });
}

HRESULT __stdcall standin_MapClientEventToSimEvent(HANDLE handle, DWORD eventId, const char* name) {
    return request(handle, [&](HANDLE h) { return SimConnect_MapClientEventToSimEvent(h, eventId, name); });
}

HRESULT __stdcall standin_AddClientEventToNotificationGroup(HANDLE handle, DWORD groupId, DWORD eventId,
                                                            BOOL maskable) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_AddClientEventToNotificationGroup(h, groupId, eventId, maskable);
    });
}

HRESULT __stdcall standin_SetNotificationGroupPriority(HANDLE handle, DWORD groupId, DWORD priority) {
    return request(handle,
                   [&](HANDLE h) { return SimConnect_SetNotificationGroupPriority(h, groupId, priority); });
}

HRESULT __stdcall standin_RequestDataOnSimObject(HANDLE handle, DWORD requestId, DWORD defineId,
                                                 DWORD objectId, DWORD period, DWORD flags, DWORD origin,
                                                 DWORD interval, DWORD limit) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_RequestDataOnSimObject(h, requestId, defineId, objectId, period, flags, origin,
                                                 interval, limit);
    });
}

HRESULT __stdcall standin_RequestDataOnSimObjectType(HANDLE handle, DWORD requestId, DWORD defineId,
                                                     DWORD radiusMeters, DWORD objectType) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_RequestDataOnSimObjectType(h, requestId, defineId, radiusMeters, objectType);
    });
}

HRESULT __stdcall standin_SetDataOnSimObject(HANDLE handle, DWORD defineId, DWORD objectId, DWORD flags,
                                             DWORD arrayCount, DWORD unitSize, void* data) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_SetDataOnSimObject(h, defineId, objectId, flags, arrayCount, unitSize, data);
    });
}

HRESULT __stdcall standin_TransmitClientEvent(HANDLE handle, DWORD objectId, DWORD eventId, DWORD data,
                                              DWORD groupId, DWORD flags) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_TransmitClientEvent(h, objectId, eventId, data, groupId, flags);
    });
}

HRESULT __stdcall standin_AICreateNonATCAircraft(HANDLE handle, const char* containerTitle,
                                                 const char* tailNumber, SIMCONNECT_DATA_INITPOSITION initPos,
                                                 DWORD requestId) {
    return request(handle, [&](HANDLE h) {
        return SimConnect_AICreateNonATCAircraft(h, containerTitle, tailNumber, initPos, requestId);
    });
}

HRESULT __stdcall standin_AIRemoveObject(HANDLE handle, DWORD objectId, DWORD requestId) {
    return request(handle, [&](HANDLE h) { return SimConnect_AIRemoveObject(h, objectId, requestId); });
}

HRESULT __stdcall standin_AIReleaseControl(HANDLE handle, DWORD objectId, DWORD requestId) {
    return request(handle, [&](HANDLE h) { return SimConnect_AIReleaseControl(h, objectId, requestId); });
}

HRESULT __stdcall standin_AISetAircraftFlightPlan(HANDLE handle, DWORD objectId, const char* path,
                                                  DWORD requestId) {
    return request(
        handle, [&](HANDLE h) { return SimConnect_AISetAircraftFlightPlan(h, objectId, path, requestId); });
}

HRESULT __stdcall standin_GetLastSentPacketID(HANDLE handle, DWORD* packetId) {
    DllHandle* d = handleOf(handle);
    if (d == nullptr || packetId == nullptr) return SIMCONNECT_E_INVALIDARG;
    // A moment passes, as it may in the simulator's library between a request and this call, so that a
    // caller who does not hold its requests back meanwhile is seen to get another thread's id.
    Sleep(1);
    *packetId = d->lastSent;
    return SIMCONNECT_OK;
}

} // extern "C"
