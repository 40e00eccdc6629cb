// The simulator's own client library, SimConnect.dll, loaded at run time. Every function type below is
// written from the library's documented signature; on 64-bit Windows __stdcall is the one calling
// convention, and it is spelled out for the 32-bit build.
#include "platform/simconnect/connection.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <windows.h>

namespace skyloom::simconnect {

namespace {

using LibraryDispatchProc = void(__stdcall*)(SIMCONNECT_RECV* data, DWORD size, void* context);

// "SimConnect_Open"
using FnOpen = HRESULT(__stdcall*)(HANDLE* handle, LPCSTR name, HWND window, DWORD userEventWin32,
                                   HANDLE eventHandle, DWORD configIndex);
// "SimConnect_Close"
using FnClose = HRESULT(__stdcall*)(HANDLE handle);
// "SimConnect_CallDispatch"
using FnCallDispatch = HRESULT(__stdcall*)(HANDLE handle, LibraryDispatchProc proc, void* context);
// "SimConnect_GetNextDispatch"
using FnGetNextDispatch = HRESULT(__stdcall*)(HANDLE handle, SIMCONNECT_RECV** data, DWORD* size);
// "SimConnect_SubscribeToSystemEvent"
using FnSubscribeToSystemEvent = HRESULT(__stdcall*)(HANDLE handle, DWORD eventId, const char* name);
// "SimConnect_AddToDataDefinition"
using FnAddToDataDefinition = HRESULT(__stdcall*)(HANDLE handle, DWORD defineId, const char* datumName,
                                                  const char* unitsName, DWORD dataType, float epsilon,
                                                  DWORD datumId);
// "SimConnect_MapClientEventToSimEvent"
using FnMapClientEventToSimEvent = HRESULT(__stdcall*)(HANDLE handle, DWORD eventId, const char* name);
// "SimConnect_AddClientEventToNotificationGroup"
using FnAddClientEventToNotificationGroup = HRESULT(__stdcall*)(HANDLE handle, DWORD groupId, DWORD eventId,
                                                                BOOL maskable);
// "SimConnect_SetNotificationGroupPriority"
using FnSetNotificationGroupPriority = HRESULT(__stdcall*)(HANDLE handle, DWORD groupId, DWORD priority);
// "SimConnect_RequestDataOnSimObject"
using FnRequestDataOnSimObject = HRESULT(__stdcall*)(HANDLE handle, DWORD requestId, DWORD defineId,
                                                     DWORD objectId, DWORD period, DWORD flags, DWORD origin,
                                                     DWORD interval, DWORD limit);
// "SimConnect_RequestDataOnSimObjectType"
using FnRequestDataOnSimObjectType = HRESULT(__stdcall*)(HANDLE handle, DWORD requestId, DWORD defineId,
                                                         DWORD radiusMeters, DWORD objectType);
// "SimConnect_SetDataOnSimObject"
using FnSetDataOnSimObject = HRESULT(__stdcall*)(HANDLE handle, DWORD defineId, DWORD objectId, DWORD flags,
                                                 DWORD arrayCount, DWORD unitSize, void* data);
// "SimConnect_TransmitClientEvent"
using FnTransmitClientEvent = HRESULT(__stdcall*)(HANDLE handle, DWORD objectId, DWORD eventId, DWORD data,
                                                  DWORD groupId, DWORD flags);
// "SimConnect_AICreateNonATCAircraft"
using FnAICreateNonATCAircraft = HRESULT(__stdcall*)(HANDLE handle, const char* containerTitle,
                                                     const char* tailNumber,
                                                     SIMCONNECT_DATA_INITPOSITION initPos, DWORD requestId);
// "SimConnect_AIRemoveObject", "SimConnect_AIReleaseControl"
using FnObjectRequest = HRESULT(__stdcall*)(HANDLE handle, DWORD objectId, DWORD requestId);
// "SimConnect_AISetAircraftFlightPlan"
using FnAISetAircraftFlightPlan = HRESULT(__stdcall*)(HANDLE handle, DWORD objectId, const char* path,
                                                      DWORD requestId);
// "SimConnect_GetLastSentPacketID"
using FnGetLastSentPacketID = HRESULT(__stdcall*)(HANDLE handle, DWORD* packetId);

// Entry points bound from one loaded SimConnect.dll. After loadFrom succeeds, every pointer is
// non-null, so callers invoke them without checks; `path` and `version` only feed the loaded
// message.
struct Library {
    std::string path; // UTF-8, for messages
    std::string version;
    FnOpen open = nullptr;
    FnClose close = nullptr;
    FnCallDispatch callDispatch = nullptr;
    FnGetNextDispatch getNextDispatch = nullptr;
    FnSubscribeToSystemEvent subscribeToSystemEvent = nullptr;
    FnAddToDataDefinition addToDataDefinition = nullptr;
    FnMapClientEventToSimEvent mapClientEventToSimEvent = nullptr;
    FnAddClientEventToNotificationGroup addClientEventToNotificationGroup = nullptr;
    FnSetNotificationGroupPriority setNotificationGroupPriority = nullptr;
    FnRequestDataOnSimObject requestDataOnSimObject = nullptr;
    FnRequestDataOnSimObjectType requestDataOnSimObjectType = nullptr;
    FnSetDataOnSimObject setDataOnSimObject = nullptr;
    FnTransmitClientEvent transmitClientEvent = nullptr;
    FnAICreateNonATCAircraft aiCreateNonATCAircraft = nullptr;
    FnObjectRequest aiRemoveObject = nullptr;
    FnObjectRequest aiReleaseControl = nullptr;
    FnAISetAircraftFlightPlan aiSetAircraftFlightPlan = nullptr;
    FnGetLastSentPacketID getLastSentPacketID = nullptr;
};

// Converts a UTF-16 path to UTF-8 for messages.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    // A failed size query (0) gives an empty string instead of a buffer of negative size.
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}

// Finds the executable's own path and cuts it at the last slash; empty when the query fails or the
// path has no slash.
std::wstring programFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A return equal to the buffer size means the path was cut off; the buffer then doubles
        // (260, 520, 1040, ...) and the call is repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The size query counts the terminating null and the second call does not: "C:\SDK" gives n 7, got
// 6, trimmed to 6. An unset variable gives empty, and so does one that grew in between (got >= n).
std::wstring environment(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

// The year whose SDK variable is searched first. preferSimulator may change it from any thread,
// and candidates reads it on each search; only 2024 changes the order, and any other value keeps
// the 2020 order.
std::atomic<std::uint32_t> preferredSimulator{2020};

// Where the library may lie, in order: the program's folder, then the library folder of the simulators'
// SDKs as their installers name them in the environment, the chosen simulator's first (MSFS_SDK for
// 2020, MSFS2024_SDK for 2024). Only full paths: the system's search order is never asked, so that no
// other folder can slip a library in.
std::vector<std::wstring> candidates() {
    std::vector<std::wstring> out;
    if (const std::wstring folder = programFolder(); !folder.empty())
        out.push_back(folder + L"\\SimConnect.dll");
    const bool first2024 = preferredSimulator.load() == 2024;
    // Both SDK variables are tried, in the chosen order. An unset one is skipped, and a missing
    // trailing separator is added: MSFS_SDK "D:\SDK" yields "D:\SDK\SimConnect
    // SDK\lib\SimConnect.dll".
    for (const wchar_t* name :
         {first2024 ? L"MSFS2024_SDK" : L"MSFS_SDK", first2024 ? L"MSFS_SDK" : L"MSFS2024_SDK"}) {
        std::wstring sdk = environment(name);
        if (sdk.empty()) continue;
        if (sdk.back() != L'\\' && sdk.back() != L'/') sdk += L'\\';
        out.push_back(sdk + L"SimConnect SDK\\lib\\SimConnect.dll");
    }
    return out;
}

// The file version of the library's version resource, "a.b.c.d"; "unknown" without one.
std::string fileVersion(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return "unknown";
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return "unknown";
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query returns the fixed info block; a missing or short block is treated like no
    // version resource.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        return "unknown";
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

// Looks up one export and stores it as the typed pointer, cast through void*. A missing export
// leaves the slot null and its name is collected, so every gap is reported together rather than
// the first alone.
template <typename Fn>
void bind(HMODULE module, const char* name, Fn& slot, std::vector<std::string>& missing) {
    slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (slot == nullptr) missing.emplace_back(name);
}

// Loads and checks the library at `path`; false with `problem` set when it cannot be used.
bool loadFrom(const std::wstring& path, Library& lib, std::string& problem) {
    // Because `path` is a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes Windows look for the
    // libraries this one depends on in its own folder first.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        // The error is read before the message is built, since utf8 makes further Win32 calls.
        const DWORD error = GetLastError();
        if (error == ERROR_MOD_NOT_FOUND)
            problem = "SimConnect.dll at " + utf8(path) +
                      " could not be loaded: a library it needs is missing (Windows error 126). Install the "
                      "Microsoft Visual C++ Redistributable (x64), or copy the SimConnect.dll of the "
                      "Microsoft Flight Simulator SDK again.";
        else
            problem = "SimConnect.dll at " + utf8(path) + " could not be loaded (Windows error " +
                      std::to_string(error) + "): it may be damaged or built for another system.";
        return false;
    }
    std::vector<std::string> missing;
    bind(module, "SimConnect_Open", lib.open, missing);
    bind(module, "SimConnect_Close", lib.close, missing);
    bind(module, "SimConnect_CallDispatch", lib.callDispatch, missing);
    bind(module, "SimConnect_GetNextDispatch", lib.getNextDispatch, missing);
    bind(module, "SimConnect_SubscribeToSystemEvent", lib.subscribeToSystemEvent, missing);
    bind(module, "SimConnect_AddToDataDefinition", lib.addToDataDefinition, missing);
    bind(module, "SimConnect_MapClientEventToSimEvent", lib.mapClientEventToSimEvent, missing);
    bind(module, "SimConnect_AddClientEventToNotificationGroup", lib.addClientEventToNotificationGroup,
         missing);
    bind(module, "SimConnect_SetNotificationGroupPriority", lib.setNotificationGroupPriority, missing);
    bind(module, "SimConnect_RequestDataOnSimObject", lib.requestDataOnSimObject, missing);
    bind(module, "SimConnect_RequestDataOnSimObjectType", lib.requestDataOnSimObjectType, missing);
    bind(module, "SimConnect_SetDataOnSimObject", lib.setDataOnSimObject, missing);
    bind(module, "SimConnect_TransmitClientEvent", lib.transmitClientEvent, missing);
    bind(module, "SimConnect_AICreateNonATCAircraft", lib.aiCreateNonATCAircraft, missing);
    bind(module, "SimConnect_AIRemoveObject", lib.aiRemoveObject, missing);
    bind(module, "SimConnect_AIReleaseControl", lib.aiReleaseControl, missing);
    bind(module, "SimConnect_AISetAircraftFlightPlan", lib.aiSetAircraftFlightPlan, missing);
    bind(module, "SimConnect_GetLastSentPacketID", lib.getLastSentPacketID, missing);
    // A library lacking any export is freed again; only a complete one stays mapped.
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += (names.empty() ? "" : ", ") + name;
        problem = "SimConnect.dll at " + utf8(path) + " lacks " + names +
                  ": it is not the simulator's client library, or too old a one. Replace it with the "
                  "SimConnect.dll of the Microsoft Flight Simulator SDK (folder \"SimConnect SDK\\lib\").";
        FreeLibrary(module);
        return false;
    }
    lib.path = utf8(path);
    lib.version = fileVersion(path);
    return true; // the module stays loaded for the rest of the process
}

// Guards the one-time library search, the reporter and the repeat bookkeeping below;
// libraryLocked's callers and setReporter take it.
std::mutex libraryMutex;
SimConnectReporter reporter = nullptr;
// The last problem reported and when it was shown, in GetTickCount64 milliseconds: a different
// text is reported at once, the same text again only after kProblemRepeatMs.
std::string lastProblem;
ULONGLONG lastProblemShown = 0;
constexpr ULONGLONG kProblemRepeatMs = 60 * 1000;

// Its callers hold libraryMutex, so the reporter cannot change mid-report; without a reporter the
// text is dropped.
void report(const std::string& text, bool problem) {
    if (reporter != nullptr) reporter(text.c_str(), problem);
}

// The loaded library, or null after telling the user (once per minute while it lasts) what is wrong.
// Caller holds libraryMutex.
const Library* libraryLocked() {
    // Once a library loads it is kept for the process, and every later call returns it without
    // searching. Failures are not cached, so each call searches again, and a library copied in
    // later is found.
    static Library loaded;
    static bool ready = false;
    if (ready) return &loaded;
    std::string problem;
    const std::vector<std::wstring> places = candidates();
    for (const std::wstring& place : places) {
        // A place without a file is passed over silently; only an existing file is tried.
        if (GetFileAttributesW(place.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        Library lib;
        if (loadFrom(place, lib, problem)) {
            // Connections refer to this function-static copy, so it is filled before ready turns
            // true.
            loaded = lib;
            ready = true;
            lastProblem.clear();
            report("SimConnect: loaded " + loaded.path + ", version " + loaded.version, false);
            return &loaded;
        }
        break; // the first library found is the one meant; a broken one is named, not passed over
    }
    // With no problem from loadFrom, nothing was found; the message names the first candidate
    // path, or a generic phrase when there is none.
    if (problem.empty()) {
        const std::string folder =
            places.empty() ? std::string("the program's folder") : utf8(places.front());
        problem = "SimConnect.dll was not found. It comes with the Microsoft Flight Simulator SDK (folder "
                  "\"SimConnect SDK\\lib\"); copy it to " +
                  folder + " and the program connects by itself.";
    }
    const ULONGLONG now = GetTickCount64();
    // Example: a text shown at tick 10 000 is repeated no sooner than tick 70 000, while a new
    // text shows at once.
    if (problem != lastProblem || now - lastProblemShown >= kProblemRepeatMs) {
        lastProblem = problem;
        lastProblemShown = now;
        report(problem, true);
    }
    return nullptr;
}

// A Connection over one handle from the library's SimConnect_Open. Requests pass through `request`
// under sendMutex_, and messages through callDispatch or getNextDispatch. A lost simulator is
// turned into one synthetic quit message, after which dispatch and request calls answer
// NOT_CONNECTED.
class LibraryConnection final : public Connection {
public:
    LibraryConnection(const Library& lib, HANDLE handle) : lib_(lib), handle_(handle) {}

    // Closes the library handle whether or not the connection has ended, so the handle is released
    // after a quit as well.
    HRESULT close() override { return lib_.close(handle_); }

    HRESULT callDispatch(DispatchProc proc, void* context) override {
        if (ended_) return SIMCONNECT_E_NOT_CONNECTED;
        // deliver reaches the caller's proc, its context and this object through this record.
        Delivery delivery{proc, context, this, nullptr};
        const HRESULT result = lib_.callDispatch(handle_, &LibraryConnection::deliver, &delivery);
        // A callback's exception is thrown again only here, on the caller's thread, after the
        // library's frames are gone.
        if (delivery.failure) std::rethrow_exception(delivery.failure);
        // A real quit seen by deliver ends the connection without adding a synthetic one.
        if (quitSeen_) {
            ended_ = true;
        } else if (result < 0 && result != SIMCONNECT_E_FAIL) {
            // The library lost the simulator (a connection error, e.g. a broken pipe): said the way a closed
            // simulator says it, once. A plain E_FAIL is not taken for a loss: nothing documents that a
            // round without messages cannot give it, and a paused simulator may send nothing for long.
            ended_ = true;
            SIMCONNECT_RECV_QUIT quit{};
            quit.size = sizeof quit;
            quit.id = SIMCONNECT_RECV_ID_QUIT;
            // The synthetic quit goes straight to the caller's proc, not through deliver, so an
            // exception from it propagates at once; it carries only size and id.
            proc(&quit, quit.size, context);
        }
        // OK even after a loss: the caller learns of it from the quit message, and later calls get
        // NOT_CONNECTED.
        return SIMCONNECT_OK;
    }

    HRESULT getNextDispatch(SIMCONNECT_RECV** data, std::uint32_t* size) override {
        if (ended_) return SIMCONNECT_E_NOT_CONNECTED;
        SIMCONNECT_RECV* message = nullptr;
        DWORD bytes = 0;
        const HRESULT result = lib_.getNextDispatch(handle_, &message, &bytes);
        if (result >= 0 && message != nullptr) {
            // A quit from the simulator still reaches the caller; only the calls after it are
            // refused.
            if (message->id == SIMCONNECT_RECV_ID_QUIT) ended_ = true;
            *data = message;
            *size = static_cast<std::uint32_t>(bytes);
            return SIMCONNECT_OK;
        }
        // Nothing waits (E_FAIL: see callDispatch for why it is not taken for a loss).
        if (result >= 0 || result == SIMCONNECT_E_FAIL) return SIMCONNECT_E_FAIL;
        // Any other failure is a loss. A synthetic quit kept in lostQuit_ is handed out once,
        // since ended_ refuses later calls, and its pointer stays valid while the object lives.
        ended_ = true;
        lostQuit_ = SIMCONNECT_RECV_QUIT{};
        lostQuit_.size = sizeof lostQuit_;
        lostQuit_.id = SIMCONNECT_RECV_ID_QUIT;
        *data = &lostQuit_;
        *size = lostQuit_.size;
        return SIMCONNECT_OK;
    }

    HRESULT subscribeToSystemEvent(std::uint32_t eventId, const char* eventName) override {
        return request([&] { return lib_.subscribeToSystemEvent(handle_, eventId, eventName); });
    }
    HRESULT addToDataDefinition(std::uint32_t defineId, const char* datumName, const char* unitsName,
                                std::uint32_t dataType, float epsilon, std::uint32_t datumId) override {
        return request([&] {
            return lib_.addToDataDefinition(handle_, defineId, datumName, unitsName, dataType, epsilon,
                                            datumId);
        });
    }
    HRESULT mapClientEventToSimEvent(std::uint32_t eventId, const char* eventName) override {
        return request([&] {
            // A null event name reaches the library as an empty string.
            return lib_.mapClientEventToSimEvent(handle_, eventId, eventName != nullptr ? eventName : "");
        });
    }
    HRESULT addClientEventToNotificationGroup(std::uint32_t groupId, std::uint32_t eventId,
                                              std::int32_t maskable) override {
        return request([&] {
            // Any nonzero maskable becomes TRUE.
            return lib_.addClientEventToNotificationGroup(handle_, groupId, eventId,
                                                          maskable != 0 ? TRUE : FALSE);
        });
    }
    HRESULT setNotificationGroupPriority(std::uint32_t groupId, std::uint32_t priority) override {
        return request([&] { return lib_.setNotificationGroupPriority(handle_, groupId, priority); });
    }
    HRESULT requestDataOnSimObject(std::uint32_t requestId, std::uint32_t defineId, std::uint32_t objectId,
                                   std::uint32_t period, std::uint32_t flags, std::uint32_t origin,
                                   std::uint32_t interval, std::uint32_t limit) override {
        return request([&] {
            return lib_.requestDataOnSimObject(handle_, requestId, defineId, objectId, period, flags, origin,
                                               interval, limit);
        });
    }
    HRESULT requestDataOnSimObjectType(std::uint32_t requestId, std::uint32_t defineId,
                                       std::uint32_t radiusMeters, std::uint32_t objectType) override {
        return request([&] {
            return lib_.requestDataOnSimObjectType(handle_, requestId, defineId, radiusMeters, objectType);
        });
    }
    HRESULT setDataOnSimObject(std::uint32_t defineId, std::uint32_t objectId, std::uint32_t flags,
                               std::uint32_t arrayCount, std::uint32_t unitSize, void* data) override {
        return request([&] {
            return lib_.setDataOnSimObject(handle_, defineId, objectId, flags, arrayCount, unitSize, data);
        });
    }
    HRESULT transmitClientEvent(std::uint32_t objectId, std::uint32_t eventId, std::uint32_t data,
                                std::uint32_t groupId, std::uint32_t flags) override {
        return request(
            [&] { return lib_.transmitClientEvent(handle_, objectId, eventId, data, groupId, flags); });
    }
    HRESULT aiCreateNonATCAircraft(const char* containerTitle, const char* tailNumber,
                                   const SIMCONNECT_DATA_INITPOSITION& initPos,
                                   std::uint32_t requestId) override {
        // The one request that asks for its packet id, so that lastSentPacketId on the same thread
        // returns this creation's id.
        return request(
            [&] {
                return lib_.aiCreateNonATCAircraft(handle_, containerTitle, tailNumber, initPos, requestId);
            },
            true);
    }
    HRESULT aiRemoveObject(std::uint32_t objectId, std::uint32_t requestId) override {
        return request([&] { return lib_.aiRemoveObject(handle_, objectId, requestId); });
    }
    HRESULT aiReleaseControl(std::uint32_t objectId, std::uint32_t requestId) override {
        return request([&] { return lib_.aiReleaseControl(handle_, objectId, requestId); });
    }
    HRESULT aiSetAircraftFlightPlan(std::uint32_t objectId, const char* path,
                                    std::uint32_t requestId) override {
        return request([&] { return lib_.aiSetAircraftFlightPlan(handle_, objectId, path, requestId); });
    }
    // Returns the id recorded for the calling thread's last request. It is 0 when the thread has
    // sent none, or when that request did not ask for its id, failed, or the id query failed.
    HRESULT lastSentPacketId(std::uint32_t* packetId) override {
        std::lock_guard lock(sendMutex_);
        const auto it = lastSent_.find(std::this_thread::get_id());
        *packetId = it == lastSent_.end() ? 0 : it->second;
        return SIMCONNECT_OK;
    }

private:
    // The callback context handed to the library for one dispatch round; `failure` holds the first
    // exception a callback threw.
    struct Delivery {
        DispatchProc proc;
        void* context;
        LibraryConnection* self;
        std::exception_ptr failure;
    };

    // The library calls this for each message. An exception must not pass through the library's own
    // frames: it is kept, the messages after it in this round are dropped, and it is thrown again once the
    // library has returned.
    static void __stdcall deliver(SIMCONNECT_RECV* data, DWORD size, void* context) {
        auto* d = static_cast<Delivery*>(context);
        // A null message is ignored.
        if (d->failure || data == nullptr) return;
        // The flag is set before the callback runs, so it stands even when the callback throws.
        if (data->id == SIMCONNECT_RECV_ID_QUIT) d->self->quitSeen_ = true;
        try {
            d->proc(data, static_cast<std::uint32_t>(size), d->context);
        } catch (...) {
            d->failure = std::current_exception();
        }
    }

    // The library keeps one last packet id per handle; the id of a request whose id the program uses
    // (`wantId`) is taken in the same step, under the same lock as the request, and kept for the calling
    // thread. Other requests leave 0: the question costs a call into the library, and the id would serve
    // nothing.
    template <typename Send> HRESULT request(Send&& send, bool wantId = false) {
        // Once the connection has ended, requests return NOT_CONNECTED without calling the
        // library.
        std::lock_guard lock(sendMutex_);
        if (ended_) return SIMCONNECT_E_NOT_CONNECTED;
        const HRESULT result = send();
        DWORD id = 0;
        if (result >= 0 && wantId && lib_.getLastSentPacketID(handle_, &id) < 0) id = 0;
        // Every request overwrites the thread's entry: a create followed by a plain request on the
        // same thread leaves 0.
        lastSent_[std::this_thread::get_id()] = id;
        return result;
    }

    // Refers to the function-static library in libraryLocked, which lives to the end of the
    // process.
    const Library& lib_;
    HANDLE handle_;
    std::mutex sendMutex_;
    std::unordered_map<std::thread::id, std::uint32_t> lastSent_;
    // Set by the dispatch paths on a quit or a loss, and read by request on other threads, hence
    // atomic.
    std::atomic<bool> ended_{false};
    bool quitSeen_ = false; // the dispatching thread only
    // Storage for the synthetic quit that getNextDispatch hands out by pointer.
    SIMCONNECT_RECV_QUIT lostQuit_{};
};

} // namespace

// The search runs under libraryMutex, but the open runs outside it, so other threads' lookups do
// not wait on it. A missing library gives E_FAIL, after the problem has been reported.
Connection* openLibrary(const char* name, void* window, std::uint32_t userEventWin32, HANDLE eventHandle,
                        std::uint32_t configIndex, HRESULT& result) {
    const Library* lib = nullptr;
    {
        std::lock_guard lock(libraryMutex);
        lib = libraryLocked();
    }
    if (lib == nullptr) {
        result = SIMCONNECT_E_FAIL;
        return nullptr;
    }
    HANDLE handle = nullptr;
    // A call that reports success without a handle is also taken as failure; otherwise the
    // returned LibraryConnection owns the handle and releases it in close.
    result = lib->open(&handle, name, static_cast<HWND>(window), userEventWin32, eventHandle, configIndex);
    if (result < 0 || handle == nullptr) {
        if (result >= 0) result = SIMCONNECT_E_FAIL;
        return nullptr;
    }
    return new LibraryConnection(*lib, handle);
}

void preferSimulator(std::uint32_t year) {
    // Matters only for searches made before a library loads; once loaded, the library stays.
    preferredSimulator = year;
}

// Taken under libraryMutex, so a report already in progress finishes with the old reporter.
void setReporter(SimConnectReporter report) {
    std::lock_guard lock(libraryMutex);
    reporter = report;
}

} // namespace skyloom::simconnect
