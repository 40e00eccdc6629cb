// The client API against the in-process simulator stand-in.
#include "platform/simconnect/simconnect.h"
#include "platform/testing/simconnect_testing.h"
#include "platform/testing/wire_server.h"
#include "tests/tools/simstub/client_harness.h"
#include "tools/simstub/simstub.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace skyloom::testing;
using skyloom::simstub::Options;
using skyloom::simstub::SimStub;

namespace {

// Every SimStub in this file starts from these options, so a test sees a frame only after it calls
// sendFrame.
Options quietOptions() {
    Options o;
    o.fps = 0; // frames only when a test sends them
    return o;
}

// A TCP socket bound to a port of the loopback address that the system chose; `address` is
// "127.0.0.1:port".
int boundLoopbackSocket(std::string& address) {
    // Binding with port 0 lets the system choose a free port, and getsockname then reads which one
    // it chose. The socket is neither listening nor connected; each caller decides whether to
    // listen on it or close it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port comes back in network byte order and must be converted before it is formatted.
    address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    return fd;
}

} // namespace

// Each simulator version the stub can play answers the open with its own application name. The
// first call the stub logs is the open with the client's name.
TEST(SimConnectOpen, AnswersWithTheSimulatorNameOfTheChosenVersion) {
    for (const auto& [version, name] : {std::pair{2020, "KittyHawk"}, std::pair{2024, "SunRise"}}) {
        Options o = quietOptions();
        o.simVersion = version;
        SimStub stub(o);
        stub.start();
        TestClient client;
        ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
        ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_OPEN));
        // waitFor has returned true, so at least one open message is stored before [0] is read.
        const auto& open = client.all(SIMCONNECT_RECV_ID_OPEN)[0]->as<SIMCONNECT_RECV_OPEN>();
        EXPECT_STREQ(open.applicationName, name);
        EXPECT_GT(open.applicationVersionMajor, 0u);
        EXPECT_EQ(stub.calls().front(), "Open Skyloom");
    }
}

TEST(SimConnectOpen, TakesTheAddressFromTheEnvironmentWhenNoneIsGiven) {
    SimStub stub(quietOptions());
    stub.start();
    // With no address in the call, the open has to find the stub through this variable.
    ASSERT_EQ(setenv(kSimConnectAddressEnv, stub.address().c_str(), 1), 0);
    TestClient client; // the library's own call, with none of its notifications
    // Nothing in these arguments names an address, so a successful open shows it came from the
    // environment.
    EXPECT_EQ(SimConnect_Open(&client.h, "Skyloom", nullptr, 0, nullptr, 0), SIMCONNECT_OK);
    EXPECT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_OPEN));
    // Cleared so that later tests opening without an address do not find this stub's.
    unsetenv(kSimConnectAddressEnv);
}

// The host part of the address is resolved by name, so localhost reaches the stub on its port.
TEST(SimConnectOpen, AcceptsAHostName) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    EXPECT_EQ(client.open("localhost:" + std::to_string(stub.port())), SIMCONNECT_OK);
    EXPECT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_OPEN));
}

TEST(SimConnectOpen, FailsWhileNoSimulatorListens) {
    // A port that was free a moment ago: bind, learn it, close.
    std::string address;
    // After the close nobody listens on that port, so the connect below is refused.
    const int fd = boundLoopbackSocket(address);
    ASSERT_GE(fd, 0);
    close(fd);
    // The handle starts non-null so the check below shows that a failed open writes nullptr into
    // it rather than leaving it untouched.
    HSIMCONNECT h = reinterpret_cast<HSIMCONNECT>(1);
    EXPECT_LT(SimConnect_OpenStandIn(&h, "Skyloom", address.c_str()), 0);
    EXPECT_EQ(h, nullptr);
    // A null handle pointer fails as well, since there is nowhere to put the handle.
    EXPECT_LT(SimConnect_OpenStandIn(nullptr, "Skyloom", address.c_str()), 0);
}

