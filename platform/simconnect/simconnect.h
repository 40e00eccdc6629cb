// Simulator client API.
//
// The calls, structures and numbers of the simulator's client library, as its SDK documentation describes
// them, written here as our own declarations. One set of types serves two transports:
//   - the stand-in transport: our own client of the simulator stand-in (tools/simstub) or any peer that
//     speaks the same protocol (length-prefixed binary frames over TCP, see wire.h);
//   - on Windows, the simulator's own library, SimConnect.dll, loaded at run time (simconnect_win.cpp).
// SimConnect_Open picks the transport: the stand-in one when the environment variable SKYLOOM_SIM_ADDRESS is
// set or on a system without the library; the library otherwise (see SimConnect_Open below).
//
// Every structure that crosses the library boundary below has the documented layout: its size and the
// offset of each field are asserted at the end of this file, each with the title of the documentation
// page it was written from. Field names are ours; the order, widths and numbers are the library's.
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

#include <cstddef>
#include <cstdint>

// The same types as the Windows headers declare, so that both may be included in one file.
#ifdef _WIN32
using HRESULT = long;
#else
using HRESULT = std::int32_t;
#endif
using HANDLE = void*;
using HSIMCONNECT = HANDLE;

inline constexpr HRESULT SIMCONNECT_OK = 0;
// The two failures the documentation names for the calls: E_FAIL and E_INVALIDARG.
inline constexpr HRESULT SIMCONNECT_E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT SIMCONNECT_E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// Ours: the connection is gone (the Win32 error ERROR_NOT_CONNECTED as an HRESULT), and a failure set up
// with SimConnect_InjectFailure (a customer-defined code).
inline constexpr HRESULT SIMCONNECT_E_NOT_CONNECTED = static_cast<HRESULT>(0x800708CAu);
inline constexpr HRESULT SIMCONNECT_E_INJECTED = static_cast<HRESULT>(0xA0000001u);

inline constexpr bool SimConnect_Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool SimConnect_Failed(HRESULT hr) {
    return hr < 0;
}

inline constexpr std::uint16_t kSimConnectDefaultPort = 47810;
inline constexpr const char* kSimConnectAddressEnv = "SKYLOOM_SIM_ADDRESS";

// ---- constants --------------------------------------------------------------------------------------

// Object id that names the user's aircraft in requests; replies carry its real object id.
inline constexpr std::uint32_t SIMCONNECT_OBJECT_ID_USER = 0;
// "No datum id" for SimConnect_AddToDataDefinition (the largest DWORD).
inline constexpr std::uint32_t SIMCONNECT_UNUSED = 0xffffffffu;
inline constexpr std::uint32_t SIMCONNECT_GROUP_PRIORITY_HIGHEST = 1;
inline constexpr std::uint32_t SIMCONNECT_EVENT_FLAG_DEFAULT = 0;
inline constexpr std::uint32_t SIMCONNECT_DATA_SET_FLAG_DEFAULT = 0;
inline constexpr std::uint32_t SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT = 0;

// Numbered as the library numbers them; the program uses INT64, FLOAT64, STRING32 and STRINGV.
enum SIMCONNECT_DATATYPE : std::uint32_t {
    SIMCONNECT_DATATYPE_INVALID = 0,
    SIMCONNECT_DATATYPE_INT32 = 1,    // 4 bytes
    SIMCONNECT_DATATYPE_INT64 = 2,    // 8 bytes
    SIMCONNECT_DATATYPE_FLOAT32 = 3,  // 4 bytes
    SIMCONNECT_DATATYPE_FLOAT64 = 4,  // 8 bytes
    SIMCONNECT_DATATYPE_STRING8 = 5,  // fixed-size texts: NUL-terminated, NUL-padded
    SIMCONNECT_DATATYPE_STRING32 = 6, // 32 bytes
    SIMCONNECT_DATATYPE_STRING64 = 7,
    SIMCONNECT_DATATYPE_STRING128 = 8,
    SIMCONNECT_DATATYPE_STRING256 = 9,
    SIMCONNECT_DATATYPE_STRING260 = 10,
    SIMCONNECT_DATATYPE_STRINGV = 11, // variable length, NUL-terminated
};

