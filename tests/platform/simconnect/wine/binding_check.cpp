// The client API's checks as a Windows program, run under Wine by wine_tests.cpp. The same checks run
// through whichever transport SimConnect_Open picks: the stand-in transport when SKYLOOM_SIM_ADDRESS is
// set, otherwise the simulator's library (in the tests: our stand-in SimConnect.dll beside this program).
//
//   binding_check.exe scenario    the link's calls against a running simulator stand-in
//   binding_check.exe open-fails  opening fails as often as it is tried, with the reason reported
//
// Output, one line each: "OK <check>", "FAIL <check>: <detail>", "REPORT problem|log <text>" (what the
// transport reported), and in the scenario "LOSE-SIM" when the caller should take the simulator away.
// The exit code is the number of failed checks.
#include "platform/simconnect/simconnect.h"
#include "platform/testing/simconnect_testing.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* name, const std::string& detail = {}) {
    if (ok)
        std::printf("OK %s\n", name);
    else {
        std::printf("FAIL %s: %s\n", name, detail.c_str());
        ++failures;
    }
    std::fflush(stdout);
}

void reportLine(const char* text, bool problem) {
    std::printf("REPORT %s %s\n", problem ? "problem" : "log", text);
    std::fflush(stdout);
}

// Every message received, copied.
struct Received {
    std::vector<std::vector<unsigned char>> messages;
    std::vector<std::uint32_t> sizesGiven;

    static void proc(SIMCONNECT_RECV* data, std::uint32_t size, void* context) {
        auto* self = static_cast<Received*>(context);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data);
        self->messages.emplace_back(bytes, bytes + data->size);
        self->sizesGiven.push_back(size);
    }

    template <typename T> std::vector<T> all(std::uint32_t id) const {
        std::vector<T> out;
        for (const auto& m : messages) {
            SIMCONNECT_RECV head{};
            std::memcpy(&head, m.data(), sizeof head);
            if (head.id != id) continue;
            T value{};
            std::memcpy(&value, m.data(), std::min(sizeof value, m.size()));
            out.push_back(value);
        }
        return out;
    }
    const std::vector<unsigned char>* first(std::uint32_t id, std::uint32_t requestId) const {
        for (const auto& m : messages) {
            SIMCONNECT_RECV_SIMOBJECT_DATA d{};
            std::memcpy(&d, m.data(), std::min(sizeof d, m.size()));
            if (d.id == id && d.requestId == requestId) return &m;
        }
        return nullptr;
    }
};