// The stub logs each call it receives as one line of text. The calls registerEverything makes must
// show up in exactly the order they were made.
TEST(SimConnectSetup, CallsArriveInTheOrderTheyWereMade) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    // The count is one open, five system-event subscriptions, one line per data definition, client
    // event and group entry, and the closing priority call. For example, 3 definitions, 4 events
    // and 4 group entries give 1 + 5 + 3 + 4 + 4 + 1 = 18.
    const std::size_t expected =
        1 + 5 + dataDefinitions().size() + clientEvents().size() + groupOrder().size() + 1;
    // Calls arrive on the stub's own thread, so the test waits until enough are logged and then
    // reads the list once.
    ASSERT_TRUE(stub.waitUntil([&] { return stub.calls().size() >= expected; }));
    const auto calls = stub.calls();
    ASSERT_EQ(calls.size(), expected);
    // Subscriptions are logged with their event ids, in call order rather than id order: Frame
    // (204) comes after FlightLoaded (205).
    std::vector<std::string> want{"Open Skyloom",
                                  "SubscribeToSystemEvent 201 Sim",
                                  "SubscribeToSystemEvent 202 ObjectAdded",
                                  "SubscribeToSystemEvent 203 ObjectRemoved",
                                  "SubscribeToSystemEvent 205 FlightLoaded",
                                  "SubscribeToSystemEvent 204 Frame"};
    for (const auto& d : dataDefinitions())
        want.push_back(fmt::format("AddToDataDefinition {} {} {} {}", d.defineId, d.name,
                                   d.units ? d.units : "", d.type));
    for (const auto& e : clientEvents())
        want.push_back(fmt::format("MapClientEventToSimEvent {} {}", e.id, e.name));
    for (auto id : groupOrder())
        want.push_back(fmt::format("AddClientEventToNotificationGroup 301 {} 1", id));
    want.push_back("SetNotificationGroupPriority 301 1");
    EXPECT_EQ(calls, want);
    // Nothing in the set-up was refused, and the simulation reports itself running.
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT));
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EXCEPTION), 0u);
    const auto& sim = client.all(SIMCONNECT_RECV_ID_EVENT)[0]->as<SIMCONNECT_RECV_EVENT>();
    // The first event is the Sim system event, and its data of 1 reports the simulation running.
    EXPECT_EQ(sim.eventId, kEvSim);
    EXPECT_EQ(sim.data, 1u);
}

// The counter that ids come from belongs to the connection. Each thread reads back only the id of
// its own last send.
TEST(SimConnectPackets, IdsRisePerConnectionAndAreAnsweredPerThread) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    const std::uint32_t afterOpen = client.lastPacket();
    // The open itself takes packet id 1, so the first call after it gets 2.
    EXPECT_EQ(afterOpen, 1u);
    ASSERT_EQ(SimConnect_MapClientEventToSimEvent(client.h, 219, "GEAR_SET"), 0);
    EXPECT_EQ(client.lastPacket(), 2u);

    std::uint32_t otherThreadBefore = 99, otherThreadAfter = 0;
    std::thread other([&] {
        // A thread that has sent nothing yet reads 0, not the id of another thread's send.
        SimConnect_GetLastSentPacketID(client.h, &otherThreadBefore);
        SimConnect_MapClientEventToSimEvent(client.h, 220, "ENGINE_AUTO_START");
        SimConnect_GetLastSentPacketID(client.h, &otherThreadAfter);
    });
    other.join();
    EXPECT_EQ(otherThreadBefore, 0u); // this thread had sent nothing yet
    // The other thread's send takes the next value of the shared counter, 3, right after this
    // thread's 2.
    EXPECT_EQ(otherThreadAfter, 3u);
    EXPECT_EQ(client.lastPacket(), 2u); // unchanged by the other thread's send
}

// Four threads send 500 calls each on one handle while the main thread dispatches. Every call must
// get an id no other call got, and the stub must receive all 2000.
TEST(SimConnectPackets, ConcurrentSendersGetDistinctIdsAndNothingIsLost) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    constexpr int kThreads = 4, kEach = 500;
    // Each thread writes only its own list, so the lists need no lock. They are read only after
    // the joins.
    std::vector<std::vector<std::uint32_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                SimConnect_MapClientEventToSimEvent(client.h, 1000 + t, "GEAR_SET");
                std::uint32_t id = 0;
                SimConnect_GetLastSentPacketID(client.h, &id);
                ids[t].push_back(id);
            }
        });
    }
    // The dispatching thread keeps batching its own sends meanwhile.
    for (int i = 0; i < 50; ++i)
        client.dispatch();
    for (auto& t : threads)
        t.join();
    std::set<std::uint32_t> unique;
    for (const auto& list : ids) {
        // Within one thread the ids only rise, since each send takes a later value of the shared
        // counter.
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        unique.insert(list.begin(), list.end());
    }
    // A duplicate id would shrink the set below 4 × 500 = 2000.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_TRUE(
        stub.waitUntil([&] { return stub.callCount("MapClientEventToSimEvent") == kThreads * kEach; }));
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EXCEPTION), 0u);
}

// A handler sends from inside the dispatch. Those sends must all have returned 0 and must reach
// the stub once the dispatch returns.
TEST(SimConnectDispatch, SendsMadeInsideTheDispatchGoOutWhenItReturns) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    int sentInside = 0;
    // Only the frame event sends, 100 client events per frame, with the event's data alternating
    // between 0 and 1.
    client.onMessage = [&](const SIMCONNECT_RECV& m) {
        if (m.id != SIMCONNECT_RECV_ID_EVENT_FRAME) return;
        for (int i = 0; i < 100; ++i)
            if (SimConnect_TransmitClientEvent(client.h, SIMCONNECT_OBJECT_ID_USER, 207, i % 2, kGrpAiControl,
                                               0) == 0)
                ++sentInside;
    };
    // Frames are off in these options, so this is the only frame and the handler sends exactly 100
    // times.
    stub.sendFrame();
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME));
    EXPECT_EQ(sentInside, 100);
    // sentInside counts calls that returned 0. Waiting on the stub shows that all of them were
    // also delivered.
    EXPECT_TRUE(stub.waitUntil([&] { return stub.callCount("TransmitClientEvent") == 100; }));
}

