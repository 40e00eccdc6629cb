// The simulator stand-in's world, driven through the client API.
#include "tests/tools/simstub/stub_world.h"
#include "tools/simstub/simstub.h"

#include "platform/os/process.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace skyloom::testing;
using skyloom::simstub::AiObject;
using skyloom::simstub::Options;
using skyloom::simstub::SimStub;

namespace fs = std::filesystem;

// Three creations at 0.01, 0.2 and 2.0 degrees of latitude north of the user, that is about 0.6,
// 12 and 120 nm. The ids expected below show that the first created object gets 3 and that each
// later one takes the next id.
TEST_F(StubWorld, ACreationIsAnnouncedAndFoundByItsAtcId) {
    const std::string longTail = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    create(kA320, "KLM1234", kUserLat + 0.01, kUserLon, 0, true);   // at the airport, on the ground
    create(kB738, longTail, kUserLat + 0.2, kUserLon, 5000, false); // 12 nm north, in the air
    create(kB738, "FAR1", kUserLat + 2.0, kUserLon, 9000, false);   // 120 nm north
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 3; }));
    EXPECT_EQ(added(), (std::vector<std::uint32_t>{3, 4, 5}));
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID, 3));
    EXPECT_EQ(client.all(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID)[0]
                  ->as<SIMCONNECT_RECV_ASSIGNED_OBJECT_ID>()
                  .requestId,
              kReqAiCreate);

    // Objects within 50 km of the user: the user and the two near ones.
    ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(client.h, kReqObjectsByType, kDefObjectsByType, 50000,
                                                    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT),
              0);
    // A by-type request is answered with one message per matching object, each telling the total
    // in outOf, so the test waits until all three have come.
    ASSERT_TRUE(client.pumpUntil([&] { return client.data(kReqObjectsByType).size() == 3; }));
    // The replies are keyed by object id, so the checks do not depend on the order in which they
    // arrive.
    std::map<std::uint32_t, ObjectsByTypeBlock> seen;
    for (const auto* m : client.data(kReqObjectsByType)) {
        const auto& d = m->as<SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE>();
        EXPECT_EQ(d.outOf, 3u);
        ASSERT_EQ(d.dataSize(), sizeof(ObjectsByTypeBlock));
        seen[d.objectId] = m->block<ObjectsByTypeBlock>();
    }
    ASSERT_EQ(seen.size(), 3u);
    // Object 5 stands about 222 km north, well past the 50000 m radius, so only the user (id 1)
    // and objects 3 and 4 answer.
    ASSERT_TRUE(seen.contains(1) && seen.contains(3) && seen.contains(4));
    EXPECT_STREQ(seen[3].atcId, "KLM1234");
    EXPECT_EQ(seen[3].onGround, 1);
    // The fixture's ground area around the user lies at 100 ft. An object created on the ground
    // stands at 100 + 8 = 108 ft, so its height above ground is the CG height of 8.
    EXPECT_DOUBLE_EQ(seen[3].groundAltitude, 100.0);
    EXPECT_DOUBLE_EQ(seen[3].altAboveGround, 8.0); // stands at ground + CG height
    // The 36-character tail comes back cut to its first 31 characters.
    EXPECT_EQ(std::string(seen[4].atcId), longTail.substr(0, 31));
    EXPECT_EQ(seen[4].onGround, 0);
    // At 12 nm north no ground area applies, so the height above ground equals the altitude: 5000
    // - 0.
    EXPECT_DOUBLE_EQ(seen[4].altAboveGround, 5000.0); // outside the airport the ground is flat at 0
    EXPECT_STREQ(seen[1].atcId, "SKY001");
    EXPECT_EQ(stub->counts().creations, 3u);

    // The user flies an aeroplane: it answers for itself, but not among helicopters or boats.
    const std::pair<std::uint32_t, std::size_t> byType[] = {{SIMCONNECT_SIMOBJECT_TYPE_USER, 1},
                                                            {SIMCONNECT_SIMOBJECT_TYPE_ALL, 3},
                                                            {SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER, 0},
                                                            {SIMCONNECT_SIMOBJECT_TYPE_BOAT, 0}};
    // Each type gets a fresh request id from 151 upward, so client.data(request) counts only the
    // replies to that one request.
    std::uint32_t request = 150;
    for (const auto& [type, replies] : byType) {
        SCOPED_TRACE(type);
        ASSERT_EQ(SimConnect_RequestDataOnSimObjectType(client.h, ++request, kDefObjectsByType, 50000, type),
                  0);
        // A type that should get no reply cannot be waited for, so the test settles and then
        // counts.
        settle();
        EXPECT_EQ(client.data(request).size(), replies);
    }
}

