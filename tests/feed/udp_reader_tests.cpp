#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/strings.h"
#include "feed_test_support.h"
#include "platform/os/process.h"
#include "platform/testing/child_process.h"
#include "platform/testing/process.h"
#include "platform/testing/socket.h"
#include "tests/support/child_start.h"
#include "tests/support/environment.h"

namespace {

using namespace std::chrono_literals;

class RecordingReader : public UdpReader {
public:
    RecordingReader() : UdpReader("Test Reader") {}
    void onDatagram() override {
        std::lock_guard lock(mutex_);
        handed_.emplace_back(data_);
    }
    void onStopped() override { stopped.store(true); }
    std::vector<std::string> handed() {
        std::lock_guard lock(mutex_);
        return handed_;
    }
    std::atomic<bool> stopped{false};

private:
    std::mutex mutex_;
    std::vector<std::string> handed_;
};

// Runs a reader's receive loop on its own thread on an ephemeral port.
class LoopThread {
public:
    explicit LoopThread(UdpReader& reader, bool startNow = true) : reader_(reader) {
        reader_.startWinsock();
        reader_.createSocket();
        reader_.bindPort(0);
        if (startNow) start();
    }
    void start() {
        done_ = std::async(std::launch::async, [this] { reader_.receiveLoop(); });
    }
    ~LoopThread() { stop(); }
    // True when the loop ended within the limit.
    bool stop() {
        reader_.stopFlag.store(true);
        if (!done_.valid()) return true;
        const bool ended = done_.wait_for(5s) == std::future_status::ready;
        if (ended) done_.get();
        reader_.closeSocket();
        return ended;
    }

private:
    UdpReader& reader_;
    std::future<void> done_;
};

class UdpSender {
public:
    explicit UdpSender(std::uint16_t port) : socket_(net::openUdpSocket()) {
        EXPECT_EQ(net::resolve("127.0.0.1", std::to_string(port), false, to_), 0);
    }
    ~UdpSender() { net::closeSocket(socket_); }
    void send(const std::string& datagram) {
        EXPECT_EQ(net::sendTo(socket_, datagram, to_), static_cast<long>(datagram.size()));
    }

private:
    net::SocketHandle socket_;
    net::Address to_;
};

class UdpReaderTest : public FeedTest {};

TEST_F(UdpReaderTest, RepeatsAreHandedOnOnlyWhenRealTrafficIsLocal) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local" : "remote");
        realTrafficLocal.store(local);
        RecordingReader reader;
        LoopThread loop(reader);
        UdpSender sender(reader.boundPort.load());
        for (const char* d : {"A", "A", "B", "A"})
            sender.send(d);
        ASSERT_TRUE(eventually([&] { return reader.datagramCount.load() == 4; }));
        ASSERT_TRUE(loop.stop());
        EXPECT_TRUE(reader.stopped.load());
        const std::vector<std::string> expected =
            local ? std::vector<std::string>{"A", "A", "B", "A"} : std::vector<std::string>{"A", "B", "A"};
        EXPECT_EQ(reader.handed(), expected);
    }
}

TEST_F(UdpReaderTest, OversizedDatagramIsLoggedAndSkipped) {
    RecordingReader reader;
    LoopThread loop(reader);
    UdpSender sender(reader.boundPort.load());
    const std::string largest(UdpReader::maxDatagram - 1, 'a');
    sender.send(std::string(UdpReader::maxDatagram, 'x'));
    sender.send(largest);
    ASSERT_TRUE(eventually([&] { return reader.datagramCount.load() == 1; }));
    ASSERT_TRUE(loop.stop());
    EXPECT_EQ(reader.handed(), std::vector<std::string>{largest});
    EXPECT_NE(logText().find("buffer overrun: 16384 bytes\n"), std::string::npos);
}