// One batch of 5000 position blocks must arrive complete and in the order the blocks were set.
TEST(SimConnectDispatch, ALargeBatchArrivesWholeAndInOrder) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    constexpr int kBlocks = 5000; // far more than one write takes
    ASSERT_EQ(SimConnect_BeginBatch(client.h), SIMCONNECT_OK);
    for (int i = 0; i < kBlocks; ++i) {
        // Each block carries its own altitude, 1000 + i, so the altitude the stub ends with names
        // the block it applied last: 1000 + 4999 = 5999.
        AiPositionBlock p{10.0 + i * 1e-4, 20.0, 0, 0, 0, 1000.0 + i, 0, 0};
        ASSERT_EQ(SimConnect_SetDataOnSimObject(client.h, kDefAiPosition, SIMCONNECT_OBJECT_ID_USER, 0, 0,
                                                sizeof p, &p),
                  SIMCONNECT_OK);
    }
    ASSERT_EQ(SimConnect_EndBatch(client.h), SIMCONNECT_OK);
    EXPECT_EQ(SimConnect_EndBatch(client.h), SIMCONNECT_E_INVALIDARG); // no batch open any more
    ASSERT_TRUE(stub.waitUntil([&] { return stub.callCount("SetDataOnSimObject") == kBlocks; }));
    EXPECT_DOUBLE_EQ(stub.user().altitudeFt, 1000.0 + kBlocks - 1); // the last block was applied last
    // The dispatch takes in what the stub sent back, so a refused block would show up in the
    // exception count below.
    client.dispatch();
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EXCEPTION), 0u);
}

// A peer that has stopped reading holds up only the thread whose batch waits for it: another thread's
// call is taken at once, and once the peer reads again everything arrives, in the order it was made.
TEST(SimConnectSend, ACallWhileAnotherThreadWaitsForASlowPeerReturnsAtOnceAndArrivesInOrder) {
    // Here the test plays the peer itself, with no stub. It listens on a loopback port and accepts
    // the library's connection, so it can hold off reading as long as it wants.
    std::string address;
    const int listener = boundLoopbackSocket(address);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    HSIMCONNECT h = nullptr;
    ASSERT_EQ(SimConnect_OpenStandIn(&h, "Skyloom", address.c_str()), SIMCONNECT_OK);
    // The open has already returned, so its connection is waiting in the backlog of 1 and this
    // accept takes it.
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    // Far more than the socket buffers of both sides hold, so that the batch's end waits for the peer.
    constexpr int kBlocks = 48;
    // Each block is 1 MiB of filler, so the batch is 48 MiB. The peer reads none of it until the
    // main thread has made its own call.
    std::string block(1024 * 1024, 'p');
    std::atomic<bool> batchEnding{false};
    std::atomic<bool> batchEnded{false};
    HRESULT batchResult = SIMCONNECT_E_FAIL;
    std::thread batching([&] {
        SimConnect_BeginBatch(h);
        for (int i = 0; i < kBlocks; ++i)
            SimConnect_SetDataOnSimObject(h, kDefAiPosition, 100 + i, 0, 0, block.size(), block.data());
        // Set just before EndBatch, so the main thread knows every block of the batch has been
        // queued.
        batchEnding = true;
        batchResult = SimConnect_EndBatch(h);
        batchEnded = true;
    });
    while (!batchEnding)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the batch's write is under way

    // Sent while the other thread is still blocked in EndBatch. It must return OK without waiting
    // for that write.
    EXPECT_EQ(SimConnect_TransmitClientEvent(h, 7, 207, 1, kGrpAiControl, 0), SIMCONNECT_OK);
    EXPECT_FALSE(batchEnded) << "the call waited for the other thread's write";

    // The peer reads again: every frame arrives whole, in the order of the calls.
    std::string in;
    std::vector<std::uint32_t> kinds;
    std::vector<std::uint32_t> packetIds;
    std::vector<char> chunk(1 << 20);
    std::size_t pos = 0;
    // The frames to collect are the open, the 48 blocks and the client event: kBlocks + 2 in all.
    while (kinds.size() < kBlocks + 2) {
        const ssize_t n = recv(peer, chunk.data(), chunk.size(), 0);
        ASSERT_GT(n, 0);
        in.append(chunk.data(), static_cast<std::size_t>(n));
        // Frames are cut from the byte stream by their heads, and pos marks the first byte not yet
        // taken. A frame is taken only once its whole body has arrived; otherwise the outer loop
        // reads more.
        while (in.size() - pos >= skyloom::simwire::kHeadSize) {
            const auto head = skyloom::simwire::readHead(in.data() + pos);
            // Only part of the body is here, so it is left for the next recv.
            if (in.size() - pos - skyloom::simwire::kHeadSize < head.bodyLength) break;
            kinds.push_back(head.kind);
            packetIds.push_back(head.packetId);
            pos += skyloom::simwire::kHeadSize + head.bodyLength;
        }
    }
    // The peer has now read everything, so EndBatch can finish and the batching thread can be
    // joined.
    batching.join();
    EXPECT_EQ(batchResult, SIMCONNECT_OK);
    using skyloom::simwire::Call;
    EXPECT_EQ(kinds.front(), static_cast<std::uint32_t>(Call::Open));
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), static_cast<std::uint32_t>(Call::SetDataOnSimObject)),
              kBlocks);
    // The event, made while the batch was still being written, arrives after every block rather
    // than inside the batch.
    EXPECT_EQ(kinds.back(), static_cast<std::uint32_t>(Call::TransmitClientEvent));
    // Packet ids rise in arrival order, so the event's id is later than every block's.
    EXPECT_TRUE(std::is_sorted(packetIds.begin(), packetIds.end()));
    SimConnect_Close(h);
    close(peer);
    close(listener);
}