TEST_F(StubWorld, ARefusedCreationCarriesItsOwnSendId) {
    // The refused and the accepted creation have different send ids, which lets the test tie the
    // exception to the refused call alone.
    const std::uint32_t refused = create("Not Installed Livery", "AAL1", kUserLat, kUserLon, 3000, false);
    const std::uint32_t accepted = create(kA320, "AAL2", kUserLat, kUserLon, 3000, false);
    ASSERT_NE(refused, accepted);
    // Only the accepted creation is announced, and it still gets id 3: the refusal used up no id.
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EXCEPTION));
    const auto ex = exceptions();
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].exception, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    EXPECT_EQ(ex[0].sendId, refused);
    EXPECT_EQ(added(), std::vector<std::uint32_t>{3});
    EXPECT_EQ(stub->counts().refusals, 1u);
    EXPECT_EQ(stub->counts().creations, 1u);

    // Where every title counts as installed, a creation without a title is still refused.
    stub->setInstalledTitles(std::nullopt);
    // With no title list at all, any title counts as installed, but an empty title is still
    // refused.
    const std::uint32_t untitled = create("", "AAL3", kUserLat, kUserLon, 3000, false);
    create("Any Livery At All", "AAL4", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 2; }));
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EXCEPTION, 2));
    // The second exception in the list belongs to the untitled creation; the one at index 0 is the
    // earlier refusal.
    EXPECT_EQ(exceptions()[1].exception, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED);
    EXPECT_EQ(exceptions()[1].sendId, untitled);
    EXPECT_EQ(stub->objectByTail("AAL4")->title, "Any Livery At All");
}

TEST_F(StubWorld, MoreObjectsThanTheLimitAreRefused) {
    Options o = options();
    o.maxObjects = 2;
    restart(o);
    create(kA320, "A1", kUserLat, kUserLon, 3000, false);
    create(kA320, "A2", kUserLat, kUserLon, 3000, false);
    const std::uint32_t third = create(kA320, "A3", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EXCEPTION));
    EXPECT_EQ(exceptions()[0].exception, SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS);
    // The refusal for the third creation carries that creation's own send id, and no object is
    // added for it.
    EXPECT_EQ(exceptions()[0].sendId, third);
    EXPECT_EQ(stub->objects().size(), 2u);
}

TEST_F(StubWorld, PositionBlocksMoveTheObject) {
    create(kA320, "DLH9", kUserLat, kUserLon, 2000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    // The fields checked below show the order of the position block: latitude, longitude, pitch,
    // bank, heading, altitude, then airspeed in last place.
    AiPositionBlock p{kUserLat + 0.05, kUserLon - 0.03, -0.05, 0.1, 180 * kDeg, 2500, 10, 160};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAiPosition, 3, 0, 0, sizeof p, &p), 0);
    // A block of the wrong size and one for an unknown object change nothing.
    char shortBlock[56] = {};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAiPosition, 3, 0, 0, sizeof shortBlock, shortBlock),
              0);
    // Each send id is read right after its call, before any later call, so each exception can be
    // matched to the call that caused it.
    const std::uint32_t wrongSize = client.lastPacket();
    // Object 77 was never created, so the block is refused with UNRECOGNIZED_ID.
    ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAiPosition, 77, 0, 0, sizeof p, &p), 0);
    const std::uint32_t unknown = client.lastPacket();
    settle();
    const AiObject o = object(3);
    EXPECT_DOUBLE_EQ(o.latitude, p.latitude);
    EXPECT_DOUBLE_EQ(o.longitude, p.longitude);
    EXPECT_DOUBLE_EQ(o.altitudeFt, 2500);
    EXPECT_DOUBLE_EQ(o.headingRad, 180 * kDeg);
    EXPECT_DOUBLE_EQ(o.pitchRad, -0.05);
    EXPECT_DOUBLE_EQ(o.trueAirspeedKt, 160);
    EXPECT_FALSE(o.onGround);
    // Only the good block counts as an update; the two refused ones add nothing.
    EXPECT_EQ(o.positionUpdates, 1u);
    const auto ex = exceptions();
    ASSERT_EQ(ex.size(), 2u);
    EXPECT_EQ(ex[0].exception, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE);
    EXPECT_EQ(ex[0].sendId, wrongSize);
    EXPECT_EQ(ex[1].exception, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(ex[1].sendId, unknown);

    // Brought down to ground + CG height it counts as on the ground again.
    AiPositionBlock down{kUserLat, kUserLon, 0, 0, 0, 108, 0, 0};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAiPosition, 3, 0, 0, sizeof down, &down), 0);
    settle();
    EXPECT_TRUE(object(3).onGround);
}