// With a tiny receive buffer and the reader not yet reading, the system drops datagrams: the next
// datagram queued afterwards brings the count, the reader logs it, and its own count and the system's
// add up to all that was sent.
TEST_F(UdpReaderTest, DatagramsTheSystemDropsAreLogged) {
    RecordingReader reader;
    reader.receiveBufferBytes = 1; // the system's smallest
    LoopThread loop(reader, /*start=*/false);
    UdpSender sender(reader.boundPort.load());
    constexpr int burst = 200;
    for (int i = 0; i < burst; ++i)
        sender.send(std::string(1000, static_cast<char>('a' + i % 26)));
    loop.start();
    ASSERT_TRUE(eventually([&] { return reader.datagramCount.load() > 0; }));
    sender.send("after the burst");
    ASSERT_TRUE(eventually([&] {
        const auto handed = reader.handed();
        return !handed.empty() && handed.back() == "after the burst";
    }));
    ASSERT_TRUE(loop.stop());
    const std::uint32_t drops = reader.systemDrops.load();
    EXPECT_GT(drops, 0u);
    EXPECT_EQ(reader.datagramCount.load() + static_cast<int>(drops), burst + 1);
    EXPECT_NE(
        logText().find(fmt::format(
            "Test Reader: {} datagrams dropped by the system so far, its receive buffer was full\n", drops)),
        std::string::npos)
        << logText();
}

TEST_F(UdpReaderTest, PortInUseStopsTheRunWithReaderError) {
    const auto blocker = net::openUdpSocket();
    ASSERT_EQ(net::bindIpv4(blocker, false, 0), 0);
    const auto port = net::localPort(blocker);

    gf_trafficReaderThread(port); // returns at once: the thread has ended
    net::closeSocket(blocker);

    EXPECT_EQ(runControl.stopReason(), StopReason::ReaderError);
    EXPECT_EQ(runControl.restartDelay.load(), 15);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"The Traffic Reader has stopped with error: bind to stream "
                                       "socket failed, error: 10048 Address already in use"});
    EXPECT_NE(logText().find("          Traffic Reader disconnected\n"), std::string::npos);
    EXPECT_FALSE(trafficReader.running.load());
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerStopped);
}

// The child half of the test below: started as a program of its own (SKYLOOM_HOLD_UDP_PORT set), it
// binds a UDP port on every address, writes its number between marks and holds it until it is killed.
TEST(UdpPortHolder, HoldsAPortUntilKilled) {
    if (!os::environmentVariable("SKYLOOM_HOLD_UDP_PORT"))
        GTEST_SKIP() << "only as the child of a reader test";
    const auto s = net::openUdpSocket();
    ASSERT_EQ(net::bindIpv4(s, false, 0), 0);
    std::printf("<port>%u</port>\n", static_cast<unsigned>(net::localPort(s)));
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(1h);
}

// A traffic port that another program holds: the reader ends, and the log (as the program shows a
// message without its window) has the Winsock code with its text.
TEST_F(UdpReaderTest, APortAnotherProgramHoldsIsLoggedWithItsWinsockText) {
#ifdef _WIN32
    const auto program = os::executableFolder() / "feed_tests.exe";
#else
    const auto program = os::executableFolder() / "feed_tests";
#endif
    os::ChildProcess holder;
    os::ChildProcess::Options options;
    options.readOutput = true;
    options.environment = {"SKYLOOM_HOLD_UDP_PORT=1"};
    ASSERT_FALSE(testing_support::startChild(
        holder, {path_to_utf8(program), "--gtest_filter=UdpPortHolder.*"}, options));
    std::string output;
    char buffer[256];
    std::size_t got = 0;
    while (output.find("</port>") == std::string::npos && !holder.readOutput(buffer, got) && got > 0)
        output.append(buffer, got);
    const auto start = output.find("<port>");
    ASSERT_NE(start, std::string::npos) << output;
    const auto port = static_cast<std::uint16_t>(std::stoul(output.substr(start + 6)));

    gf_coreHooks().showMessage = nullptr;
    gf_trafficReaderThread(port); // returns at once: the thread has ended
    holder.kill();
    EXPECT_TRUE(holder.wait().killed);

    EXPECT_EQ(runControl.stopReason(), StopReason::ReaderError);
    EXPECT_NE(
        logText().find("The Traffic Reader has stopped with error: bind to stream socket failed, error: "
                       "10048 Address already in use\n"),
        std::string::npos)
        << logText();
}