// A handler's exception leaves the dispatch, and the frames still waiting must come on later
// dispatches with none lost.
TEST(SimConnectDispatch, AnExceptionFromTheHandlerLeavesAndTheRestIsDeliveredNextTime) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT)); // "Sim" 1
    for (int i = 0; i < 3; ++i)
        stub.sendFrame();
    bool thrown = false;
    client.onMessage = [&](const SIMCONNECT_RECV& m) {
        // Throws only for the first frame, so later dispatches deliver the rest normally.
        if (m.id == SIMCONNECT_RECV_ID_EVENT_FRAME && !thrown) {
            thrown = true;
            throw std::runtime_error("handler failed");
        }
    };
    // Pump until the first frame throws out of the dispatch.
    bool caught = false;
    // Up to 20000 tries with 200 µs sleeps between them gives the frames about four seconds to
    // arrive.
    for (int i = 0; i < 20000 && !caught; ++i) {
        try {
            client.dispatch();
        } catch (const std::runtime_error&) {
            caught = true;
        }
        if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(caught);
    // All three frames must be counted in the end, so the frame whose handler threw is not lost
    // either.
    EXPECT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME, 3));
}

// When the stub drops the connection, the client gets one quit after everything already received.
// After that, every call reports the connection as gone.
TEST(SimConnectDispatch, ALostConnectionEndsLikeAClosedSimulator) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT));
    stub.sendFrame();
    // The frame is sent before the drop, so it must be delivered before the quit.
    stub.dropConnections();
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_QUIT));
    // The frame sent before the drop still came first, the quit exactly once and last.
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_EVENT_FRAME), 1u);
    EXPECT_EQ(client.messages.back().id, SIMCONNECT_RECV_ID_QUIT);
    // After the quit, a dispatch reports not-connected instead of delivering a second quit.
    EXPECT_EQ(client.dispatch(), SIMCONNECT_E_NOT_CONNECTED);
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_QUIT), 1u);
    SIMCONNECT_DATA_INITPOSITION pos{};
    // A call on the lost connection fails with a negative result.
    EXPECT_LT(SimConnect_AICreateNonATCAircraft(client.h, "A", "B", pos, kReqAiCreate), 0);
    // Closing a dead connection still succeeds, and h is cleared afterwards since the handle is
    // closed.
    EXPECT_EQ(SimConnect_Close(client.h), SIMCONNECT_OK);
    client.h = nullptr;
}

// GetNextDispatch takes one message per call and says when none waits; in the harsh modes CallDispatch
// delivers one message per call and every message is longer than its structure, its size saying so.
TEST(SimConnectDispatch, OneMessagePerCallLongerMessagesAndTheNextDispatch) {
    // The modes take effect when the connection opens, so the variable is set only around the open
    // and cleared right after it.
    ASSERT_EQ(setenv(kSimConnectStandInModesEnv, "one-message, long-messages", 1), 0);
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    unsetenv(kSimConnectStandInModesEnv);
    registerEverything(client.h, stub);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT)); // "Sim" running
    for (int i = 0; i < 3; ++i)
        stub.sendFrame();
    // mostPerCall records the most messages a single pump added, which the one-message mode must
    // hold to 1.
    std::size_t mostPerCall = 0;
    std::size_t seen = client.messages.size();
    // The predicate runs between pumps, so the growth of messages since its last run is what one
    // dispatch delivered.
    ASSERT_TRUE(client.pumpUntil([&] {
        mostPerCall = std::max(mostPerCall, client.messages.size() - seen);
        seen = client.messages.size();
        return client.count(SIMCONNECT_RECV_ID_EVENT_FRAME) >= 1;
    }));
    EXPECT_EQ(mostPerCall, 1u) << "one message per call";
    // In the long-messages mode each message is 16 bytes longer than its structure, and its size
    // field counts those bytes.
    EXPECT_EQ(client.messages.back().as<SIMCONNECT_RECV>().size, sizeof(SIMCONNECT_RECV_EVENT_FRAME) + 16);

    std::vector<std::uint32_t> sizes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // GetNextDispatch is polled until two more frames are taken, for at most ten seconds.
    while (sizes.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        SIMCONNECT_RECV* message = nullptr;
        std::uint32_t size = 0;
        const HRESULT result = SimConnect_GetNextDispatch(client.h, &message, &size);
        // E_FAIL means nothing waits, so the loop waits up to 100 ms for more before the next try.
        if (result == SIMCONNECT_E_FAIL) {
            SimConnect_WaitForMessage(client.h, 100);
            continue;
        }
        ASSERT_EQ(result, SIMCONNECT_OK);
        ASSERT_EQ(message->id, SIMCONNECT_RECV_ID_EVENT_FRAME);
        // The size returned equals the size in the message itself, extra bytes included.
        EXPECT_EQ(message->size, size);
        sizes.push_back(size);
    }
    // The pump stopped at the first of the three frames, so the other two come here.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>(2, sizeof(SIMCONNECT_RECV_EVENT_FRAME) + 16)));
    SIMCONNECT_RECV* message = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(SimConnect_GetNextDispatch(client.h, &message, &size), SIMCONNECT_E_FAIL) << "none left";

    // A lost connection: one quit, then the connection is gone.
    stub.dropConnections();
    HRESULT result = SIMCONNECT_E_FAIL;
    // After the drop, polling yields E_FAIL until the loss is seen, then one quit, then
    // not-connected.
    while (result == SIMCONNECT_E_FAIL) {
        SimConnect_WaitForMessage(client.h, 100);
        result = SimConnect_GetNextDispatch(client.h, &message, &size);
    }
    ASSERT_EQ(result, SIMCONNECT_OK);
    EXPECT_EQ(message->id, SIMCONNECT_RECV_ID_QUIT);
    EXPECT_EQ(SimConnect_GetNextDispatch(client.h, &message, &size), SIMCONNECT_E_NOT_CONNECTED);
}