// Bytes a datum of the program's types takes in a data block (INT32, INT64, FLOAT32, FLOAT64, STRING32);
// 0 for SIMCONNECT_DATATYPE_STRINGV and every other type.
std::uint32_t SimConnect_DatumSize(std::uint32_t dataType);

enum SIMCONNECT_PERIOD : std::uint32_t {
    SIMCONNECT_PERIOD_NEVER = 0,
    SIMCONNECT_PERIOD_ONCE = 1,
    SIMCONNECT_PERIOD_VISUAL_FRAME = 2,
    SIMCONNECT_PERIOD_SIM_FRAME = 3,
    SIMCONNECT_PERIOD_SECOND = 4,
};

enum SIMCONNECT_SIMOBJECT_TYPE : std::uint32_t {
    SIMCONNECT_SIMOBJECT_TYPE_USER = 0,
    SIMCONNECT_SIMOBJECT_TYPE_ALL = 1,
    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT = 2,
    SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER = 3,
    SIMCONNECT_SIMOBJECT_TYPE_BOAT = 4,
    SIMCONNECT_SIMOBJECT_TYPE_GROUND = 5,
};

// Received message ids (those the program handles).
enum SIMCONNECT_RECV_ID : std::uint32_t {
    SIMCONNECT_RECV_ID_NULL = 0,
    SIMCONNECT_RECV_ID_EXCEPTION = 1,
    SIMCONNECT_RECV_ID_OPEN = 2,
    SIMCONNECT_RECV_ID_QUIT = 3,
    SIMCONNECT_RECV_ID_EVENT = 4,
    SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE = 5,
    SIMCONNECT_RECV_ID_EVENT_FILENAME = 6,
    SIMCONNECT_RECV_ID_EVENT_FRAME = 7,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA = 8,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE = 9,
    SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID = 12,
};

// Exception codes carried by SIMCONNECT_RECV_ID_EXCEPTION (the library's numbers; the program reacts to
// UNRECOGNIZED_ID, VERSION_MISMATCH, TOO_MANY_OBJECTS, INVALID_DATA_SIZE, CREATE_OBJECT_FAILED,
// LOAD_FLIGHTPLAN_FAILED and OPERATION_INVALID_FOR_OBJECT_TYPE; the stand-in also sends the others).
enum SIMCONNECT_EXCEPTION : std::uint32_t {
    SIMCONNECT_EXCEPTION_NONE = 0,
    SIMCONNECT_EXCEPTION_ERROR = 1,           // a generic refusal (also used by fault injection)
    SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID = 3, // an unknown object, definition, event or group id
    SIMCONNECT_EXCEPTION_VERSION_MISMATCH = 5,
    SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED = 7, // an unknown datum, unit or event name
    SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS = 11, // more than 1000 AI objects
    SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE = 19,
    SIMCONNECT_EXCEPTION_DATA_ERROR = 20,           // a value in a data block the simulator cannot take
    SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED = 22, // e.g. a title that is not installed
    SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED = 23,
    SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE = 24,
};

// ---- received messages --------------------------------------------------------------------------------
// Every message starts with SIMCONNECT_RECV; `size` is the size of the whole message in bytes. The library
// packs its structures to 1 byte; every field below lies on its natural boundary anyway, so the layouts
// are the same either way (the assertions at the end hold under both).
#pragma pack(push, 1)

struct SIMCONNECT_RECV {
    std::uint32_t size;
    std::uint32_t version; // the server's version
    std::uint32_t id;      // SIMCONNECT_RECV_ID
};

struct SIMCONNECT_RECV_EXCEPTION : SIMCONNECT_RECV {
    std::uint32_t exception; // SIMCONNECT_EXCEPTION
    std::uint32_t sendId;    // packet id of the request that caused it, 0 when unknown
    std::uint32_t index;     // 1-based index of the offending argument
};

struct SIMCONNECT_RECV_OPEN : SIMCONNECT_RECV {
    char applicationName[256];
    std::uint32_t applicationVersionMajor;
    std::uint32_t applicationVersionMinor;
    std::uint32_t applicationBuildMajor;
    std::uint32_t applicationBuildMinor;
    std::uint32_t simConnectVersionMajor;
    std::uint32_t simConnectVersionMinor;
    std::uint32_t simConnectBuildMajor;
    std::uint32_t simConnectBuildMinor;
    std::uint32_t reserved1;
    std::uint32_t reserved2;
};

