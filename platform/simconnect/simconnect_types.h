// Simulator client types: the structures, numbers and callback types of the simulator's client library,
// shared by the calls (simconnect.h), the byte encoding (wire.h) and the transports (connection.h).
// Every structure that crosses the library boundary has the documented layout: its size and the offset of
// each field are asserted at the end of this file.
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
// The two failures the documentation names for the calls (each call's page, "Return Values"): E_FAIL and
// E_INVALIDARG.
inline constexpr HRESULT SIMCONNECT_E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT SIMCONNECT_E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// Ours: the connection is gone (the Win32 error ERROR_NOT_CONNECTED as an HRESULT), and a failure set up
// with SimConnect_InjectFailure (a customer-defined code).
inline constexpr HRESULT SIMCONNECT_E_NOT_CONNECTED = static_cast<HRESULT>(0x800708CAu);
inline constexpr HRESULT SIMCONNECT_E_INJECTED = static_cast<HRESULT>(0xA0000001u);
// Success that says no (S_FALSE): a wait whose time ran out.
inline constexpr HRESULT SIMCONNECT_S_FALSE = 1;

inline constexpr bool SimConnect_Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool SimConnect_Failed(HRESULT hr) {
    return hr < 0;
}

inline constexpr std::uint16_t kSimConnectDefaultPort = 47810;
inline constexpr const char* kSimConnectAddressEnv = "SKYLOOM_SIM_ADDRESS";
// The stand-in transport's harsh modes, words separated by commas or spaces (read at each open; the
// stand-in library, built on the transport, follows them too):
//   one-message        the library hands one message at a time, as its documentation allows ("the next"
//                      message): SimConnect_CallDispatch delivers one message per call, and after each
//                      message SimConnect_GetNextDispatch finds nothing for one call (E_FAIL), however many
//                      have arrived, and hands the next one at the call after it
//   one-lock           one lock of the connection is held across every call, SimConnect_CallDispatch's
//                      callbacks included (taken again by a call made from a callback)
//   long-messages      every message is longer than its structure: 16 bytes follow it, counted in its size
inline constexpr const char* kSimConnectStandInModesEnv = "SKYLOOM_SIMCONNECT_STANDIN_MODES";

// ---- constants --------------------------------------------------------------------------------------

// Object id that names the user's aircraft in requests; replies carry its real object id.
// "SimConnect_RequestDataOnSimObject"
inline constexpr std::uint32_t SIMCONNECT_OBJECT_ID_USER = 0;
// "No datum id" for SimConnect_AddToDataDefinition (the largest DWORD). "SimConnect_AddToDataDefinition"
inline constexpr std::uint32_t SIMCONNECT_UNUSED = 0xffffffffu;
// "SimConnect API Reference" (its priorities)
inline constexpr std::uint32_t SIMCONNECT_GROUP_PRIORITY_HIGHEST = 1;
// "SimConnect_TransmitClientEvent", "SimConnect_SetDataOnSimObject", "SimConnect_RequestDataOnSimObject"
inline constexpr std::uint32_t SIMCONNECT_EVENT_FLAG_DEFAULT = 0;
inline constexpr std::uint32_t SIMCONNECT_DATA_SET_FLAG_DEFAULT = 0;
inline constexpr std::uint32_t SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT = 0;

// "SIMCONNECT_DATATYPE": numbered as the library numbers them; the program uses INT64, FLOAT64, STRING32
// and STRINGV.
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

// "SIMCONNECT_PERIOD"
enum SIMCONNECT_PERIOD : std::uint32_t {
    SIMCONNECT_PERIOD_NEVER = 0,
    SIMCONNECT_PERIOD_ONCE = 1,
    SIMCONNECT_PERIOD_VISUAL_FRAME = 2,
    SIMCONNECT_PERIOD_SIM_FRAME = 3,
    SIMCONNECT_PERIOD_SECOND = 4,
};

// "SIMCONNECT_SIMOBJECT_TYPE"
enum SIMCONNECT_SIMOBJECT_TYPE : std::uint32_t {
    SIMCONNECT_SIMOBJECT_TYPE_USER = 0,
    SIMCONNECT_SIMOBJECT_TYPE_ALL = 1,
    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT = 2,
    SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER = 3,
    SIMCONNECT_SIMOBJECT_TYPE_BOAT = 4,
    SIMCONNECT_SIMOBJECT_TYPE_GROUND = 5,
};

// "SIMCONNECT_RECV_ID": the received message ids the program handles.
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

// "SIMCONNECT_EXCEPTION": exception codes carried by SIMCONNECT_RECV_ID_EXCEPTION (the library's numbers; the
// program reacts to UNRECOGNIZED_ID, VERSION_MISMATCH, TOO_MANY_OBJECTS, INVALID_DATA_SIZE,
// CREATE_OBJECT_FAILED, LOAD_FLIGHTPLAN_FAILED and OPERATION_INVALID_FOR_OBJECT_TYPE; the stand-in also sends
// the others).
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

// The dispatch procedure ("DispatchProc", the library's callback; on 64-bit Windows there is one calling
// convention).
using DispatchProc = void (*)(SIMCONNECT_RECV* data, std::uint32_t size, void* context);

// Receives what the transport has to tell: which library it loaded and its version (problem false: for
// the log), or, in plain words, why the simulator's library cannot be used (problem true: for the user,
// given when it first occurs and once a minute while it lasts). Called on the thread that opens.
using SimConnectReporter = void (*)(const char* text, bool problem);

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

// "SIMCONNECT_RECV_QUIT" (the same as SIMCONNECT_RECV, no member added)
static_assert(sizeof(SIMCONNECT_RECV_QUIT) == 12);

// "SIMCONNECT_RECV_EVENT"
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, groupId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, eventId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_EVENT, data) == 20);

// "SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE) == 28);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, groupId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, eventId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, data) == 20);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE, objectType) == 24);

// "SIMCONNECT_RECV_EVENT_FILENAME"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FILENAME) == 288);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, eventId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, data) == 20);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, fileName) == 24);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FILENAME, flags) == 284);

// "SIMCONNECT_RECV_EVENT_FRAME"
static_assert(sizeof(SIMCONNECT_RECV_EVENT_FRAME) == 32);
static_assert(offsetof(SIMCONNECT_RECV_EVENT_FRAME, eventId) == 16);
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
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE, requestId) == 12);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE, objectId) == 16);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE, entryNumber) == 28);
static_assert(offsetof(SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE, outOf) == 32);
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