// Dispatches until `done` holds or 20 seconds pass.
bool pumpUntil(HANDLE h, Received& received, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        SimConnect_CallDispatch(h, &Received::proc, &received);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// The same, taking one message per SimConnect_GetNextDispatch and handling it after the call.
bool pumpNextUntil(HANDLE h, Received& received, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        SIMCONNECT_RECV* message = nullptr;
        std::uint32_t size = 0;
        while (SimConnect_GetNextDispatch(h, &message, &size) == SIMCONNECT_OK && message != nullptr)
            Received::proc(message, size, &received);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

constexpr std::uint32_t kDefObjects = 404;
constexpr std::uint32_t kEvObjectAdded = 202;
constexpr std::uint32_t kEvObjectRemoved = 203;
constexpr std::uint32_t kReqCreate = 104;
constexpr std::uint32_t kReqRemove = 105;
constexpr std::uint32_t kReqObject = 106;
constexpr std::uint32_t kReqBad = 107;

int scenario() {
    HANDLE h = nullptr;
    check(SimConnect_Open(&h, "Skyloom", nullptr, 0, nullptr, 0) == SIMCONNECT_OK && h != nullptr, "open");
    if (h == nullptr) return failures;
    Received r;
    check(pumpUntil(h, r, [&] { return !r.all<SIMCONNECT_RECV_OPEN>(SIMCONNECT_RECV_ID_OPEN).empty(); }),
          "the simulator answers the open");
    const auto opens = r.all<SIMCONNECT_RECV_OPEN>(SIMCONNECT_RECV_ID_OPEN);
    if (!opens.empty()) {
        check(opens[0].size == 308, "the open message has the library's size", std::to_string(opens[0].size));
        check(std::strcmp(opens[0].applicationName, "KittyHawk") == 0, "the open message names the simulator",
              opens[0].applicationName);
        check(opens[0].version != 0, "the open message carries the server's version");
    }

    // A creation, its object announced with its id in the event's data, and the object's data.
    SimConnect_SubscribeToSystemEvent(h, kEvObjectAdded, "ObjectAdded");
    SimConnect_SubscribeToSystemEvent(h, kEvObjectRemoved, "ObjectRemoved");
    SimConnect_AddToDataDefinition(h, kDefObjects, "Plane Latitude", "degree", SIMCONNECT_DATATYPE_FLOAT64);
    SimConnect_AddToDataDefinition(h, kDefObjects, "ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING32);
    SIMCONNECT_DATA_INITPOSITION position{47.25, 8.5, 1500, 0, 0, 90, 1, 0};
    check(SimConnect_AICreateNonATCAircraft(h, "Airbus A320 Neo Asobo", "SKY1", position, kReqCreate) ==
              SIMCONNECT_OK,
          "a creation is sent");
    using AddRemove = SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE;
    const auto added = [&] {
        std::vector<AddRemove> out;
        for (const auto& e : r.all<AddRemove>(SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE))
            if (e.eventId == kEvObjectAdded) out.push_back(e);
        return out;
    };
    check(pumpUntil(h, r, [&] { return !added().empty(); }), "the new object is announced");
    std::uint32_t objectId = 0;
    if (!added().empty()) {
        const AddRemove e = added().front();
        objectId = e.data;
        check(e.size == 28 && e.objectType == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT && objectId > 1,
              "the announcement carries the object's id and type",
              std::to_string(e.size) + " " + std::to_string(e.objectType) + " " + std::to_string(objectId));
    }
    const auto assigned = r.all<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID);
    check(assigned.size() == 1 && assigned[0].requestId == kReqCreate && assigned[0].objectId == objectId,
          "the creation's object id is assigned");

    SimConnect_RequestDataOnSimObject(h, kReqObject, kDefObjects, objectId, SIMCONNECT_PERIOD_ONCE);
    check(pumpNextUntil(h, r,
                        [&] { return r.first(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, kReqObject) != nullptr; }),
          "the object's data arrives through GetNextDispatch");
    if (const auto* m = r.first(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, kReqObject)) {
        SIMCONNECT_RECV_SIMOBJECT_DATA d{};
        std::memcpy(&d, m->data(), sizeof d);
        check(d.dataSize() == 40 && m->size() == 80 && d.objectId == objectId && d.defineCount == 2,
              "the data block starts at the library's offset",
              std::to_string(d.dataSize()) + " " + std::to_string(d.defineCount));
        double latitude = 0;
        char atcId[32] = {};
        std::memcpy(&latitude, m->data() + 40, sizeof latitude);
        std::memcpy(atcId, m->data() + 48, sizeof atcId);
        check(std::fabs(latitude - 47.25) < 1e-6 && std::strcmp(atcId, "SKY1") == 0,
              "the data block holds the object's values", atcId);
    }

    // Packet ids: the library keeps one per connection, the program asks for the id of its own creation
    // while another thread sends. Every refused creation must be matched to the id its thread was given.
    constexpr int kBad = 200;
    std::set<std::uint32_t> ids;
    std::atomic<bool> badSent{false};
    std::thread other([&] { // sends for as long as the refused requests go out
        for (std::uint32_t i = 0; !badSent && i < 2000; ++i)
            SimConnect_AddToDataDefinition(h, 600 + i, "Plane Latitude", "degree");
    });
    for (int i = 0; i < kBad; ++i) {
        SimConnect_AICreateNonATCAircraft(h, "Not Installed", "BAD", position, kReqBad);
        std::uint32_t id = 0;
        SimConnect_GetLastSentPacketID(h, &id);
        ids.insert(id);
    }
    badSent = true;
    other.join();
    const auto refusals = [&] { return r.all<SIMCONNECT_RECV_EXCEPTION>(SIMCONNECT_RECV_ID_EXCEPTION); };
    check(pumpUntil(h, r, [&] { return refusals().size() >= kBad; }), "every bad creation is refused");
    std::set<std::uint32_t> refused;
    for (const auto& e : refusals())
        if (e.exception == SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED) refused.insert(e.sendId);
    check(ids.size() == kBad && refused == ids, "each refusal names the packet id its sender was given",
          std::to_string(ids.size()) + " ids, " + std::to_string(refused.size()) + " refused");

    // An injected failure takes one call; the next one is carried out.
    SimConnect_InjectFailure(h, "AIRemoveObject", 1);
    check(SimConnect_AIRemoveObject(h, objectId, kReqRemove) == SIMCONNECT_E_INJECTED, "an injected failure");
    check(SimConnect_AIRemoveObject(h, objectId, kReqRemove) == SIMCONNECT_OK, "the call after it is sent");
    check(pumpUntil(h, r,
                    [&] {
                        for (const auto& e : r.all<AddRemove>(SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE))
                            if (e.eventId == kEvObjectRemoved && e.data == objectId) return true;
                        return false;
                    }),
          "the removal is announced with the object's id");

    // The simulator goes away: one quit message, then every call says the connection is gone.
    std::printf("LOSE-SIM\n");
    std::fflush(stdout);
    const auto quits = [&] { return r.all<SIMCONNECT_RECV_QUIT>(SIMCONNECT_RECV_ID_QUIT).size(); };
    check(pumpUntil(h, r, [&] { return quits() > 0; }), "a lost simulator ends with a quit message");
    check(SimConnect_CallDispatch(h, &Received::proc, &r) == SIMCONNECT_E_NOT_CONNECTED && quits() == 1,
          "the quit message comes once");
    check(SimConnect_AIRemoveObject(h, objectId, kReqRemove) == SIMCONNECT_E_NOT_CONNECTED,
          "a request after the loss fails");
    bool sizesAgree = true;
    for (std::size_t i = 0; i < r.messages.size(); ++i)
        sizesAgree = sizesAgree && r.sizesGiven[i] >= r.messages[i].size();
    check(sizesAgree, "the dispatch's size covers each message");
    check(SimConnect_Close(h) == SIMCONNECT_OK, "close");
    return failures;
}

int openFails() {
    // As the link retries a closed simulator: every try fails, none crashes.
    for (int i = 0; i < 3; ++i) {
        HANDLE h = reinterpret_cast<HANDLE>(1);
        const HRESULT result = SimConnect_Open(&h, "Skyloom", nullptr, 0, nullptr, 0);
        check(SimConnect_Failed(result) && h == nullptr, "the open fails");
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    SimConnect_SetReporter(reportLine);
    const std::string mode = argc > 1 ? argv[1] : "";
    // The simulator the user chose, when given: its SDK is searched first.
    if (argc > 2) SimConnect_PreferSimulator(static_cast<std::uint32_t>(std::atoi(argv[2])));
    const int result = mode == "scenario" ? scenario() : mode == "open-fails" ? openFails() : 100;
    std::printf("DONE %d\n", result);
    std::fflush(stdout);
    return result;
}