struct SIMCONNECT_RECV_QUIT : SIMCONNECT_RECV {};

struct SIMCONNECT_RECV_EVENT : SIMCONNECT_RECV {
    std::uint32_t groupId;
    std::uint32_t eventId; // the client's id given at subscription or mapping
    std::uint32_t data;    // "Sim": 1 running, 0 stopped; "ObjectAdded"/"ObjectRemoved": the object id
};

// "ObjectAdded" and "ObjectRemoved": the object's id is in `data`.
struct SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE : SIMCONNECT_RECV_EVENT {
    std::uint32_t objectType; // SIMCONNECT_SIMOBJECT_TYPE
};

struct SIMCONNECT_RECV_EVENT_FILENAME : SIMCONNECT_RECV_EVENT {
    char fileName[260];
    std::uint32_t flags;
};

struct SIMCONNECT_RECV_EVENT_FRAME : SIMCONNECT_RECV_EVENT {
    float frameRate;
    float simSpeed;
};

// The data block starts at `dataStart` (offset 40) and runs to the end of the message: the block laid out
// by the definition, datum after datum (FLOAT64 and INT64 take 8 bytes, STRING32 32, STRINGV its text and
// a NUL).
struct SIMCONNECT_RECV_SIMOBJECT_DATA : SIMCONNECT_RECV {
    std::uint32_t requestId;
    std::uint32_t objectId;
    std::uint32_t defineId;
    std::uint32_t flags;
    std::uint32_t entryNumber; // 1-based index within one reply
    std::uint32_t outOf;       // number of entries of the reply
    std::uint32_t defineCount; // number of datums in the block
    std::uint32_t dataStart;   // the first bytes of the block

    static constexpr std::uint32_t kDataOffset = 40;
    const std::byte* data() const { return reinterpret_cast<const std::byte*>(&dataStart); }
    std::byte* data() { return reinterpret_cast<std::byte*>(&dataStart); }
    // Bytes of the block, from the message's size.
    std::uint32_t dataSize() const { return size > kDataOffset ? size - kDataOffset : 0; }
};

struct SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE : SIMCONNECT_RECV_SIMOBJECT_DATA {};

struct SIMCONNECT_RECV_ASSIGNED_OBJECT_ID : SIMCONNECT_RECV {
    std::uint32_t requestId;
    std::uint32_t objectId;
};

// Initial position of an AI creation: degrees, feet, degrees; onGround 0 or 1; airspeed in knots.
struct SIMCONNECT_DATA_INITPOSITION {
    double latitude;
    double longitude;
    double altitude;
    double pitch;
    double bank;
    double heading;
    std::uint32_t onGround;
    std::uint32_t airspeed;
};

#pragma pack(pop)

// The dispatch procedure (the library's DispatchProc; on 64-bit Windows there is one calling convention).
using DispatchProc = void (*)(SIMCONNECT_RECV* data, std::uint32_t size, void* context);

// ---- calls --------------------------------------------------------------------------------------------
// The documented signatures; DWORD and enum arguments are 32-bit unsigned, BOOL a 32-bit int.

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
// Delivers every message received so far to `proc`, in order, and returns. An exception thrown by `proc`
// leaves through this call; on the stand-in transport the remaining messages stay for the next call.
HRESULT SimConnect_CallDispatch(HANDLE handle, DispatchProc proc, void* context);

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
HRESULT SimConnect_GetLastSentPacketID(HANDLE handle, std::uint32_t* packetId);

// ---- additions of our own -----------------------------------------------------------------------------

// Opens a connection of the stand-in transport at `address` ("host:port"; null or empty: the environment
// variable, then 127.0.0.1 at kSimConnectDefaultPort), on every system. For tests, benchmarks and the
// simulator link when it is given an address.
HRESULT SimConnect_OpenStandIn(HANDLE* handle, const char* name, const char* address);

