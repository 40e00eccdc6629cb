// The dispatch, fed with messages directly (no connection): which objects-by-type replies give
// results, the notes about objects the program did not create, exceptions and the frame rate.

#include "simlink_fixture.h"

namespace simtest {
namespace {

// Lays out the data block of an objects-by-type reply as the tests build it: altitude above
// ground, ground altitude, the on-ground flag and a 32-character ATC id. The block is passed as
// raw bytes after the reply header, so its field order and sizes are the layout the dispatch is
// fed.
struct ByTypeBlock {
    double altAboveGround;
    double groundAltitude;
    std::int64_t onGround;
    char atcId[32];
};

// Builds one objects-by-type reply and dispatches it at once. Ground altitude is always 1400 ft,
// which is why the results carry a = 1400 and the log line reads "gnd_alt:1400 ft".
void lf_byType(std::uint32_t objectId, double altAboveGround, const std::string& atcId,
               std::int64_t onGround = 0) {
    // The empty braces zero the ATC id. snprintf then cuts a longer callsign to 31 characters and
    // always ends it with a null.
    ByTypeBlock block{altAboveGround, 1400.0, onGround, {}};
    std::snprintf(block.atcId, sizeof block.atcId, "%s", atcId.c_str());
    DataReply(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, reqObjectsByType, objectId, &block, sizeof block)
        .dispatch();
}

// The object's id travels in the data field. The type defaults to aircraft, so only the type test
// has to pass another.
void lf_objectAdded(std::uint32_t objectId, std::uint32_t objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT) {
    SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE m{};
    m.size = sizeof m;
    m.id = SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE;
    m.eventId = evObjectAdded;
    m.data = objectId;
    m.objectType = objectType;
    lf_simDispatch(&m, sizeof m, nullptr);
}

// A removal always carries the aircraft type here. The removal test needs no other type.
void lf_objectRemoved(std::uint32_t objectId) {
    SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE m{};
    m.size = sizeof m;
    m.id = SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE;
    m.eventId = evObjectRemoved;
    m.data = objectId;
    m.objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    lf_simDispatch(&m, sizeof m, nullptr);
}

// The dispatch matches sendId against a creation's packet id. The index only shows up in the
// version-mismatch message ("dwIndex: 3").
void lf_exception(std::uint32_t code, std::uint32_t sendId = 0, std::uint32_t index = 0) {
    SIMCONNECT_RECV_EXCEPTION m{};
    m.size = sizeof m;
    m.id = SIMCONNECT_RECV_ID_EXCEPTION;
    m.exception = code;
    m.sendId = sendId;
    m.index = index;
    lf_simDispatch(&m, sizeof m, nullptr);
}

using DispatchTest = SimLinkTest;

// None of these ids was announced as added, so each is a known object. Only a low, named, unparked
// object other than the user's id 2 gets data. The limit is inclusive: 2500.0 ft gives a result
// and 2500.1 ft does not.
TEST_F(DispatchTest, KnownObjectsGetGroundDataOnlyLowAndNamedAndNotParked) {
    struct Case {
        std::uint32_t id;
        double altAboveGround;
        const char* atcId;
        bool result;
    };
    const Case cases[] = {
        {10, 2500.0, "SWR12", true}, {11, 2500.1, "SWR12", false}, {12, 0.0, "", false},
        {13, 0.0, "SWR9*", false},   {2, 0.0, "SWR12", false},     {14, 12.0, "EZY1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Passing on-ground 1 is what makes each result's value 1.
        lf_byType(c.id, c.altAboveGround, c.atcId, 1);
        const auto results = takeResults();
        // Results are taken after every reply, so one case's result cannot be counted in the next.
        ASSERT_EQ(results.size(), c.result ? 1u : 0u);
        if (!c.result) continue;
        EXPECT_EQ(results[0].kind, SimResultKind::groundData);
        EXPECT_EQ(results[0].objectId, c.id);
        EXPECT_EQ(results[0].value, 1u);
        EXPECT_EQ(results[0].a, 1400.0);
        EXPECT_EQ(results[0].b, c.altAboveGround);
    }
}

// Added objects are only logged, never turned into results. Object 21 shares object 20's callsign
// and adds no second "Spawned by" line: the total stays at 1.
TEST_F(DispatchTest, NewObjectsNotCreatedHereAreOnlyLogged) {
    lf_objectAdded(2); // at the user's id: never an AI object
    lf_byType(2, 0, "HB-ABC");
    lf_objectAdded(20);
    lf_objectAdded(21);
    lf_objectAdded(22);
    lf_byType(20, 0, "AS-GEN");
    lf_byType(21, 0, "AS-GEN");
    // 3 ft and the default on-ground 0 give the "altaboveGnd:3 ft, onground:0" fields of the log
    // line.
    lf_byType(22, 3.0, "N123AB");
    EXPECT_TRUE(takeResults().empty());
    EXPECT_EQ(logCount("Spawned by Asobo, oid: 20, callsign AS-GEN"), 1u);
    EXPECT_EQ(logCount("Spawned by Asobo"), 1u);
    EXPECT_EQ(
        logCount(
            "just spawned, but not by Skyloom, oid: 22, callsign 'N123AB', altaboveGnd:3 ft, onground:0, "
            "gnd_alt:1400 ft"),
        1u);
    // The reply for the user's id writes nothing to the log.
    EXPECT_EQ(logCount("HB-ABC"), 0u);
    // After its by-type reply, an added object is no longer held as new.
    EXPECT_TRUE(newObjectIds.empty());

    // Once seen, an object is a known one.
    lf_byType(22, 3.0, "N123AB");
    // 22 is now known, named, low and not parked, so a second identical reply yields ground data.
    EXPECT_EQ(takeResults().size(), 1u);
}

// A static aircraft's number comes round to 0 once in 10000 placements; it is bound all the same.
TEST_F(DispatchTest, NewObjectsAreBoundByTheirCallsignWhateverTheirNumber) {
    // The waiting creation is picked by callsign. A number of 0 or 10000 still binds. A trailing
    // "*" gives a static result with b = 0, while "SWR3" gives a live one whose b is its 250 ft
    // above ground.
    struct Case {
        std::uint32_t id;
        std::uint32_t hexid;
        const char* callsign;
        SimResultKind kind;
        double b;
    };
    const Case cases[] = {
        {30, 0, "SWR1*", SimResultKind::staticObjectFound, 0.0},
        {31, 10000, "SWR2*", SimResultKind::staticObjectFound, 0.0},
        {32, 10001, "SWR3", SimResultKind::liveObjectFound, 250.0},
    };
    // All three creations wait before any object appears. Each reply therefore has to find its own
    // entry among several.
    for (const Case& c : cases)
        sentCreates.push_back({c.id, c.hexid, c.callsign});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        lf_objectAdded(c.id);
        lf_byType(c.id, 250.0, c.callsign);
        const auto results = takeResults();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, c.kind);
        EXPECT_EQ(results[0].objectId, c.id);
        EXPECT_EQ(results[0].value, c.hexid);
        EXPECT_EQ(results[0].b, c.b);
        // The event queue is not cleared between cases, so the size check is cumulative. Only the
        // last queued event is checked for the current object.
        ASSERT_GE(simEventQueue.size(), 3u);
        EXPECT_EQ(simEventQueue.back().objectId, c.id) << "frozen with the next frame";
    }
    // Each binding used up its waiting creation.
    EXPECT_TRUE(sentCreates.empty());
    // Bound objects never get the log line for objects spawned elsewhere.
    EXPECT_EQ(logCount("just spawned"), 0u);
}

// The add records 40 as new. The removal must drop it from the new ids and still report
// objectRemoved for 40.
TEST_F(DispatchTest, AnObjectRemovedBeforeItWasSeenIsNoLongerNew) {
    sentCreates.push_back({1, 0x4B0001, "SWR12"});
    lf_objectAdded(40);
    lf_objectRemoved(40);
    EXPECT_TRUE(newObjectIds.empty());
    const auto results = takeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, SimResultKind::objectRemoved);
    EXPECT_EQ(results[0].objectId, 40u);
}

