// The SimClient thread against the simulator stand-in: waiting, set-up, the ways it ends.

#include "simlink_fixture.h"

#include "platform/net/socket.h"
#include "platform/os/timer.h"
#include "platform/testing/socket.h"

namespace simtest {
namespace {

// Everything the link registers after an open, in the order the simulator must see it.
const std::vector<std::string> expectedSetup{
    "Open Skyloom",
    "SubscribeToSystemEvent 201 Sim",
    "SubscribeToSystemEvent 202 ObjectAdded",
    "SubscribeToSystemEvent 203 ObjectRemoved",
    "SubscribeToSystemEvent 205 FlightLoaded",
    "SubscribeToSystemEvent 204 Frame",
    "AddToDataDefinition 407 TITLE  11",
    "AddToDataDefinition 408 ATC MODEL  6",
    "AddToDataDefinition 409 SIM ON GROUND Bool 2",
    "AddToDataDefinition 402 Plane Latitude degree 4",
    "AddToDataDefinition 402 Plane Longitude degree 4",
    "AddToDataDefinition 402 Plane Pitch degrees radians 4",
    "AddToDataDefinition 402 Plane Bank degrees radians 4",
    "AddToDataDefinition 402 Plane Heading degrees true radians 4",
    "AddToDataDefinition 402 Plane Altitude feet 4",
    "AddToDataDefinition 402 Vertical Speed feet per second 4",
    "AddToDataDefinition 402 Airspeed True knots 4",
    "AddToDataDefinition 403 Plane Latitude degree 4",
    "AddToDataDefinition 403 Plane Longitude degree 4",
    "AddToDataDefinition 403 Plane Pitch degrees radians 4",
    "AddToDataDefinition 403 Plane Bank degrees radians 4",
    "AddToDataDefinition 403 Plane Heading degrees true radians 4",
    "AddToDataDefinition 403 Plane Altitude feet 4",
    "AddToDataDefinition 403 Plane Alt Above Ground feet 4",
    "AddToDataDefinition 403 Ground Velocity knots 4",
    "AddToDataDefinition 403 ZULU TIME Seconds 2",
    "AddToDataDefinition 403 ZULU DAY OF YEAR Number 2",
    "AddToDataDefinition 403 ZULU YEAR Number 2",
    "AddToDataDefinition 403 LIGHT STATES Mask 2",
    "AddToDataDefinition 405 Static CG to Ground feet 4",
    "AddToDataDefinition 405 Static Pitch radians 4",
    "AddToDataDefinition 406 Light On States Mask 2",
    "AddToDataDefinition 404 Plane Alt Above Ground feet 4",
    "AddToDataDefinition 404 Ground Altitude feet 4",
    "AddToDataDefinition 404 SIM ON GROUND Bool 2",
    "AddToDataDefinition 404 ATC ID  6",
    "AddToDataDefinition 401 SPOILERS HANDLE POSITION percent 4",
    "AddToDataDefinition 401 GENERAL ENG THROTTLE LEVER POSITION:1 percent 4",
    "AddToDataDefinition 401 GENERAL ENG THROTTLE LEVER POSITION:2 percent 4",
    "MapClientEventToSimEvent 219 GEAR_SET",
    "MapClientEventToSimEvent 220 ENGINE_AUTO_START",
    "MapClientEventToSimEvent 221 ENGINE_AUTO_SHUTDOWN",
    "MapClientEventToSimEvent 222 THROTTLE_SET",
    "MapClientEventToSimEvent 217 FLAPS_SET",
    "MapClientEventToSimEvent 218 SPOILERS_SET",
    "MapClientEventToSimEvent 207 NAV_LIGHTS_SET",
    "MapClientEventToSimEvent 206 BEACON_LIGHTS_SET",
    "MapClientEventToSimEvent 210 LANDING_LIGHTS_SET",
    "MapClientEventToSimEvent 208 TAXI_LIGHTS_SET",
    "MapClientEventToSimEvent 209 STROBES_SET",
    "MapClientEventToSimEvent 212 LOGO_LIGHTS_SET",
    "MapClientEventToSimEvent 211 CABIN_LIGHTS_SET",
    "MapClientEventToSimEvent 213 ALL_LIGHTS_TOGGLE",
    "MapClientEventToSimEvent 214 FREEZE_LATITUDE_LONGITUDE_SET",
    "MapClientEventToSimEvent 215 FREEZE_ALTITUDE_SET",
    "MapClientEventToSimEvent 216 FREEZE_ATTITUDE_SET",
    "AddClientEventToNotificationGroup 301 207 1",
    "AddClientEventToNotificationGroup 301 206 1",
    "AddClientEventToNotificationGroup 301 210 1",
    "AddClientEventToNotificationGroup 301 208 1",
    "AddClientEventToNotificationGroup 301 209 1",
    "AddClientEventToNotificationGroup 301 212 1",
    "AddClientEventToNotificationGroup 301 211 1",
    "AddClientEventToNotificationGroup 301 213 1",
    "AddClientEventToNotificationGroup 301 217 1",
    "AddClientEventToNotificationGroup 301 218 1",
    "AddClientEventToNotificationGroup 301 219 1",
    "AddClientEventToNotificationGroup 301 221 1",
    "AddClientEventToNotificationGroup 301 222 1",
    "AddClientEventToNotificationGroup 301 214 1",
    "AddClientEventToNotificationGroup 301 215 1",
    "AddClientEventToNotificationGroup 301 216 1",
    "SetNotificationGroupPriority 301 1",
};

// A port on which nobody listens, held for the test: bound but not listening, it refuses connections,
// and the system gives it to no other socket (another test program's stand-in or outgoing connection)
// while it is held. A stand-in that is to listen on it takes it over with release(): Windows lets no
// second socket bind a held port.
class HeldPort {
public:
    // Binding to port 0 lets the system pick a free port. If the bind fails, port_ stays 0, which
    // the tests check for before they use the port.
    HeldPort() {
        socket_ = net::openTcpSocket();
        net::setReuseAddress(socket_, true);
        if (net::bindIpv4(socket_, true, 0) == 0) port_ = net::localPort(socket_);
    }
    // A port that was never released is freed when the test ends. release can be called twice,
    // because socket_ is reset to invalidSocket after the close.
    ~HeldPort() { release(); }
    void release() {
        if (socket_ != net::invalidSocket) net::closeSocket(socket_);
        socket_ = net::invalidSocket;
    }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    std::uint16_t port() const { return port_; }
    // The loopback host:port form in which the link is given the simulator's address.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    net::SocketHandle socket_ = net::invalidSocket;
    std::uint16_t port_ = 0;
};

// The link's own thread against the stand-in, along each path to it.
using SimClientTest = EachSimPath<SimLinkTest>;
// Each TEST_P runs once for every path: two outside Windows and four on Windows, with names such
// as StandInTransportHarsh.
INSTANTIATE_TEST_SUITE_P(Paths, SimClientTest, ::testing::ValuesIn(simPathsOfThisPlatform()), simPathName);

TEST_P(SimClientTest, WaitsForTheSimulatorThenRegistersEverythingInOrder) {
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    pointLinkAt(held.address());
    const auto started = std::chrono::steady_clock::now();
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return gf_simOpenAttempts() >= 3; }));
    // The third attempt comes after two pauses of 100 ms: the open is retried, not polled.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    // No simulator has answered, so the simulation does not count as running.
    EXPECT_FALSE(simRunning);

    held.release();
    auto& s = startStub({}, held.port());
    ASSERT_TRUE(eventually([] { return simRunning.load(); }));
    // SetNotificationGroupPriority is the last call of the set-up, so once it has arrived the
    // whole list can be compared.
    ASSERT_TRUE(s.waitUntil([&] { return s.callCount("SetNotificationGroupPriority") == 1; }));

    EXPECT_EQ(s.calls(), expectedSetup);
    const auto shown = messages();
    // The waiting message is shown once, however many open attempts failed before.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Waiting for MSFS 2020 ..."), 1);
    EXPECT_TRUE(simLinkStatus.simConnected);
    EXPECT_EQ(simLinkStatus.simulatorText(), "MSFS 2020 (11.0.1.0)");
    EXPECT_NE(logText().find("MSFS 2020 (11.0.1.0) connected"), std::string::npos);
}