// The one-message mode acts on GetNextDispatch too: with four messages received in one piece, the plain
// transport hands them on four calls in a row; in the mode every message is followed by a call that finds
// nothing (while a wait says at once that something is there), and none is lost or reordered.
TEST(SimConnectDispatch, TheOneMessageModeHoldsGetNextDispatchToOneMessageAtATime) {
    // Runs once plain and once in the modes, each time on a fresh connection to a peer the test
    // plays itself.
    for (const bool oneMessage : {false, true}) {
        SCOPED_TRACE(oneMessage ? "one-message" : "plain");
        std::string address;
        const int listener = boundLoopbackSocket(address);
        ASSERT_GE(listener, 0);
        ASSERT_EQ(listen(listener, 1), 0);
        // As above, the modes are set only around the open.
        if (oneMessage) ASSERT_EQ(setenv(kSimConnectStandInModesEnv, "one-message,long-messages", 1), 0);
        HSIMCONNECT h = nullptr;
        ASSERT_EQ(SimConnect_OpenStandIn(&h, "Skyloom", address.c_str()), SIMCONNECT_OK);
        unsetenv(kSimConnectStandInModesEnv);
        const int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);

        // Four frames, numbered by their rate, written in one piece.
        std::string bytes;
        for (int i = 1; i <= 4; ++i) {
            SIMCONNECT_RECV_EVENT_FRAME frame{};
            frame.id = SIMCONNECT_RECV_ID_EVENT_FRAME;
            frame.frameRate = static_cast<float>(i);
            // encodeMessage appends each frame with its head and version 4, so the four frames end
            // up back to back in one buffer.
            skyloom::simwire::encodeMessage(bytes, frame, 4);
        }
        // All four go out in one send, so the library may receive them in a single read.
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        // Waits until the library has something to deliver, retrying any wait that times out.
        while (SimConnect_WaitForMessage(h, 1000) != SIMCONNECT_OK) {
        }

        std::string pattern; // one letter per call: M a message, - nothing
        std::vector<float> rates;
        // The pattern is capped at 100 letters so that a stuck transport ends the loop instead of
        // spinning.
        while (rates.size() < 4 && pattern.size() < 100) {
            SIMCONNECT_RECV* message = nullptr;
            std::uint32_t size = 0;
            const HRESULT result = SimConnect_GetNextDispatch(h, &message, &size);
            if (result == SIMCONNECT_E_FAIL) {
                pattern += '-';
                // A message is already held at this point, so the wait must end at once; the 60 s
                // limit is never meant to be reached.
                EXPECT_EQ(SimConnect_WaitForMessage(h, 60000), SIMCONNECT_OK);
                continue;
            }
            ASSERT_EQ(result, SIMCONNECT_OK);
            ASSERT_EQ(message->id, SIMCONNECT_RECV_ID_EVENT_FRAME);
            // Only the mode adds the 16 extra bytes.
            EXPECT_EQ(size, sizeof(SIMCONNECT_RECV_EVENT_FRAME) + (oneMessage ? 16 : 0));
            pattern += 'M';
            // frameRate numbers each frame, so the order of the rates is the order of delivery.
            rates.push_back(static_cast<const SIMCONNECT_RECV_EVENT_FRAME*>(message)->frameRate);
        }
        // Four messages take seven calls in the mode, M-M-M-M, and four calls without it.
        EXPECT_EQ(pattern, oneMessage ? "M-M-M-M" : "MMMM");
        EXPECT_EQ(rates, (std::vector<float>{1, 2, 3, 4}));
        SimConnect_Close(h);
        close(peer);
        close(listener);
    }
}

