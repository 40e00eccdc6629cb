// Simulator client API.
//
// The calls, structures and numbers of the simulator's client library, as its SDK documentation describes
// them, written here as our own declarations. One set of types serves two transports:
//   - the stand-in transport: our own client of the simulator stand-in (tools/simstub) or any peer that
//     speaks the same protocol (length-prefixed binary frames over TCP, see wire.h);
//   - on Windows, the simulator's own library, SimConnect.dll, loaded at run time (library_win32.cpp).
// SimConnect_Open picks the transport: the stand-in one when the environment variable SKYLOOM_SIM_ADDRESS is
// set or on a system without the library; the library otherwise (see SimConnect_Open below).
//
// The types (simconnect_types.h) have the documented layout: the size and the offset of each field of
// every structure that crosses the library boundary are asserted there, each with the title of the
// documentation page it was written from. Field names are ours; the order, widths and numbers are the
// library's.
//
// Results: every call returns an HRESULT, S_OK (0) on success and a negative value on failure. A call only
// fails locally (bad arguments, no connection, an injected failure); what the simulator thinks of a
// request arrives later through the dispatch as a SIMCONNECT_RECV_ID_EXCEPTION message whose sendId is the
// packet id of the request (SimConnect_GetLastSentPacketID right after the call).
//
// Threads: every send is thread-safe. SimConnect_GetLastSentPacketID answers the id of the last request
// the calling thread sent on that connection: the library keeps only one id per handle, so on the
// library's transport a request and its id are taken in one step under one lock and remembered per
// thread. SimConnect_CallDispatch and SimConnect_Close belong to one thread (the one that opened).
// On the stand-in transport, requests sent while that thread is inside SimConnect_CallDispatch are
// collected and written in one go when the dispatch returns, so a frame's worth of commands costs one
// system call.
//
// A lost connection ends the dispatch the way a closed simulator does: the messages already received are
// delivered, then one SIMCONNECT_RECV_ID_QUIT message (its version 0: no server sent it); after that every
// call fails with SIMCONNECT_E_NOT_CONNECTED.
#pragma once

#include "platform/simconnect/simconnect_types.h"

#include <cstdint>

// ---- calls --------------------------------------------------------------------------------------------
// The documented signatures, each written from the documentation page titled with the call's name; DWORD
// and enum arguments are 32-bit unsigned, BOOL a 32-bit int.

// Opens a connection under `name` and sends the open request; the simulator answers with
// SIMCONNECT_RECV_OPEN through the dispatch. `window`, `userEventWin32`, `eventHandle`: the library's
// window-message and event notifications (the program polls and passes none); `configIndex`: the library's
// SimConnect.cfg section. The transport: the stand-in one at SKYLOOM_SIM_ADDRESS when it is set (on a
// system without the library also at 127.0.0.1:47810 when it is not), else the simulator's library.
HRESULT SimConnect_Open(HANDLE* handle, const char* name, void* window, std::uint32_t userEventWin32,
                        HANDLE eventHandle, std::uint32_t configIndex);
// Sends a close request and frees the handle (also after a lost connection). Not from inside the dispatch
// procedure, and only when no other thread still sends on the handle.
HRESULT SimConnect_Close(HANDLE handle);
// Delivers the messages received so far to `proc`, in order, and returns: every one on the stand-in
// transport (one per call in its one-message mode); the library's documentation promises only "the next"
// one. An exception thrown by `proc` leaves through this call; on the stand-in transport the remaining
// messages stay for the next call.
HRESULT SimConnect_CallDispatch(HANDLE handle, DispatchProc proc, void* context);
// Takes the next message received, without a callback: S_OK with `*data` and `*size` set, E_FAIL when no
// message is ready (in the stand-in transport's one-message mode also for one call after each message,
// whatever has arrived: E_FAIL does not say that the simulator has gone quiet). The message stays valid until
// the next SimConnect_GetNextDispatch or SimConnect_CallDispatch on the handle; it is handled outside the
// library, so that a handler that waits for a lock of the program never waits inside the library. The thread
// that dispatches only.
HRESULT SimConnect_GetNextDispatch(HANDLE handle, SIMCONNECT_RECV** data, std::uint32_t* size);

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE handle, std::uint32_t eventId, const char* eventName);
HRESULT SimConnect_AddToDataDefinition(HANDLE handle, std::uint32_t defineId, const char* datumName,
                                       const char* unitsName,
                                       std::uint32_t dataType = SIMCONNECT_DATATYPE_FLOAT64,
                                       float epsilon = 0, std::uint32_t datumId = SIMCONNECT_UNUSED);