TEST_F(StubWorld, ClientEventsAndTheControlBlockChangeTheObject) {
    create(kB738, "EZY12", kUserLat, kUserLon, 0, true);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    // NAV 1, BEACON 0, LANDING 0, TAXI 1, STROBES 0, LOGO 1, CABIN 0.
    const std::pair<std::uint32_t, std::uint32_t> lights[] = {{207, 1}, {206, 0}, {210, 0}, {208, 1},
                                                              {209, 0}, {212, 1}, {211, 0}};
    // Each pair sends a light event with its value. A value of 1 turns that light on and 0 leaves
    // it off, as the expected light mask below shows.
    for (auto [ev, v] : lights)
        event(3, ev, v);
    event(3, 220, 0); // engines start
    event(3, 219, 1); // gear down
    // Control is released twice, once after the gear and once after the flaps, and releaseCount
    // counts both.
    ASSERT_EQ(SimConnect_AIReleaseControl(client.h, 3, kReqAiReleaseControl), 0);
    event(3, 217, 2); // flaps
    ASSERT_EQ(SimConnect_AIReleaseControl(client.h, 3, kReqAiReleaseControl), 0);
    event(3, 214, 1);
    event(3, 215, 1);
    event(3, 216, 1);
    // The control block's three values land in the spoilers handle and the two throttle levers, in
    // that order, as the checks show.
    double controls[3] = {100, -100, -100};
    ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAcControls, 3, 0, 0, sizeof controls, controls), 0);
    settle();
    AiObject o = object(3);
    using namespace skyloom::simstub;
    // Only the lights sent with value 1 (nav, taxi and logo) are on.
    EXPECT_EQ(o.lights, kLightNav | kLightTaxi | kLightLogo);
    EXPECT_TRUE(o.enginesRunning);
    EXPECT_EQ(o.gear, 1u);
    EXPECT_EQ(o.flaps, 2u);
    EXPECT_EQ(o.releaseCount, 2u);
    EXPECT_TRUE(o.freezeLatLon && o.freezeAltitude && o.freezeAttitude);
    EXPECT_DOUBLE_EQ(o.spoilersHandlePct, 100);
    EXPECT_DOUBLE_EQ(o.throttleLever1Pct, -100);
    EXPECT_DOUBLE_EQ(o.throttleLever2Pct, -100);

    // The toggle flips every light bit. The three that were on go off, and all the others come on,
    // which gives kLightAll without those three.
    event(3, 213, 0); // all lights toggle
    event(3, 221, 0); // engines off
    settle();
    o = object(3);
    EXPECT_EQ(o.lights, kLightAll & ~(kLightNav | kLightTaxi | kLightLogo));
    EXPECT_FALSE(o.enginesRunning);
    // None of the events or control blocks above was refused.
    EXPECT_TRUE(exceptions().empty());

    // The JSON view shows the same.
    const auto json = stub->stateJson();
    ASSERT_EQ(json["objects"].size(), 1u);
    const auto& j = json["objects"][0];
    EXPECT_EQ(j["tail"], "EZY12");
    EXPECT_EQ(j["flaps"], 2);
    // The JSON view matches the state after the toggle: nav is now off and beacon is on.
    EXPECT_EQ(j["lights"]["nav"], false);
    EXPECT_EQ(j["lights"]["beacon"], true);
    EXPECT_EQ(j["frozen"]["attitude"], true);
    EXPECT_EQ(j["engines"], false);
}