// A quit the simulator sends itself is delivered once, and further dispatches add nothing.
TEST(SimConnectDispatch, AQuitMessageFromTheSimulatorIsDeliveredOnce) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_OPEN));
    stub.quit();
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_QUIT));
    for (int i = 0; i < 5; ++i)
        client.dispatch();
    EXPECT_EQ(client.count(SIMCONNECT_RECV_ID_QUIT), 1u);
}

// The wait between dispatch rounds ends as soon as the dispatch has something to deliver: a message on
// the connection, one a handler's exception left behind, the end of the connection. The long limits
// are never reached when it works; a wait that missed what came would run into them and say so.
TEST(SimConnectWait, EndsWhenTheDispatchHasSomethingToDeliver) {
    // Sixty seconds is a limit a working wait never reaches.
    constexpr std::uint32_t never = 60'000;
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT)); // "Sim" 1
    // Quiet: the wait runs out (what the set-up still brings is dispatched first).
    bool quiet = false;
    // The set-up still sends answers after the Sim event, so each wait that ends early is followed
    // by a dispatch. This repeats up to 50 times, until a 100 ms wait times out with S_FALSE.
    for (int i = 0; i < 50 && !quiet; ++i) {
        quiet = SimConnect_WaitForMessage(client.h, 100) == SIMCONNECT_S_FALSE;
        if (!quiet) client.dispatch();
    }
    ASSERT_TRUE(quiet);

    stub.sendFrame();
    // The frame is on the socket, so the wait ends with OK before any dispatch takes the frame.
    EXPECT_EQ(SimConnect_WaitForMessage(client.h, never), SIMCONNECT_OK);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME));

    // Two frames, the first one's handler throws: the second waits in the connection's buffer or on
    // the socket, and either way the wait ends at once.
    stub.sendFrame();
    stub.sendFrame();
    client.onMessage = [](const SIMCONNECT_RECV& m) {
        // Every frame's handler throws, so the first frame taken ends the dispatch and the second
        // is left waiting.
        if (m.id == SIMCONNECT_RECV_ID_EVENT_FRAME) throw std::runtime_error("handler failed");
    };
    bool caught = false;
    for (int i = 0; i < 50 && !caught; ++i) {
        SimConnect_WaitForMessage(client.h, 100);
        try {
            client.dispatch();
        } catch (const std::runtime_error&) {
            caught = true;
        }
    }
    ASSERT_TRUE(caught);
    // With the handler cleared, the next dispatch delivers the frame that was left behind
    // normally.
    client.onMessage = nullptr;
    // The frame left behind must end this wait at once, even when it already sits in the
    // connection's buffer with nothing new on the socket.
    EXPECT_EQ(SimConnect_WaitForMessage(client.h, never), SIMCONNECT_OK);
    // waitFor counts every frame so far: the earlier one, the one whose handler threw and the one
    // left behind make 3.
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_EVENT_FRAME, 3));

    stub.dropConnections();
    // The end of the connection also ends the wait.
    EXPECT_EQ(SimConnect_WaitForMessage(client.h, never), SIMCONNECT_OK);
    ASSERT_TRUE(client.waitFor(SIMCONNECT_RECV_ID_QUIT));
    EXPECT_EQ(SimConnect_WaitForMessage(client.h, never), SIMCONNECT_OK); // nothing more to wait for
}

// The injection refuses the next 2 calls of the named function only. Other calls pass, and the
// third call of that function succeeds.
TEST(SimConnectFaults, AnInjectedFailureRefusesTheNamedCallOnly) {
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    registerEverything(client.h, stub);
    ASSERT_EQ(SimConnect_InjectFailure(client.h, "SimConnect_AIRemoveObject", 2), 0);
    const std::uint32_t before = client.lastPacket();
    EXPECT_EQ(SimConnect_AIRemoveObject(client.h, 5, kReqAiRemove), SIMCONNECT_E_INJECTED);
    // A different call in between is not refused and does not use up the count.
    EXPECT_EQ(SimConnect_AIReleaseControl(client.h, 5, kReqAiReleaseControl), SIMCONNECT_OK);
    EXPECT_EQ(SimConnect_AIRemoveObject(client.h, 5, kReqAiRemove), SIMCONNECT_E_INJECTED);
    EXPECT_EQ(SimConnect_AIRemoveObject(client.h, 5, kReqAiRemove), SIMCONNECT_OK);
    // Only the release and the last remove were sent, so the id rose by exactly 2.
    EXPECT_EQ(client.lastPacket(), before + 2); // refused calls use no packet id
}