// Aircraft are recorded whether or not a creation waits. Helicopters are recorded only while one
// waits. Boats and ground objects are never recorded.
TEST_F(DispatchTest, OnlyAircraftAndTheHelicoptersOfOurWaitingCreationsCountAsNewObjects) {
    struct Case {
        std::uint32_t type;
        bool creationWaits;
        bool recorded;
    };
    for (const Case c : {Case{SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT, false, true},
                         Case{SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT, true, true},
                         Case{SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER, true, true},
                         Case{SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER, false, false},
                         Case{SIMCONNECT_SIMOBJECT_TYPE_BOAT, true, false},
                         Case{SIMCONNECT_SIMOBJECT_TYPE_GROUND, true, false}}) {
        SCOPED_TRACE(fmt::format("type {}, creation waiting {}", c.type, c.creationWaits));
        // Both lists are cleared so each case starts with nothing waiting and nothing recorded.
        sentCreates.clear();
        newObjectIds.clear();
        if (c.creationWaits) sentCreates.push_back({1, 0x4B0001, "HEL1"});
        lf_objectAdded(50, c.type);
        EXPECT_EQ(newObjectIds.size(), c.recorded ? 1u : 0u);
    }
}

// A flight-loaded event stops the run for a new flight in both message forms. A file-name message
// with any other event id (299 here) does too, but logs the new-file line.
TEST_F(DispatchTest, AFlightLoadEndsTheRunWhetherItComesAsAPlainEventOrWithItsFileName) {
    struct Case {
        std::uint32_t recvId;
        std::uint32_t eventId;
        const char* line;
    };
    for (const Case c :
         {Case{SIMCONNECT_RECV_ID_EVENT, evFlightLoaded, "SimConnect: flight loaded event"},
          Case{SIMCONNECT_RECV_ID_EVENT_FILENAME, evFlightLoaded, "SimConnect: flight loaded event"},
          Case{SIMCONNECT_RECV_ID_EVENT_FILENAME, 299, "SimConnect: New file event"}}) {
        SCOPED_TRACE(c.line);
        // Resets the stop reason so each case's NewFlight comes from its own message.
        runControl.reset();
        const std::size_t before = logCount(c.line);
        SIMCONNECT_RECV_EVENT_FILENAME m{};
        // The plain event declares the shorter size, so the file name lies beyond the message it
        // is read from.
        m.size = c.recvId == SIMCONNECT_RECV_ID_EVENT ? sizeof(SIMCONNECT_RECV_EVENT) : sizeof m;
        m.id = c.recvId;
        m.eventId = c.eventId;
        std::snprintf(m.fileName, sizeof m.fileName, "%s", "C:\\Flights\\last.FLT");
        lf_simDispatch(&m, m.size, nullptr);
        EXPECT_EQ(runControl.stopReason(), StopReason::NewFlight);
        EXPECT_EQ(logCount(c.line), before + 1);
    }
    // Only the third case logs the new-file line. The flight-loaded cases log their own line
    // instead.
    EXPECT_EQ(logCount("SimConnect: New file event"), 1u) << "a flight load is no error";
}