TEST_P(SimClientTest, WaitingNamesTheChosenSimulator) {
    // MSFS 2024 is chosen, so the waiting message must name it rather than 2020.
    chosen2020_ = false;
    const HeldPort held;
    pointLinkAt(held.address());
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return gf_simOpenAttempts() >= 1; }));
    gf_joinSimClient();
    // The waiting message is the only message shown.
    EXPECT_EQ(messages(), std::vector<std::string>{"Waiting for MSFS 2024 ..."});
}

TEST_P(SimClientTest, AStopWhileWaitingEndsWithoutClose) {
    const HeldPort held;
    pointLinkAt(held.address());
    // Both ways: the thread's own stop, and the run's stop flag.
    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return gf_simOpenAttempts() >= 1; }));
    // The first way stops the thread itself while it is still waiting for an open to succeed.
    gf_stopSimClient();
    gf_joinSimClient();

    gf_startSimClient();
    ASSERT_TRUE(eventually([] { return gf_simOpenAttempts() >= 1; }));
    // The second way is the run-wide stop request, with NewSettings as the reason.
    gf_requestStop(StopReason::NewSettings, 3);
    const std::uint32_t attempts = gf_simOpenAttempts();
    gf_joinSimClient();
    // An attempt already under way may still finish, so at most one more than the count taken at
    // the stop is allowed.
    EXPECT_LE(gf_simOpenAttempts(), attempts + 1);

    // No connection was ever opened, so neither close line is logged, the link stays disconnected
    // and the handle stays null.
    EXPECT_EQ(logCount("SimConnect closed ok"), 0u);
    EXPECT_EQ(logCount("Closing SimConnect failed"), 0u);
    EXPECT_FALSE(simLinkStatus.simConnected);
    EXPECT_EQ(hSimConnect.load(), nullptr);
}