// Null handles are refused with E_INVALIDARG before any connection exists. Null or oversized
// arguments on a live connection are refused without sending anything.
TEST(SimConnectArguments, NullHandlesAndTextsAreRefused) {
    SIMCONNECT_DATA_INITPOSITION pos{};
    std::uint32_t id = 0;
    EXPECT_EQ(SimConnect_CallDispatch(nullptr, nullptr, nullptr), SIMCONNECT_E_INVALIDARG);
    EXPECT_EQ(SimConnect_Close(nullptr), SIMCONNECT_E_INVALIDARG);
    EXPECT_EQ(SimConnect_GetLastSentPacketID(nullptr, &id), SIMCONNECT_E_INVALIDARG);
    EXPECT_EQ(SimConnect_WaitForMessage(nullptr, 0), SIMCONNECT_E_INVALIDARG);
    EXPECT_EQ(SimConnect_AICreateNonATCAircraft(nullptr, "t", "c", pos, 1), SIMCONNECT_E_INVALIDARG);
    SimStub stub(quietOptions());
    stub.start();
    TestClient client;
    ASSERT_EQ(client.open(stub.address()), SIMCONNECT_OK);
    EXPECT_EQ(SimConnect_AICreateNonATCAircraft(client.h, nullptr, "c", pos, 1), SIMCONNECT_E_INVALIDARG);
    // A null data pointer with a nonzero size, 64 here, is refused.
    EXPECT_EQ(SimConnect_SetDataOnSimObject(client.h, 402, 3, 0, 0, 64, nullptr), SIMCONNECT_E_INVALIDARG);
    // A text far too long is refused here, and the connection goes on.
    const std::string huge(5 * 1024 * 1024, 'A');
    EXPECT_EQ(SimConnect_AICreateNonATCAircraft(client.h, huge.c_str(), "c", pos, 1),
              SIMCONNECT_E_INVALIDARG);
    EXPECT_EQ(SimConnect_MapClientEventToSimEvent(client.h, 219, "GEAR_SET"), SIMCONNECT_OK);
    EXPECT_TRUE(stub.waitUntil([&] { return stub.callCount("MapClientEventToSimEvent") == 1; }));
    // None of the refused create calls reached the stub.
    EXPECT_EQ(stub.callCount("AICreateNonATCAircraft"), 0u);
}

// ---- encoding ---------------------------------------------------------------------------------------------