// Receives what the transport has to tell: which library it loaded and its version (problem false: for
// the log), or, in plain words, why the simulator's library cannot be used (problem true: for the user,
// given when it first occurs and once a minute while it lasts). Called on the thread that opens.
using SimConnectReporter = void (*)(const char* text, bool problem);
void SimConnect_SetReporter(SimConnectReporter reporter);

// Makes the next `count` calls named `callName` (e.g. "AICreateNonATCAircraft" or
// "SimConnect_AICreateNonATCAircraft") on this handle fail with SIMCONNECT_E_INJECTED without sending
// anything; count 0 removes the failure. For tests of the callers' failure paths.
HRESULT SimConnect_InjectFailure(HANDLE handle, const char* callName, std::uint32_t count);

// Collects the requests the calling thread sends until SimConnect_EndBatch and writes them in one go.
// Batches nest; SimConnect_CallDispatch opens one for its own duration. On the library's transport they
// do nothing (the library buffers on its own).
HRESULT SimConnect_BeginBatch(HANDLE handle);
HRESULT SimConnect_EndBatch(HANDLE handle);

// ---- layouts ------------------------------------------------------------------------------------------
// Sizes and offsets as the library's documentation defines them. offsetof on a derived structure is
// conditionally supported; g++ and MinGW lay out the base first, as the library does.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif

// "SIMCONNECT_RECV"
static_assert(sizeof(SIMCONNECT_RECV) == 12);
static_assert(offsetof(SIMCONNECT_RECV, size) == 0);
static_assert(offsetof(SIMCONNECT_RECV, version) == 4);
static_assert(offsetof(SIMCONNECT_RECV, id) == 8);

// "SIMCONNECT_RECV_EXCEPTION"
static_assert(sizeof(SIMCONNECT_RECV_EXCEPTION) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EXCEPTION, exception) == 12);
static_assert(offsetof(SIMCONNECT_RECV_EXCEPTION, sendId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_EXCEPTION, index) == 20);

// "SIMCONNECT_RECV_OPEN"
static_assert(sizeof(SIMCONNECT_RECV_OPEN) == 308);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, applicationName) == 12);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, applicationVersionMajor) == 268);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, applicationVersionMinor) == 272);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, applicationBuildMajor) == 276);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, applicationBuildMinor) == 280);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, simConnectVersionMajor) == 284);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, simConnectVersionMinor) == 288);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, simConnectBuildMajor) == 292);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, simConnectBuildMinor) == 296);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, reserved1) == 300);
static_assert(offsetof(SIMCONNECT_RECV_OPEN, reserved2) == 304);

// "SIMCONNECT_RECV" (its remarks: the quit message adds no member)
static_assert(sizeof(SIMCONNECT_RECV_QUIT) == 12);

// "SIMCONNECT_RECV_EVENT"
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, groupId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, eventId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, data) == 20);

// "SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE) == 28);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, data) == 20);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, objectType) == 24);

// "SIMCONNECT_RECV_EVENT_FILENAME"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FILENAME) == 288);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, fileName) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, flags) == 284);

// "SIMCONNECT_RECV_EVENT_FRAME"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FRAME) == 32);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FRAME, frameRate) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FRAME, simSpeed) == 28);

// "SIMCONNECT_RECV_SIMOBJECT_DATA"
static_assert(sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) == 44);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, requestId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, objectId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, defineId) == 20);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, flags) == 24);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, entryNumber) == 28);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, outOf) == 32);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, defineCount) == 36);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA, dataStart) ==
              SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset);

// "SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE"
static_assert(sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE) == 44);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE, dataStart) == 40);

// "SIMCONNECT_RECV_ASSIGNED_OBJECT_ID"
static_assert(sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID) == 20);
static_assert(offsetof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID, requestId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID, objectId) == 16);

// "SIMCONNECT_DATA_INITPOSITION"
static_assert(sizeof(SIMCONNECT_DATA_INITPOSITION) == 56);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, latitude) == 0);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, longitude) == 8);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, altitude) == 16);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, pitch) == 24);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, bank) == 32);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, heading) == 40);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, onGround) == 48);
static_assert(offsetof(SIMCONNECT_DATA_INITPOSITION, airspeed) == 52);

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