TEST_F(StubWorld, RemovalIsAnnouncedAfterTheDelayAndIdsAreNotReused) {
    create(kA320, "R1", kUserLat, kUserLon, 3000, false);
    create(kA320, "R2", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 2; }));
    ASSERT_EQ(SimConnect_AIRemoveObject(client.h, 3, kReqAiRemove), 0);
    ASSERT_EQ(SimConnect_AIRemoveObject(client.h, 42, kReqAiRemove), 0);
    const std::uint32_t unknown = client.lastPacket();
    settle();
    EXPECT_TRUE(removed().empty());
    // The time of the request is stored at once, before the removal is announced.
    EXPECT_TRUE(stub->object(3)->removalAskedAt.has_value());
    // The removal delay is 500 ms: at 499 ms nothing has been removed, and one more millisecond
    // sets it off.
    stub->advance(std::chrono::milliseconds(499));
    settle();
    EXPECT_TRUE(removed().empty());
    stub->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(client.pumpUntil([&] { return removed().size() == 1; }));
    EXPECT_EQ(removed(), std::vector<std::uint32_t>{3});
    ASSERT_EQ(exceptions().size(), 1u);
    EXPECT_EQ(exceptions()[0].exception, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(exceptions()[0].sendId, unknown);

    // A removal the simulator starts itself is announced as well; new objects get fresh ids.
    stub->removeObject(4);
    ASSERT_TRUE(client.pumpUntil([&] { return removed().size() == 2; }));
    create(kA320, "R3", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 3; }));
    // Ids 3 and 4 are free again, yet the new object gets 5, so ids are never given out twice.
    EXPECT_EQ(added().back(), 5u);
    EXPECT_EQ(stub->counts().removals, 2u);
}

TEST_F(StubWorld, UserAircraftRepliesFollowTheirDefinitions) {
    const std::uint32_t before = client.lastPacket();
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqUserTitle, kDefUserTitle,
                                                SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              0);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqUserAtcModel, kDefUserAtcModel,
                                                SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              0);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqUserState, kDefUserState,
                                                SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              0);
    // Each of the three requests takes one send id, so the counter has moved on by exactly three.
    EXPECT_EQ(client.lastPacket(), before + 3);
    // The state request is the last of the three, and the test waits for its reply before reading
    // the others.
    ASSERT_TRUE(client.pumpUntil([&] { return !client.data(kReqUserState).empty(); }));

    const auto& title = *client.data(kReqUserTitle).at(0);
    // The title comes back as the string with its terminating null, and nothing after it.
    EXPECT_EQ(title.data(), std::string("Cessna Skyhawk") + '\0');
    const auto& model = *client.data(kReqUserAtcModel).at(0);
    // The ATC model fills a fixed 32-byte field, whatever the length of the text inside it.
    ASSERT_EQ(model.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dataSize(), 32u);
    EXPECT_STREQ(model.data().c_str(), "C172");
    const auto& stateMsg = *client.data(kReqUserState).at(0);
    EXPECT_EQ(stateMsg.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().objectId, 1u);
    ASSERT_EQ(stateMsg.as<SIMCONNECT_RECV_SIMOBJECT_DATA>().dataSize(), sizeof(UserStateBlock));
    const auto state = stateMsg.block<UserStateBlock>();
    EXPECT_DOUBLE_EQ(state.latitude, kUserLat);
    EXPECT_DOUBLE_EQ(state.longitude, kUserLon);
    EXPECT_NEAR(state.heading, 90 * kDeg, 1e-12);
    EXPECT_DOUBLE_EQ(state.altitude, 8);
    // The scripted altitude is 8 ft and the ground at the user is 100 ft, so the height above
    // ground is -92 ft.
    EXPECT_DOUBLE_EQ(state.altAboveGround, 8 - 100); // the scripted altitude lies below the airport
    // At simulator time 0 the Zulu clock stands at 12:00 on day 1.
    EXPECT_EQ(state.zuluTime, 12 * 3600);
    EXPECT_EQ(state.zuluDayOfYear, 1);
    EXPECT_EQ(state.zuluYear, 2025);

    // The on-ground reply comes at once and then once per simulator second; a teleport shows in the next
    // state.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqUserOnGround, kDefUserOnGround,
                                                SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND),
              0);
    // A once-a-second request answers at once with its first reply.
    ASSERT_TRUE(client.pumpUntil([&] { return client.data(kReqUserOnGround).size() == 1; }));
    stub->advance(std::chrono::milliseconds(3000));
    // Three simulator seconds add three replies to the first, which makes four.
    ASSERT_TRUE(client.pumpUntil([&] { return client.data(kReqUserOnGround).size() == 4; }));
    EXPECT_EQ(client.data(kReqUserOnGround).back()->block<std::int64_t>(), 1);
    stub->teleportUser(40.6413, -73.7781, 13);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqUserState, kDefUserState,
                                                SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE),
              0);
    ASSERT_TRUE(client.pumpUntil([&] { return client.data(kReqUserState).size() == 2; }));
    const auto moved = client.data(kReqUserState).back()->block<UserStateBlock>();
    EXPECT_DOUBLE_EQ(moved.latitude, 40.6413);
    // The Zulu time has gone on by the 3 seconds advanced above. The teleport moves the user but
    // does not change the clock.
    EXPECT_EQ(moved.zuluTime, 12 * 3600 + 3);
    settle();
    stub->advance(std::chrono::milliseconds(2000));
    settle();
    // Two more simulator seconds bring two more on-ground replies, from 4 to 6.
    EXPECT_EQ(client.data(kReqUserOnGround).size(), 6u);
}