HRESULT SimConnect_MapClientEventToSimEvent(HANDLE handle, std::uint32_t eventId, const char* eventName = "");
HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE handle, std::uint32_t groupId,
                                                     std::uint32_t eventId, std::int32_t maskable = 0);
HRESULT SimConnect_SetNotificationGroupPriority(HANDLE handle, std::uint32_t groupId, std::uint32_t priority);
HRESULT SimConnect_RequestDataOnSimObject(HANDLE handle, std::uint32_t requestId, std::uint32_t defineId,
                                          std::uint32_t objectId, std::uint32_t period,
                                          std::uint32_t flags = SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT,
                                          std::uint32_t origin = 0, std::uint32_t interval = 0,
                                          std::uint32_t limit = 0);
// Every object of `objectType` within `radiusMeters` of the user aircraft (the user included), one
// SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE message per object.
HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE handle, std::uint32_t requestId, std::uint32_t defineId,
                                              std::uint32_t radiusMeters, std::uint32_t objectType);
// `unitSize` bytes of data (arrayCount 0 or 1) laid out by the definition.
HRESULT SimConnect_SetDataOnSimObject(HANDLE handle, std::uint32_t defineId, std::uint32_t objectId,
                                      std::uint32_t flags, std::uint32_t arrayCount, std::uint32_t unitSize,
                                      void* data);
HRESULT SimConnect_TransmitClientEvent(HANDLE handle, std::uint32_t objectId, std::uint32_t eventId,
                                       std::uint32_t data, std::uint32_t groupId, std::uint32_t flags);
HRESULT SimConnect_AICreateNonATCAircraft(HANDLE handle, const char* containerTitle, const char* tailNumber,
                                          SIMCONNECT_DATA_INITPOSITION initPos, std::uint32_t requestId);
HRESULT SimConnect_AIRemoveObject(HANDLE handle, std::uint32_t objectId, std::uint32_t requestId);
HRESULT SimConnect_AIReleaseControl(HANDLE handle, std::uint32_t objectId, std::uint32_t requestId);
HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE handle, std::uint32_t objectId, const char* flightPlanPath,
                                           std::uint32_t requestId);
// The packet id of the last request the calling thread sent on this connection (0 before the first).
// On the library's transport the library is asked for it only after the requests whose refusals the
// program matches by it (SimConnect_AICreateNonATCAircraft); after any other request it is 0.
HRESULT SimConnect_GetLastSentPacketID(HANDLE handle, std::uint32_t* packetId);

// ---- additions of our own -----------------------------------------------------------------------------

// Opens a connection of the stand-in transport at `address` ("host:port"; null or empty: the environment
// variable, then 127.0.0.1 at kSimConnectDefaultPort), on every system. For tests, benchmarks and the
// simulator link when it is given an address.
HRESULT SimConnect_OpenStandIn(HANDLE* handle, const char* name, const char* address);

void SimConnect_SetReporter(SimConnectReporter reporter);

// The simulator the user chose (2020 or 2024): the library's search looks in that simulator's SDK before
// the other's. Until the library is loaded; the stand-in transport has nothing to search.
void SimConnect_PreferSimulator(std::uint32_t year);

// Waits until SimConnect_CallDispatch may have something to deliver (a message, or the end of the
// connection), at most `milliseconds`: S_OK when something may be there, S_FALSE (1) when the time ran
// out. For the thread that dispatches, between its calls. The library's transport returns S_OK at once:
// the program opens it without an event to wait on.
HRESULT SimConnect_WaitForMessage(HANDLE handle, std::uint32_t milliseconds);

// Collects the requests the calling thread sends until SimConnect_EndBatch and writes them in one go.
// Batches nest; SimConnect_CallDispatch opens one for its own duration. On the library's transport they
// do nothing (the library buffers on its own).
HRESULT SimConnect_BeginBatch(HANDLE handle);
HRESULT SimConnect_EndBatch(HANDLE handle);