// Five hundred messages with id 99 give one log line, and id 0 behaves the same. After the run
// state is reset, id 99 is logged again, bringing the count to 2.
TEST_F(DispatchTest, AnUnknownMessageIsLoggedOncePerIdInARun) {
    const auto unknown = [](std::uint32_t id) {
        SIMCONNECT_RECV m{};
        m.size = sizeof m;
        m.id = id;
        lf_simDispatch(&m, sizeof m, nullptr);
    };
    for (int i = 0; i < 500; ++i)
        unknown(99);
    unknown(0);
    unknown(0);
    EXPECT_EQ(logCount("! Unknown Dispatch dwID 99"), 1u);
    EXPECT_EQ(logCount("! Unknown Dispatch dwID 0"), 1u);
    // A new run logs them again.
    gf_resetSimLinkRunState();
    unknown(99);
    EXPECT_EQ(logCount("! Unknown Dispatch dwID 99"), 2u);
}

// Whatever its code, an exception whose send id is a creation's packet id ends the creation and reports
// it refused with the code; one that answers no creation reports nothing, and a creation whose packet
// id stayed 0 is never matched.
TEST_F(DispatchTest, EveryExceptionThatAnswersACreationReportsItRefused) {
    // Each code, including the bare 31, is tried against two waiting creations. An exception with
    // send id 0 must not match the entry whose packet id is 0. Send id 40 matches nothing. Send id
    // 41 reports the refusal with the code in a and removes only its own entry.
    const std::uint32_t codes[] = {SIMCONNECT_EXCEPTION_ERROR,
                                   SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID,
                                   SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED,
                                   SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS,
                                   SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE,
                                   SIMCONNECT_EXCEPTION_DATA_ERROR,
                                   SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED,
                                   SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED,
                                   SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE,
                                   31};
    for (const std::uint32_t code : codes) {
        SCOPED_TRACE(code);
        sentCreates.clear();
        sentCreates.push_back({0, 0x4B0009, "SWR9"});
        sentCreates.push_back({41, 0x4B0001, "SWR1"});
        lf_exception(code, 0);
        lf_exception(code, 40);
        EXPECT_TRUE(takeResults().empty());
        lf_exception(code, 41);
        const auto results = takeResults();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].kind, SimResultKind::createFailed);
        EXPECT_EQ(results[0].objectId, 0u);
        EXPECT_EQ(results[0].value, 0x4B0001u);
        EXPECT_EQ(results[0].a, static_cast<double>(code));
        ASSERT_EQ(sentCreates.size(), 1u);
        EXPECT_EQ(sentCreates[0].callsign, "SWR9");
        // The entry for 41 is gone, so the same exception a second time finds nothing.
        lf_exception(code, 41);
        EXPECT_TRUE(takeResults().empty()) << "answered once";
    }
}