TEST_F(StubWorld, PauseFlightLoadAndFramesReachTheSubscribers) {
    stub->setPaused(true);
    stub->setPaused(false);
    stub->flightLoaded();
    stub->newFlightFile("/home/pilot/flights/EHAM.FLT");
    // The file-name message is the last one these calls cause, so once it has arrived all the
    // earlier events have been dispatched as well.
    ASSERT_TRUE(client.pumpUntil([&] { return client.count(SIMCONNECT_RECV_ID_EVENT_FILENAME) == 1; }));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> events;
    for (const auto* m : client.all(SIMCONNECT_RECV_ID_EVENT))
        events.emplace_back(m->as<SIMCONNECT_RECV_EVENT>().eventId, m->as<SIMCONNECT_RECV_EVENT>().data);
    // The expected order is the sim-state event with data 1, 0 and 1, then flight loaded with 0.
    // The file name comes as its own message kind under the flight-loaded event id.
    EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                          {kEvSim, 1}, {kEvSim, 0}, {kEvSim, 1}, {kEvFlightLoaded, 0}}));
    const auto& file = client.all(SIMCONNECT_RECV_ID_EVENT_FILENAME)[0]->as<SIMCONNECT_RECV_EVENT_FILENAME>();
    EXPECT_EQ(file.eventId, kEvFlightLoaded);
    EXPECT_STREQ(file.fileName, "/home/pilot/flights/EHAM.FLT");
}

TEST(StubClock, FramesComeAtTheSetRateWithTheFrameRate) {
    Options o;
    o.fps = 25;
    SimStub stub(o);
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    // At 25 frames per simulator second, 2000 ms of simulator time gives 2 x 25 = 50 frames.
    stub.advance(std::chrono::milliseconds(2000));
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME, 50));
    // The extra dispatches drain any frames still under way, so the count of exactly 50 also shows
    // that no more were sent.
    for (int i = 0; i < 20; ++i)
        client.dispatch();
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EVENT_FRAME), 50u);
    const auto& f = client.all(SIMCONNECT_RECV_ID_EVENT_FRAME)[0]->as<SIMCONNECT_RECV_EVENT_FRAME>();
    EXPECT_EQ(f.eventId, kEvFrame);
    EXPECT_FLOAT_EQ(f.frameRate, 25.0f);
}

// On its own clock at a time scale the stand-in's simulator time runs that many times as fast as the real
// time it follows, and the frames keep their rate a simulator second.
TEST(StubClock, ATimeScaleRunsTheOwnClockThatMuchFaster) {
    std::atomic<std::chrono::steady_clock::rep> realTicks{0};
    Options o;
    o.fps = 25;
    o.realTime = true;
    o.timeScale = 4;
    o.realClock = [&] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(realTicks.load()));
    };
    SimStub stub(o);
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    // Half a second of real time in steps of 25 ms (100 ms of the stand-in's, 2.5 frames), each taken
    // by the server thread before the next.
    for (int step = 1; step <= 20; ++step) {
        // Each step is 25 ms of real time, which at scale 4 is 100 ms of simulator time, or 2.5
        // frames at 25 fps. After step s at least floor(2.5 s) frames must have come: 2 after step
        // 1, 5 after step 2.
        realTicks +=
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::milliseconds(25))
                .count();
        ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME, static_cast<std::size_t>(step * 2.5)))
            << "step " << step;
    }
    for (int i = 0; i < 20; ++i)
        client.dispatch();
    // 20 steps make 500 ms of real time, which is 2 s of simulator time and 2 x 25 = 50 frames.
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EVENT_FRAME), 50u);
    EXPECT_DOUBLE_EQ(stub.stateJson().value("simSeconds", 0.0), 2.0);
}