TEST_F(UdpReaderTest, TrafficThreadQueuesFlightsAndEndsOnItsStopFlag) {
    trafficReader.setReferencePosition({47.4581, 8.5481});
    gf_setAddingStackOpen(true);
    gf_startTrafficReader(0);
    ASSERT_TRUE(eventually([] { return trafficReader.boundPort.load() != 0; }));
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerFlowing);
    EXPECT_EQ(feedStatus.qnhStatus.load(), readerFlowing); // shown even before the QNH reader binds

    UdpSender sender(trafficReader.boundPort.load());
    sender.send("RTTFC,4921362,47.5,8.6,12000,-800,0,275.4,250,SWR123,A320,HB-JLT,ZRH,LHR,1765370000.5,adsb,"
                "LX123,adsb_icao,12100,240,280,0.5,0,2.5,270,272.5,-768,none,A3");
    ASSERT_TRUE(eventually([] { return gf_addingStackSize() == 1; }));

    gf_stopReaders();
    ASSERT_TRUE(gf_waitForReadersToEnd(5s));
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerStopped);
    const std::string log = logText();
    EXPECT_NE(log.find("          Traffic Reader connected\n"), std::string::npos);
    EXPECT_NE(log.find("Traffic Reader has stopped\n"), std::string::npos);
    EXPECT_NE(log.find("          Traffic Reader disconnected\n"), std::string::npos);
    EXPECT_EQ(runControl.stopReason(), StopReason::NotYetSet);
}

// The reader's thread reads each datagram itself and queues the accepted flights with their due pass,
// keeps the feed time, gathers the callsigns and logs a bad datagram; with the stack closed it queues
// nothing but still keeps the feed time.
TEST_F(UdpReaderTest, TheReadersThreadReadsEachDatagramAndQueuesTheFlights) {
    const auto datagram = [](std::string_view gs, std::string_view callsign, double time) {
        return fmt::format("RTTFC,4921362,47.5,8.6,12000,-800,0,275.4,{},{},A320,HB-JLT,ZRH,LHR,{:.1f},adsb,"
                           "LX123,adsb_icao,12100,240,280,0.5,0,2.5,270,272.5,-768,none,A3",
                           gs, callsign, time);
    };
    trafficReader.setReferencePosition({47.4581, 8.5481});
    gf_feedHooks().enginePass = [] { return std::int64_t{500}; };
    gf_setAddingStackOpen(true);
    gf_startTrafficReader(0);
    ASSERT_TRUE(eventually([] { return trafficReader.boundPort.load() != 0; }));
    UdpSender sender(trafficReader.boundPort.load());

    trafficReader.startCollectingCallsigns();
    sender.send(datagram("250", "SWR1", 1765370000.5));
    sender.send(datagram("fast", "SWR2", 1765370001.5));
    sender.send(datagram("250", "SWR3", 1765370002.5));
    ASSERT_TRUE(eventually([] { return trafficReader.feedTimestamp.load() == 1765370002.5; }));
    {
        std::vector<TrafficRecord> taken;
        gf_takeFromAddingStack(taken, [](std::size_t waiting) { return waiting; });
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken.front().cs, "SWR1");
        EXPECT_EQ(taken.back().cs, "SWR3");
        EXPECT_EQ(taken.back().pos.duePass, 500 + feedDelayPasses);
    }
    EXPECT_EQ(trafficReader.takeCollectedCallsigns(),
              (std::unordered_set<std::string>{"SWR1", "SWR2", "SWR3"}));
    EXPECT_NE(logText().find("\nexception in processLineSub: gs:fast\n"), std::string::npos) << logText();

    gf_setAddingStackOpen(false);
    sender.send(datagram("250", "SWR4", 1765370003.5));
    ASSERT_TRUE(eventually([] { return trafficReader.feedTimestamp.load() == 1765370003.5; }));
    EXPECT_EQ(gf_addingStackSize(), 0u) << "the first two were taken, the last one never queued";
    EXPECT_EQ(trafficReader.stackFullDrops.load(), 0u) << "a closed stack is no full one";
}

// A sender that outruns the engine fills the adding stack: the flights beyond its capacity are counted,
// and the count is logged at most once a minute while it grows, and once more as the reader ends.
TEST_F(UdpReaderTest, FlightsAFullAddingStackRefusesAreCountedAndLogged) {
    auto now = LogThrottle::Clock::time_point{} + std::chrono::hours(1);
    trafficReader.logClock = [&now] { return now; };
    trafficReader.setReferencePosition({47.4581, 8.5481});
    gf_setAddingStackOpen(true);
    std::uint32_t hexid = 0x100000;
    const auto offer = [&hexid](std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::string d =
                fmt::format("RTTFC,{},47.5,8.6,12000,-800,0,275.4,250,T{},A320,HB-JLT,ZRH,LHR,"
                            "1765370000.5,adsb,LX123,adsb_icao,12100,240,280,0.5,0,2.5,270,"
                            "272.5,-768,none,A3",
                            hexid, hexid);
            ++hexid;
            trafficReader.handle(d);
        }
    };
    offer(static_cast<std::uint32_t>(addingStackCapacity) + 3);
    EXPECT_EQ(gf_addingStackSize(), addingStackCapacity);
    EXPECT_EQ(trafficReader.stackFullDrops.load(), 3u);
    trafficReader.onBookkeeping(false);
    const std::string line = "Traffic Reader: 3 flights dropped so far, the adding stack was full\n";
    EXPECT_NE(logText().find(line), std::string::npos) << logText();

    offer(2);
    now += std::chrono::seconds(30);
    trafficReader.onBookkeeping(false);
    EXPECT_EQ(logText().find("5 flights dropped"), std::string::npos) << "within the minute";
    trafficReader.onBookkeeping(true);
    EXPECT_NE(logText().find("Traffic Reader: 5 flights dropped so far, the adding stack was full\n"),
              std::string::npos);
    trafficReader.onBookkeeping(true);
    const std::string log = logText();
    EXPECT_EQ(log.find("5 flights dropped"), log.rfind("5 flights dropped")) << "nothing new, no line";
}