TEST_P(SimClientTest, ANormalStopClosesTheConnection) {
    auto& s = connect();
    EXPECT_TRUE(simLinkStatus.simConnected);
    // The count is taken before the stop, so the check after the join shows that the status was
    // repainted as the link went down.
    const int before = repaints_;
    gf_stopSimClient();
    // The stop marks the link as stopping at once, before the thread has ended, so it no longer
    // counts as running and not stopping.
    EXPECT_TRUE(simStopping);
    EXPECT_FALSE(gf_simRunningAndNotStopping());
    gf_joinSimClient();

    EXPECT_EQ(logCount("SimConnect closed ok"), 1u);
    EXPECT_TRUE(s.waitUntil([&] { return s.clientCount() == 0; }));
    EXPECT_FALSE(simLinkStatus.simConnected);
    EXPECT_GT(repaints_, before);
    EXPECT_EQ(hSimConnect.load(), nullptr);
    // Stopping the link alone leaves the run going.
    EXPECT_FALSE(runControl.stop);
}

TEST_P(SimClientTest, TheOtherSimulatorIsAUserErrorWithoutStop) {
    struct Case {
        bool chosen2020;
        int running;
        const char* error;
    };
    const Case cases[] = {
        {true, 2024,
         "71: MSFS 2024 is running ..., switch Simulator, or select the right sim in the drop down list "
         "above"},
        {false, 2020,
         "71: MSFS 2020 is running ..., switch Simulator, or select the right sim in the drop down list "
         "above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.running);
        // The link reads this choice through the simulatorIs2020 hook.
        chosen2020_ = c.chosen2020;
        stub::Options options;
        options.simVersion = c.running;
        auto& s = startStub(options);
        pointLinkAt(s.address());
        // The error list keeps the earlier case's error, so the wait is for one more than were
        // there before.
        const auto errorsBefore = errors().size();
        gf_startSimClient();
        ASSERT_TRUE(eventually([&] { return errors().size() > errorsBefore; }));
        gf_joinSimClient();
        EXPECT_EQ(errors().back(), c.error);
        // A wrong simulator is only reported: the run goes on, and the link is left disconnected.
        EXPECT_FALSE(runControl.stop);
        EXPECT_FALSE(simLinkStatus.simConnected);
        gf_resetSimLinkRunState();
    }
}

// Any other failure inside the thread ends the link and the run.
TEST_P(SimClientTest, AFailureInADispatchHandlerStopsTheRun) {
    // Any handler that looks up the nearest stand now throws inside the link's thread.
    gf_simLinkHooks().nearestStandName = [](const Lalo&) -> std::string {
        throw std::runtime_error("no stands");
    };
    // The count taken before connecting shows the resolution taken while connected and given back
    // afterwards.
    const int heldBefore = os::timerResolutionsHeld();
    connect();
    // 1 ms sleeps while connected
    EXPECT_TRUE(eventually([&] { return os::timerResolutionsHeld() == heldBefore + 1; }));
    // The user-state reply reaches a handler that calls the throwing hook.
    gf_requestUserState();
    ASSERT_TRUE(eventually([] { return runControl.stop.load(); }));
    EXPECT_EQ(runControl.stopReason(), StopReason::SimWasClosed);
    gf_joinSimClient();
    // The exception's message is shown as the one error.
    EXPECT_EQ(errors(), std::vector<std::string>{"no stands"});
    EXPECT_FALSE(simRunning);
    EXPECT_EQ(os::timerResolutionsHeld(), heldBefore); // given back though the round threw
    // The connection is still closed in the normal way after the failure.
    EXPECT_EQ(logCount("SimConnect closed ok"), 1u);
}

// A simulator that quits, or a connection that breaks, ends the run instead of leaving it paused.
TEST_P(SimClientTest, AQuitOrALostConnectionStopsTheRun) {
    // Both rounds share one fixture, so the end of each round puts the state back.
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "quit" : "lost connection");
        auto& s = connect();
        if (quit)
            s.quit();
        else
            s.dropConnections();
        ASSERT_TRUE(eventually([] { return runControl.stop.load(); }));
        EXPECT_EQ(runControl.stopReason(), StopReason::SimWasClosed);
        // Unlike a loaded flight, which waits 45, the run may restart at once.
        EXPECT_EQ(runControl.restartDelay, 0);
        EXPECT_FALSE(simRunning);
        EXPECT_EQ(logCount("Flight Simulator no longer connected, Skyloom will stop ..."), 1u);
        gf_joinSimClient();
        // Resetting the link, the run control and the log makes the next round's counts start from
        // zero, because each round expects exactly one stop line.
        gf_resetSimLinkRunState();
        runControl.reset();
        gf_resetLogForTests();
        gf_openLogFile();
    }
}