// Shows which exceptions report, which are silent, and when. An exception for an unrecorded packet
// id is dropped. Refusals remove only their own entry, so the list shrinks from SWR12 and SWR13 to
// SWR13 alone.
TEST_F(DispatchTest, ExceptionsAreReportedByTheirCode) {
    sentCreates.push_back({41, 0x4B0001, "SWR12"});
    sentCreates.push_back({42, 0x4B0002, "SWR13"});
    lf_exception(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, 99); // never recorded: dropped
    EXPECT_TRUE(takeResults().empty());
    lf_exception(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, 41);
    const auto results = takeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].kind, SimResultKind::createFailed);
    EXPECT_EQ(results[0].value, 0x4B0001u);
    ASSERT_EQ(sentCreates.size(), 1u);
    EXPECT_EQ(sentCreates[0].callsign, "SWR13");
    // A refused static aircraft numbered 0 is reported like any other.
    sentCreates.push_back({43, 0, "SWR1*"});
    lf_exception(SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, 43);
    const auto refused = takeResults();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].kind, SimResultKind::createFailed);
    EXPECT_EQ(refused[0].value, 0u);
    EXPECT_EQ(sentCreates.size(), 1u);

    // An unrecognized-id exception is not logged until a user-state reply has arrived. It is not
    // logged while a stop is requested either.
    lf_exception(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), 0u) << "the user position is not known yet";
    UserState known;
    known.latitude = 47.45;
    // A user-state reply makes the user position known, and from then on the exception is logged.
    DataReply(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, reqUserState, 1, &known, sizeof known).dispatch();
    lf_exception(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), 1u);
    gf_requestStop(StopReason::NewSettings, 3);
    lf_exception(SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(logCount("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), 1u) << "not while the run stops";
    // With the stop cleared, these three codes give one shown message and two different log lines.
    runControl.reset();
    lf_exception(SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS);
    lf_exception(SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED);
    lf_exception(SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED);
    EXPECT_EQ(messages(), std::vector<std::string>{"SimConnect: too many objects (max 1000)"});
    EXPECT_EQ(logCount("==> SimConnect exception: load flight plan failed"), 1u);
    EXPECT_EQ(logCount("==> SIMCONNECT_EXCEPTION #7"), 1u);

    try {
        lf_exception(SIMCONNECT_EXCEPTION_VERSION_MISMATCH, 0, 3);
        ADD_FAILURE() << "a version mismatch ends the link";
    } catch (const orv::UserErrorException& e) {
        EXPECT_STREQ(e.what(), "95: SimConnect Version Mismatch, dwIndex: 3");
    }

    SIMCONNECT_RECV unknown{sizeof(SIMCONNECT_RECV), 0, 99};
    lf_simDispatch(&unknown, sizeof unknown, nullptr);
    // A null, zero-size message must neither throw nor add a second line for id 99.
    lf_simDispatch(nullptr, 0, nullptr);
    EXPECT_EQ(logCount("! Unknown Dispatch dwID 99"), 1u);
}

// The outcome is checked either as a log line or as a thrown error's message, whichever the
// dispatch produces. Only the empty name leaves the link unconnected. The control character and
// the "!" are stripped, so "Prepar3D v5!" appears as 'Prepar3D v5'.
TEST_F(DispatchTest, TheOpenReplyNamesTheSimulatorAfterCleaningItsName) {
    struct Case {
        const char* name;
        bool chosen2020;
        const char* outcome; // the log line, or the error's message
        bool connected;
    };
    const Case cases[] = {
        {"KittyHawk", true, "MSFS 2020 (11.0.2.3) connected", true},
        {"Sun-Rise\x01", false, "MSFS 2024 (11.0.2.3) connected", true},
        {"Prepar3D v5!", true, "77: 'Prepar3D v5' not being MSFS 2020 or MSFS 2024 connects ... ?", true},
        {"", true, "! Simulator name empty?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh run, so the connected flag reflects only its own message.
        gf_resetSimLinkRunState();
        chosen2020_ = c.chosen2020;
        SIMCONNECT_RECV_OPEN m{};
        m.size = sizeof m;
        m.id = SIMCONNECT_RECV_ID_OPEN;
        std::snprintf(m.applicationName, sizeof m.applicationName, "%s", c.name);
        m.applicationVersionMajor = 11;
        m.applicationBuildMajor = 2;
        m.applicationBuildMinor = 3;
        try {
            lf_simDispatch(&m, sizeof m, nullptr);
            EXPECT_EQ(logCount(c.outcome), 1u);
        } catch (const orv::UserErrorException& e) {
            EXPECT_STREQ(e.what(), c.outcome);
        }
        EXPECT_EQ(simLinkStatus.simConnected.load(), c.connected);
    }
}

// Frames 1 to 29 leave the rate at 0. The 30th stores 30, its own rate, not an average, which
// would be 15.5. The 31st is not sampled, so the rate stays 30.
TEST_F(DispatchTest, TheFrameRateIsSampledEveryThirtyFrames) {
    SIMCONNECT_RECV_EVENT_FRAME frame{};
    frame.size = sizeof frame;
    frame.id = SIMCONNECT_RECV_ID_EVENT_FRAME;
    frame.eventId = evFrame;
    for (int i = 1; i <= 29; ++i) {
        frame.frameRate = static_cast<float>(i);
        lf_simDispatch(&frame, sizeof frame, nullptr);
    }
    EXPECT_EQ(simFrameRate.load(), 0.0f);
    frame.frameRate = 30.0f;
    lf_simDispatch(&frame, sizeof frame, nullptr);
    EXPECT_EQ(simFrameRate.load(), 30.0f);
    frame.frameRate = 31.0f;
    lf_simDispatch(&frame, sizeof frame, nullptr);
    EXPECT_EQ(simFrameRate.load(), 30.0f);
}

TEST_F(DispatchTest, AShortDataReplyIsIgnored) {
    // Apart from its length, this block would earn ground data: object 10 is known, named, low and
    // not parked.
    ByTypeBlock block{0, 0, 1, "SWR12"};
    // The header says more data than the message holds.
    std::vector<std::uint64_t> storage((sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) + sizeof block + 7) / 8);
    auto* m = reinterpret_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(storage.data());
    m->id = SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE;
    m->requestId = reqObjectsByType;
    m->objectId = 10;
    // The header claims 4096 data bytes, but the length passed holds only the block, so the
    // dispatch must produce no result.
    m->size = SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + 4096;
    std::memcpy(m->data(), &block, sizeof block);
    lf_simDispatch(m, static_cast<std::uint32_t>(SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + sizeof block),
                   nullptr);
    EXPECT_TRUE(takeResults().empty());
}

} // namespace
} // namespace simtest