// Every message the simulator sends arrives with the library's layout: the documented size, the server's
// version, and each field where the library puts it.
TEST(SimWire, MessagesSurviveTheRoundTripInTheLibrarysLayout) {
    using namespace skyloom::simwire;
    // Any version works here, as long as every decoded message carries it back.
    constexpr std::uint32_t kVersion = 7;
    std::string bytes;
    SIMCONNECT_RECV_EXCEPTION ex{};
    ex.id = SIMCONNECT_RECV_ID_EXCEPTION;
    ex.exception = SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED;
    ex.sendId = 77;
    ex.index = 1;
    encodeMessage(bytes, ex, kVersion);
    SIMCONNECT_RECV_OPEN open{};
    open.id = SIMCONNECT_RECV_ID_OPEN;
    std::snprintf(open.applicationName, sizeof open.applicationName, "%s", "SunRise");
    open.applicationBuildMinor = 4;
    open.simConnectVersionMajor = 12;
    open.reserved2 = 9;
    encodeMessage(bytes, open, kVersion);
    SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE added{};
    added.id = SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE;
    added.eventId = 202;
    added.data = 4242; // the object's id
    added.objectType = SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    encodeMessage(bytes, added, kVersion);
    SIMCONNECT_RECV_EVENT_FILENAME file{};
    file.id = SIMCONNECT_RECV_ID_EVENT_FILENAME;
    file.eventId = 205;
    std::snprintf(file.fileName, sizeof file.fileName, "%s", "C:/flights/a.FLT");
    file.flags = 3;
    encodeMessage(bytes, file, kVersion);
    SIMCONNECT_RECV_EVENT_FRAME frame{};
    frame.id = SIMCONNECT_RECV_ID_EVENT_FRAME;
    frame.frameRate = 29.5f;
    frame.simSpeed = 2.0f;
    encodeMessage(bytes, frame, kVersion);
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID assigned{};
    assigned.id = SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID;
    assigned.requestId = 104;
    assigned.objectId = 4242;
    encodeMessage(bytes, assigned, kVersion);
    SIMCONNECT_RECV_QUIT quit{};
    quit.id = SIMCONNECT_RECV_ID_QUIT;
    encodeMessage(bytes, quit, kVersion);
    // The data message is a header followed by a block, so it is built in word storage:
    // kDataOffset + 16 bytes for two doubles, rounded up by (n + 7) / 8. With the block at offset
    // 40, that is 56 bytes, or 7 words.
    std::vector<std::uint64_t> storage((SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + 16 + 7) / 8);
    auto* data = reinterpret_cast<SIMCONNECT_RECV_SIMOBJECT_DATA*>(storage.data());
    // The size counts the header and the two doubles of the block.
    data->size = SIMCONNECT_RECV_SIMOBJECT_DATA::kDataOffset + 16;
    data->id = SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE;
    data->requestId = 101;
    data->objectId = 9;
    data->entryNumber = 2;
    data->outOf = 3;
    data->defineCount = 2;
    const double values[2] = {1.5, -2.25};
    std::memcpy(data->data(), values, 16);
    encodeMessage(bytes, *data, kVersion);

    struct Expected {
        std::uint32_t id;
        std::size_t size;
    };
    // Each expected size is the library's size for that structure; the data message's size is its
    // 40-byte header plus the 16-byte block.
    const std::vector<Expected> expected{{SIMCONNECT_RECV_ID_EXCEPTION, 24},
                                         {SIMCONNECT_RECV_ID_OPEN, 308},
                                         {SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE, 28},
                                         {SIMCONNECT_RECV_ID_EVENT_FILENAME, 288},
                                         {SIMCONNECT_RECV_ID_EVENT_FRAME, 32},
                                         {SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID, 20},
                                         {SIMCONNECT_RECV_ID_QUIT, 12},
                                         {SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, 40 + 16}};
    // Decoded messages are built in this buffer, whose 64-bit elements give them 8-byte alignment.
    std::vector<std::uint64_t> out;
    std::size_t pos = 0;
    for (const Expected& e : expected) {
        ASSERT_LT(pos, bytes.size());
        const auto head = readHead(bytes.data() + pos);
        // Each message is checked within its own iteration, before out is used again by the next
        // decode.
        const SIMCONNECT_RECV* m = decodeMessage(head, bytes.data() + pos + kHeadSize, out);
        // pos moves past the head and the body, so after the eight messages it must sit exactly at
        // the end of the bytes.
        pos += kHeadSize + head.bodyLength;
        ASSERT_EQ(m->id, e.id);
        EXPECT_EQ(m->size, e.size) << "message " << e.id;
        EXPECT_EQ(m->version, kVersion) << "message " << e.id;
        // The fields read at the library's offsets from the start of the message.
        const auto* raw = reinterpret_cast<const unsigned char*>(m);
        // Reads a 32-bit field at any byte offset; memcpy needs no alignment.
        const auto at = [&](std::size_t offset) {
            std::uint32_t v = 0;
            std::memcpy(&v, raw + offset, 4);
            return v;
        };
        switch (m->id) {
        case SIMCONNECT_RECV_ID_EXCEPTION:
            // The exception code, send id and index follow the 12 bytes of size, version and id
            // that every message starts with.
            EXPECT_EQ(at(12), 22u);
            EXPECT_EQ(at(16), 77u);
            EXPECT_EQ(at(20), 1u);
            break;
        case SIMCONNECT_RECV_ID_OPEN:
            EXPECT_STREQ(reinterpret_cast<const char*>(raw + 12), "SunRise");
            EXPECT_EQ(at(280), 4u);  // application build minor
            EXPECT_EQ(at(284), 12u); // SimConnect version major
            EXPECT_EQ(at(304), 9u);  // second reserved word
            break;
        case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
            EXPECT_EQ(at(16), 202u);
            EXPECT_EQ(at(20), 4242u); // the object id rides in the event's data
            EXPECT_EQ(at(24), std::uint32_t{SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT});
            break;
        case SIMCONNECT_RECV_ID_EVENT_FILENAME:
            EXPECT_EQ(at(16), 205u);
            EXPECT_STREQ(reinterpret_cast<const char*>(raw + 24), "C:/flights/a.FLT");
            EXPECT_EQ(at(284), 3u);
            break;
        case SIMCONNECT_RECV_ID_EVENT_FRAME: {
            float rates[2];
            // The frame rate and then the sim speed, read as two floats from offset 24.
            std::memcpy(rates, raw + 24, sizeof rates);
            EXPECT_EQ(rates[0], 29.5f);
            EXPECT_EQ(rates[1], 2.0f);
            break;
        }
        case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
            EXPECT_EQ(at(12), 104u);
            EXPECT_EQ(at(16), 4242u);
            break;
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: {
            EXPECT_EQ(at(12), 101u);
            EXPECT_EQ(at(16), 9u);
            // Entry number and count of entries sit at 28 and 32; offsets 20 and 24 are not
            // checked here.
            EXPECT_EQ(at(28), 2u);
            EXPECT_EQ(at(32), 3u);
            EXPECT_EQ(at(36), 2u); // datums in the block
            double back[2];
            std::memcpy(back, raw + 40, 16); // the block starts at the documented offset
            EXPECT_EQ(back[0], 1.5);
            EXPECT_EQ(back[1], -2.25);
            break;
        }
        default:
            break;
        }
    }
    EXPECT_EQ(pos, bytes.size());
}

// Each malformed input is refused with WireError.
TEST(SimWire, MalformedFramesAreRejected) {
    using namespace skyloom::simwire;
    std::vector<std::uint64_t> out;
    // A body shorter than its fields, a data block longer than the body, and a head claiming too much.
    const char shortBody[4] = {1, 0, 0, 0};
    // Four bytes are fewer than an exception's fields need.
    EXPECT_THROW(decodeMessage(SIMCONNECT_RECV_ID_EXCEPTION, shortBody, sizeof shortBody, out), WireError);
    std::string body;
    Writer w(body);
    // Six zero words fill the fields that come before the data block's length.
    for (int i = 0; i < 6; ++i)
        w.u32(0);
    w.u32(1000); // block length without the bytes
    EXPECT_THROW(decodeMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, body.data(), body.size(), out), WireError);
    const char hugeHead[12] = {'\xff', '\xff', '\xff', '\x7f', 2, 0, 0, 0, 0, 0, 0, 0};
    // readHead refuses the head on its own, before any body is read.
    EXPECT_THROW(readHead(hugeHead), WireError);
}