TEST_F(StubWorld, StaticCgRepliesPerModelAlsoOutOfRange) {
    // Only the B738 gets its own CG, a height of 40 ft and a pitch of 3 degrees. The A320 keeps
    // the CG of 8 ft and pitch 0 seen in the other tests.
    stub->setModelCg(kB738, {40.0, 3.0 * kDeg});
    create(kA320, "CG1", kUserLat, kUserLon, 0, true);
    create(kB738, "CG2", kUserLat, kUserLon, 0, true);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 2; }));
    for (std::uint32_t id : {3u, 4u})
        ASSERT_EQ(SimConnect_RequestDataOnSimObject(client.h, kReqStaticCg, kDefStaticCg, id,
                                                    SIMCONNECT_PERIOD_ONCE),
                  0);
    ASSERT_TRUE(client.pumpUntil([&] { return client.data(kReqStaticCg).size() == 2; }));
    struct Cg {
        double height, pitch;
    };
    // The replies arrive in the order of the requests, so a belongs to object 3 and b to object 4.
    const auto a = client.data(kReqStaticCg)[0]->block<Cg>();
    const auto b = client.data(kReqStaticCg)[1]->block<Cg>();
    EXPECT_DOUBLE_EQ(a.height, 8.0);
    EXPECT_DOUBLE_EQ(a.pitch, 0.0);
    EXPECT_DOUBLE_EQ(b.height, 40.0);
    EXPECT_NEAR(b.pitch, 3.0 * kDeg, 1e-12);
    // The B738 was created on the ground, so it stands at the area's 100 ft plus its own 40 ft CG
    // height.
    EXPECT_DOUBLE_EQ(object(4).altitudeFt, 100.0 + 40.0);
}

TEST_F(StubWorld, FlightPlansAreAcceptedOrRefused) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("simstub_plan_" + std::to_string(os::processId()));
    fs::create_directories(dir);
    const fs::path plan = dir / "3.pln";
    // A minimal flight plan file with an empty plan inside it is enough to be accepted.
    std::ofstream(plan)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SimBase.Document Type=\"AceXML\" "
           "version=\"4,3\">\n<FlightPlan.FlightPlan>\n</FlightPlan.FlightPlan>\n</SimBase.Document>\n";
    create(kA320, "FP1", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(client.h, 3, plan.string().c_str(), kReqAiFlightPlan), 0);
    ASSERT_EQ(SimConnect_AISetAircraftFlightPlan(client.h, 3, (dir / "missing.pln").string().c_str(),
                                                 kReqAiFlightPlan),
              0);
    // The second plan names a file that does not exist. Its send id is kept so it can be matched
    // with the LOAD_FLIGHTPLAN_FAILED exception.
    const std::uint32_t missing = client.lastPacket();
    settle();
    // The accepted plan's path is stored on the object; the failed one leaves it unchanged.
    EXPECT_EQ(object(3).flightPlan, plan.string());
    ASSERT_EQ(exceptions().size(), 1u);
    EXPECT_EQ(exceptions()[0].exception, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED);
    EXPECT_EQ(exceptions()[0].sendId, missing);
    fs::remove_all(dir);
}

TEST_F(StubWorld, AFailedCallIsSeenByTheDispatchAndChangesNothing) {
    // The failure is set for just one call of that name, so the first creation fails and the one
    // after it goes through.
    stub->failCall("SimConnect_AICreateNonATCAircraft", SIMCONNECT_EXCEPTION_ERROR, 1);
    const std::uint32_t failed = create(kA320, "F1", kUserLat, kUserLon, 3000, false);
    create(kA320, "F2", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EXCEPTION));
    EXPECT_EQ(exceptions()[0].exception, SIMCONNECT_EXCEPTION_ERROR);
    EXPECT_EQ(exceptions()[0].sendId, failed);
    // The creation after the failed one gets id 3, so the failed call used up no id.
    EXPECT_EQ(stub->objectByTail("F2")->id, 3u);
    EXPECT_FALSE(stub->objectByTail("F1").has_value());
}