TEST_P(SimClientTest, PausingTheSimulationFollowsTheSimEvent) {
    auto& s = connect();
    EXPECT_TRUE(simLinkStatus.simRunning);
    s.setPaused(true);
    ASSERT_TRUE(eventually([] { return !simRunning.load(); }));
    EXPECT_FALSE(simLinkStatus.simRunning);
    s.setPaused(false);
    ASSERT_TRUE(eventually([] { return simRunning.load(); }));
    // A pause is no reason to stop the run.
    EXPECT_FALSE(runControl.stop);
}

TEST_P(SimClientTest, ALoadedFlightEndsTheRunAsANewFlight) {
    std::vector<std::string> kept; // the thread is joined before the test ends
    gf_simLinkHooks().nearestStandName = [](const Lalo&) { return std::string("B12"); };
    // The hooks capture kept by reference; this is sound only because the thread is joined before
    // the vector goes.
    gf_simLinkHooks().keepUserStand = [&](const std::string& stand) { kept.push_back(stand); };
    auto& s = connect();
    ASSERT_TRUE(gf_requestUserOnGround());
    gf_requestUserState();
    ASSERT_TRUE(eventually([] { return gf_userState().latitude != 0.0; }));
    s.advance(std::chrono::seconds(1));
    ASSERT_TRUE(eventually([] { return userOnGroundKnown.load(); }));
    gf_requestUserState(); // the worker's copy: standing still

    // A loaded flight ends the run as a new flight, with a restart delay of 45, and logs one line.
    s.flightLoaded();
    ASSERT_TRUE(eventually([] { return runControl.stop.load(); }));
    EXPECT_EQ(runControl.stopReason(), StopReason::NewFlight);
    EXPECT_EQ(runControl.restartDelay, 45);
    EXPECT_EQ(logCount("SimConnect: flight loaded event"), 1u);
    gf_joinSimClient();
    // Once on the flight load, once when the thread leaves.
    EXPECT_EQ(kept, (std::vector<std::string>{"B12", "B12"}));
}

} // namespace
} // namespace simtest