TEST_F(UdpReaderTest, QnhThreadPublishesAndEnds) {
    gf_startQnhReader(0);
    ASSERT_TRUE(eventually([] { return qnhReader.boundPort.load() != 0; }));
    EXPECT_EQ(feedStatus.qnhStatus.load(), readerFlowing);
    UdpSender sender(qnhReader.boundPort.load());
    sender.send(R"({"QNH":1021})");
    ASSERT_TRUE(eventually([] { return currentQnh.load() == 1021; }));
    gf_stopReaders();
    ASSERT_TRUE(gf_waitForReadersToEnd(5s));
    EXPECT_NE(logText().find("QNH Reader has stopped\n"), std::string::npos);
}

TEST_F(UdpReaderTest, WatchdogTurnsCountersIntoStatuses) {
    feedStatus.trafficStatus.store(readerFlowing);
    feedStatus.qnhStatus.store(readerFlowing);
    gf_checkReaderActivity(); // RealTraffic not connected: nothing changes
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerFlowing);
    EXPECT_EQ(repaints(), 0);

    feedStatus.realTrafficConnected.store(true);
    trafficReader.datagramCount.store(5);
    gf_checkReaderActivity();
    EXPECT_EQ(feedStatus.qnhStatus.load(), readerNoData);
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerFlowing);
    gf_checkReaderActivity();
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerNoData);

    // A datagram alone does not change the status; the next watchdog call does, and only once.
    trafficReader.datagramCount.fetch_add(1);
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerNoData);
    gf_checkReaderActivity();
    EXPECT_EQ(feedStatus.trafficStatus.load(), readerFlowing);
    const int repaintsAfter = repaints();
    trafficReader.datagramCount.fetch_add(1);
    qnhReader.datagramCount.fetch_add(1);
    gf_checkReaderActivity();
    gf_checkReaderActivity(); // now both have no new data again
    EXPECT_EQ(feedStatus.qnhStatus.load(), readerNoData);
    EXPECT_EQ(repaints(), repaintsAfter + 1 + 2);
}

// The worker's detection of RealTraffic on this computer: the jar's absence, its presence, and a jar the
// system cannot look at, which is an error rather than "not detected".
TEST_F(UdpReaderTest, LocalRealTrafficIsFoundByItsJarInTheRoamingFolder) {
    const auto roaming = folder_ / "config";
    const testing_support::ScopedEnvironmentVariable config("XDG_CONFIG_HOME", path_to_utf8(roaming));
    EXPECT_FALSE(gf_detectLocalRealTraffic());
    EXPECT_FALSE(realTrafficLocal.load());
    std::filesystem::create_directories(roaming / "InsideSystems");
    std::ofstream(roaming / "InsideSystems" / "RealTraffic.jar") << "jar";
    EXPECT_TRUE(gf_detectLocalRealTraffic());
    EXPECT_TRUE(realTrafficLocal.load());
    std::filesystem::remove(roaming / "InsideSystems" / "RealTraffic.jar");
    EXPECT_FALSE(gf_detectLocalRealTraffic());
    EXPECT_FALSE(realTrafficLocal.load());
#ifndef _WIN32
    // A link to itself: the system cannot say whether the jar is there.
    std::filesystem::create_symlink("RealTraffic.jar", roaming / "InsideSystems" / "RealTraffic.jar");
    EXPECT_THROW(gf_detectLocalRealTraffic(), std::filesystem::filesystem_error);
#endif
}

} // namespace