TEST_F(StubWorld, UnknownNamesAreRefused) {
    struct Case {
        const char* what;
        std::function<HRESULT()> call;
        bool refused;
    };
    // In the cases below, unit names and simulator event names are matched without regard to case.
    // A dotted private event name and a null event name are both taken without an exception.
    const std::vector<Case> cases{
        {"datum",
         [&] { return SimConnect_AddToDataDefinition(client.h, 499, "PLANE WARP FACTOR", "number"); }, true},
        {"unit", [&] { return SimConnect_AddToDataDefinition(client.h, 499, "Plane Altitude", "furlongs"); },
         true},
        {"unit, other case",
         [&] { return SimConnect_AddToDataDefinition(client.h, 499, "ZULU TIME", "SECONDS"); }, false},
        {"system event", [&] { return SimConnect_SubscribeToSystemEvent(client.h, 299, "ObjectAddded"); },
         true},
        {"simulator event",
         [&] { return SimConnect_MapClientEventToSimEvent(client.h, 298, "NAV_LIGHT_SET"); }, true},
        {"simulator event, other case",
         [&] { return SimConnect_MapClientEventToSimEvent(client.h, 297, "flaps_set"); }, false},
        {"private event",
         [&] { return SimConnect_MapClientEventToSimEvent(client.h, 296, "Skyloom.Marker"); }, false},
        {"event without a name", [&] { return SimConnect_MapClientEventToSimEvent(client.h, 295, nullptr); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = exceptions().size();
        ASSERT_EQ(c.call(), 0);
        // The send id is read before settling, so it belongs to this case's call alone.
        const std::uint32_t packet = client.lastPacket();
        settle();
        const auto ex = exceptions();
        if (!c.refused) {
            EXPECT_EQ(ex.size(), before);
            continue;
        }
        ASSERT_EQ(ex.size(), before + 1);
        EXPECT_EQ(ex.back().exception, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED);
        EXPECT_EQ(ex.back().sendId, packet);
    }
    // A refused simulator event was not mapped: sending it is an unknown id.
    create(kA320, "UN1", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    // Event 298 was refused when it was mapped, so sending it is refused with UNRECOGNIZED_ID and
    // the lights stay off. Event 297 was mapped to flaps_set without regard to case, so its value
    // 3 reaches the flaps.
    event(3, 298, 1);
    const std::uint32_t unmapped = client.lastPacket();
    event(3, 297, 3);
    settle();
    EXPECT_EQ(exceptions().back().exception, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID);
    EXPECT_EQ(exceptions().back().sendId, unmapped);
    EXPECT_EQ(object(3).lights, 0u);
    EXPECT_EQ(object(3).flaps, 3u);
}

TEST_F(StubWorld, ADisconnectedClientTakesItsObjectsAlong) {
    TestClient other;
    ASSERT_EQ(other.open(stub->address(), "Other"), SIMCONNECT_OK);
    registerEverything(other.h, *stub);
    SIMCONNECT_DATA_INITPOSITION pos{kUserLat, kUserLon, 3000, 0, 0, 0, 0, 200};
    ASSERT_EQ(SimConnect_AICreateNonATCAircraft(other.h, kA320, "OTH1", pos, kReqAiCreate), 0);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    // The handle is set to null after closing so the client harness does not use it again.
    SimConnect_Close(other.h);
    other.h = nullptr;
    ASSERT_TRUE(client.pumpUntil([&] { return removed().size() == 1; }));
    EXPECT_TRUE(stub->objects().empty());
    // The count falls back to 1, since only the fixture's own client stays connected.
    EXPECT_TRUE(stub->waitUntil([&] { return stub->clientCount() == 1; }));
}

TEST_F(StubWorld, CallsThatArriveWithTheClosingConnectionAreStillHandled) {
    // Open, a creation and the close leave in quick succession, so the stand-in reads them together with
    // the end of the stream.
    for (int round = 0; round < 20; ++round) {
        HSIMCONNECT h = nullptr;
        ASSERT_EQ(SimConnect_OpenStandIn(&h, "Brief", stub->address().c_str()), SIMCONNECT_OK);
        SIMCONNECT_DATA_INITPOSITION pos{kUserLat, kUserLon, 3000, 0, 0, 0, 0, 200};
        // Each round uses its own tail, BR0 to BR19, so each creation is a different object.
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(h, kA320, fmt::format("BR{}", round).c_str(), pos,
                                                    kReqAiCreate),
                  0);
        ASSERT_EQ(SimConnect_Close(h), SIMCONNECT_OK);
    }
    // A client's objects go when its connection has been dealt with, after the calls it sent.
    ASSERT_TRUE(stub->waitUntil([&] { return stub->counts().removals == 20 && stub->clientCount() == 1; }));
    // The 21 opens are the fixture's client and the 20 brief ones.
    EXPECT_EQ(stub->callCount("Open"), 21u);
    EXPECT_EQ(stub->callCount("Close"), 20u);
    // Every creation was carried out.
    EXPECT_EQ(stub->counts().creations, 20u);
    EXPECT_TRUE(stub->objects().empty());
}

// ---- state file and titles --------------------------------------------------------------------------------

TEST_F(StubWorld, TheStateFileIsCompleteJson) {
    // The file is written after a creation, so the JSON has one object and a creation count of 1.
    create(kA320, "JS1", kUserLat, kUserLon, 3000, false);
    ASSERT_TRUE(client.pumpUntil([&] { return added().size() == 1; }));
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("simstub_state_" + std::to_string(os::processId()));
    fs::create_directories(dir);
    const fs::path file = dir / "state.json";
    stub->writeStateFile(file);
    std::ifstream in(file);
    const auto json = nlohmann::json::parse(in);
    // After the write only the state file remains; no .tmp file is left beside it.
    EXPECT_FALSE(fs::exists(dir / "state.json.tmp"));
    EXPECT_EQ(json["sim"], "KittyHawk");
    EXPECT_EQ(json["user"]["id"], 1);
    EXPECT_EQ(json["counts"]["creations"], 1);
    const auto& o = json["objects"].at(0);
    for (const char* key :
         {"id", "tail", "title", "latitude", "longitude", "altitude", "heading", "onGround", "lights",
          "engines", "flaps", "gear", "spoilers", "throttle", "frozen", "created", "removal"})
        EXPECT_TRUE(o.contains(key)) << key;
    EXPECT_EQ(o["title"], kA320);
    EXPECT_DOUBLE_EQ(o["heading"].get<double>(), 270.0);
    // No removal has been asked for this object, so the removal field is null rather than a time.
    EXPECT_TRUE(o["removal"].is_null());
    in.close(); // Windows removes no file that is open
    fs::remove_all(dir);
}

TEST(StubTitles, ReadFromATitlesFileOrFromAircraftCfgFiles) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("simstub_titles_" + std::to_string(os::processId()));
    fs::create_directories(dir / "pkg" / "SimObjects" / "Airplanes" / "a320");
    // The titles file shows what gets skipped and trimmed: the line starting with # and the blank
    // line are skipped, the \r of the Windows line end is dropped, and the spaces around a title
    // are trimmed.
    std::ofstream(dir / "titles.txt") << "# installed\nAirbus A320 KLM\r\n\n  Boeing 737 TUI  \n";
    // Unquoted values end at ; or //, while quoted values keep both. The key is matched in either
    // case (Title=), and a title line that is commented out is ignored.
    std::ofstream(dir / "pkg" / "SimObjects" / "Airplanes" / "a320" / "aircraft.cfg")
        << "[VERSION]\nmajor = 1\n[FLTSIM.0]\ntitle = \"Airbus A320 KLM\" ; the livery\natc_id = PH-ABC\n"
           "[FLTSIM.1]\nTitle=Airbus A320 Transavia // second\n"
           "[FLTSIM.2]\ntitle = \"Airbus A320; Vueling // EC-MXX\" ; quoted\n"
           "[FLTSIM.3]\n; title = Airbus A320 Retired\n";
    // A .cfg file with any other name than aircraft.cfg is not read, so its title does not show up
    // in the result.
    std::ofstream(dir / "pkg" / "notes.cfg") << "title = Not A Livery\n";
    EXPECT_EQ(skyloom::simstub::readTitlesFile(dir / "titles.txt"),
              (std::set<std::string>{"Airbus A320 KLM", "Boeing 737 TUI"}));
    EXPECT_EQ(skyloom::simstub::scanCommunityTitles(dir / "pkg"),
              (std::set<std::string>{"Airbus A320 KLM", "Airbus A320 Transavia",
                                     "Airbus A320; Vueling // EC-MXX"}));
    // A titles file that is missing raises std::runtime_error; it does not come back as an empty
    // set.
    EXPECT_THROW(skyloom::simstub::readTitlesFile(dir / "nope.txt"), std::runtime_error);
    fs::remove_all(dir);
}
