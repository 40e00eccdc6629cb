// skyloom-rtfeed as a program against the feed: UDP traffic and QNH into the readers, and the TCP link.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/build_paths.h"
#include "tests/support/child_start.h"
#include "tests/support/eventually.h"

#include "core/hooks.h"
#include "core/log.h"
#include "core/run_control.h"
#include "core/timeutil.h"
#include "feed/feed_state.h"
#include "feed/rt_link.h"
#include "feed/udp_readers.h"
#include "platform/os/folders.h"
#include "platform/os/process.h"
#include "platform/testing/child_process.h"

namespace {

using namespace std::chrono_literals;

// The same wait with a fixed limit of 20 seconds, for every condition in these tests.
bool eventually(const std::function<bool()>& condition) {
    return testing_support::eventually(condition, 20s);
}

// The exit code of the child, or -1 when it did not end within the limit (it is then killed).
int waitForExit(os::ChildProcess& child) {
    // An empty result means the limit passed; the child is then killed and waited for again so
    // that it is reaped.
    const auto ended = child.waitFor(30s);
    if (!ended) {
        child.kill();
        child.wait();
        return -1;
    }
    return ended->killed ? -1 : ended->code;
}

class RtFeedProgramTest : public ::testing::Test {
protected:
    // The working folder is set before the log is opened, so the log file is made inside this
    // test's folder; feed state and run control are reset so that nothing carries over from an
    // earlier test.
    void SetUp() override {
        folder_ =
            std::filesystem::temp_directory_path() / fmt::format("skyloom-rtfeed-e2e-{}", os::processId());
        std::filesystem::create_directories(folder_);
        os::setWorkingFolder(folder_);
        gf_openLogFile();
        gf_resetFeedForTests();
        runControl.reset();
    }
    // The readers are stopped and waited for before the feed state is reset, so the reset does not
    // race a reader still running.
    void TearDown() override {
        gf_stopReaders();
        gf_waitForReadersToEnd(5s);
        gf_resetFeedForTests();
        runControl.reset();
        gf_resetCoreHooks();
        gf_resetLogForTests();
        os::resetWorkingFolder();
        std::filesystem::remove_all(folder_);
    }
    std::filesystem::path folder_;
};

TEST_F(RtFeedProgramTest, PlaysIntoTheReadersAndTalksTheLineProtocol) {
    // Three seconds of one flight near Zurich and one QNH.
    const auto replay = folder_ / "replay.txt";
    {
        std::ofstream out(replay);
        // Each replay line holds a time in seconds, a tab, a kind (Q for QNH, T for traffic) and
        // the payload.
        out << "0.0\tQ\t{\"ICAO\":\"LSZH\",\"QNH\":1018}\n";
        // Thirteen records 0.25 s apart, from 0.00 to 3.00 s; the latitude falls by 0.0005 each
        // step, from 47.55 to 47.544, and the last time field moves along in the same steps.
        for (int i = 0; i <= 12; ++i)
            out << fmt::format(
                "{:.2f}\tT\tRTTFC,4918658,{:.6f},8.4500,5000,-700,0,137.6,160.0,SWR15,A333,HB-JHK,JFK,"
                "ZRH,{:.2f},adsb,LX15,adsb_icao,5150,150,170,0.260,0.00,0.0,136.0,139.0,-700,none,A5\n",
                i * 0.25, 47.55 - i * 0.0005, 1765364400.0 + i * 0.25);
    }
    const auto tcpLog = folder_ / "tcp.log";

    realTrafficLocal.store(true);
    // Port "0" lets the system choose; serverPort() then gives the port the child connects to.
    realTrafficLink.startServer("0");
    gf_startQnhReader(0);
    gf_startTrafficReader(0);
    // A bound port stays 0 until its reader has bound its socket, and the child needs both ports
    // on its command line.
    ASSERT_TRUE(
        eventually([] { return trafficReader.boundPort.load() != 0 && qnhReader.boundPort.load() != 0; }));
    const Lalo lszh{47.4581, 8.5481};
    trafficReader.setReferencePosition(lszh);
    gf_setAddingStackOpen(true);
    // The fixed user state is what gf_sendUserState sends; it comes back in the Qs121 line of the
    // TCP log.
    gf_feedHooks().userState = [] { return RtUserState{47.4581, 8.5481, 0.0, 0.0, 2.4, 1416.0, 0.0}; };

    const std::vector<std::string> args{testing_support::builtFile("skyloom-rtfeed"),
                                        "play",
                                        replay.string(),
                                        "--speed",
                                        "1",
                                        "--traffic-port",
                                        std::to_string(trafficReader.boundPort.load()),
                                        "--qnh-port",
                                        std::to_string(qnhReader.boundPort.load()),
                                        "--now",
                                        "--tcp",
                                        fmt::format("127.0.0.1:{}", realTrafficLink.serverPort()),
                                        "--level",
                                        "2",
                                        "--version",
                                        "9.0",
                                        "--tcp-log",
                                        tcpLog.string()};
    os::ChildProcess feed;
    ASSERT_FALSE(testing_support::startChild(feed, args, {}));

    // Returns once the child has connected over TCP and given its edition and version.
    gf_awaitRTConnection();
    EXPECT_TRUE(realTrafficLink.rtProfessional.load());
    EXPECT_EQ(feedStatus.realTrafficText(), "RT prof edition: 9.0");
    const std::int64_t now = gf_utcNow();
    gf_sendSimTime(now);
    gf_sendUserState();

    ASSERT_TRUE(eventually([] { return currentQnh.load() == 1018; }));
    // At least 5 of the 13 records must have arrived before one is taken.
    ASSERT_TRUE(eventually([] { return gf_addingStackSize() >= 5; }));
    {
        std::vector<TrafficRecord> taken;
        // The callback asks for a single record, which the size check below expects.
        gf_takeFromAddingStack(taken, [](std::size_t) { return std::size_t{1}; });
        ASSERT_EQ(taken.size(), 1u);
        const TrafficRecord& r = taken.front();
        EXPECT_EQ(r.cs, "SWR15");
        EXPECT_NEAR(r.feedTime, static_cast<double>(now), 30.0); // moved to the present by --now
    }

    // Closing the link is what ends the child, which must then exit with 0.
    gf_closeRealTrafficLink();
    EXPECT_EQ(waitForExit(feed), 0);

    std::ifstream in(tcpLog);
    std::stringstream text;
    text << in.rdbuf();
    // Qs123 is the sim time in milliseconds: "000" after the seconds, so a now of 1765364400 gives
    // Qs123=1765364400000. In Qs121, 47.4581 and 8.5481 degrees become 0.828300 and 0.149192
    // radians, and 1416.0 becomes 1416000.
    EXPECT_EQ(text.str(),
              fmt::format(
                  "Qs999=version\nQs123={}000\nQs121=0;0;2.400000;1416000;0;0.828300;0.149192\nexit\n", now));
}

// A flood into the running traffic reader: each datagram it sends is either counted by the reader or
// counted as dropped by the system; the two counts account for all of them, and the flights are taken.
TEST_F(RtFeedProgramTest, FloodIsCountedByTheReaderOrByTheSystem) {
    realTrafficLocal.store(true);
    gf_startTrafficReader(0);
    ASSERT_TRUE(eventually([] { return trafficReader.boundPort.load() != 0; }));
    trafficReader.setReferencePosition(Lalo{47.4647, 8.5492});
    gf_setAddingStackOpen(true);

    // 5,000 datagrams over one second for 50 flights, sent to the port of the reader running in
    // this process.
    const std::vector<std::string> args{testing_support::builtFile("skyloom-rtfeed"),
                                        "flood",
                                        "--rate",
                                        "5000",
                                        "--seconds",
                                        "1",
                                        "--flights",
                                        "50",
                                        "--traffic-port",
                                        std::to_string(trafficReader.boundPort.load())};
    os::ChildProcess feed;
    ASSERT_FALSE(testing_support::startChild(feed, args, {}));
    EXPECT_EQ(waitForExit(feed), 0); // 0: all 5,000 were sent

    // The two counts are read while the reader still runs, so this waits until together they reach
    // all 5,000 before the reader is stopped.
    ASSERT_TRUE(eventually([] {
        return trafficReader.datagramCount.load() +
                   static_cast<std::int64_t>(trafficReader.systemDrops.load()) >=
               5000;
    }));
    gf_stopReaders();
    ASSERT_TRUE(gf_waitForReadersToEnd(5s));
    // Once the readers have ended, what was received on the socket and what the system dropped
    // must add up to exactly 5,000, none missing and none counted twice.
    EXPECT_EQ(trafficReader.receivedOnSocket() + trafficReader.systemDrops.load(), 5000u);
    EXPECT_GT(gf_addingStackSize(), 0u);
}

} // namespace
