/*
 * Tests the rtfeed tool from several sides: parsing replay text into timed traffic ('T') and QNH
 * ('Q') lines, reading and shifting the feed time inside a traffic payload, replaying lines over
 * UDP, pacing synthetic flood datagrams, a TCP peer that answers and logs, and command-line
 * checks. The UdpPort and Server helpers bind to port 0, so the system picks a free port and the
 * tests get their own loopback endpoints. Flood pacing runs on an injected clock whose now and
 * sleepUntil closures share one local time point, so no real time passes and every send time can
 * be checked exactly.
 */
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "feed/traffic_datagram.h"
#include "platform/net/socket.h"
#include "platform/os/process.h"
#include "platform/testing/socket.h"
#include "tools/rtfeed/rtfeed.h"

namespace {

using namespace std::chrono_literals;

TEST(Replay, LinesAndTheirErrors) {
    // Five input lines give three entries: the '#' line and the empty line give nothing, and the
    // trailing \r of the CRLF line is not part of the payload.
    std::istringstream good("# comment\n"
                            "0.0\tT\tRTTFC,1,2\r\n"
                            "\n"
                            "1.5\tQ\t{\"QNH\":1013}\n"
                            "1.5\tT\ta\tb\n");
    const auto lines = rtfeed::parseReplay(good);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].kind, 'T');
    EXPECT_EQ(lines[0].payload, "RTTFC,1,2");
    EXPECT_EQ(lines[1].kind, 'Q');
    EXPECT_DOUBLE_EQ(lines[1].at, 1.5);
    // Only the first two tabs split a line, so a tab inside the payload is kept.
    EXPECT_EQ(lines[2].payload, "a\tb"); // the payload runs to the end of the line

    const struct {
        const char* text;
        const char* error;
    } bad[] = {
        {"1.0 T x\n", "line 1: no tab after the time"},
        {"1.0\tT\n", "line 1: no tab after the kind"},
        {"x\tT\tp\n", "line 1: bad time"},
        {"1\tX\tp\n", "line 1: kind is neither T nor Q"},
        {"1\tT\t\n", "line 1: empty payload"},
        {"2\tT\tp\n#\n1\tT\tp\n", "line 3: time goes backwards"},
    };
    for (const auto& b : bad) {
        std::istringstream in(b.text);
        try {
            rtfeed::parseReplay(in);
            // Reached only when parseReplay returned without throwing.
            ADD_FAILURE() << b.text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), b.error);
        }
    }
}

TEST(Replay, FeedTimeShift) {
    // The feed time is the comma-separated field at index 14, counting RTTFC as index 0.
    const std::string payload = "RTTFC,1,2,3,4,5,6,7,8,9,10,11,12,13,1765364400.25,15,16";
    EXPECT_EQ(rtfeed::trafficTimestamp(payload), 1765364400.25);
    // 1765364400.25 + 100.5 = 1765364500.75. Every other field is left as it was.
    EXPECT_EQ(rtfeed::shiftTimestamp(payload, 100.5),
              "RTTFC,1,2,3,4,5,6,7,8,9,10,11,12,13,1765364500.75,15,16");
    // A payload too short to hold the field comes back unchanged, and trafficTimestamp gives an
    // empty optional.
    EXPECT_EQ(rtfeed::shiftTimestamp("a,b", 5.0), "a,b");
    EXPECT_FALSE(rtfeed::trafficTimestamp("a,b"));
}

// A UDP socket on a free loopback port. next() returns one datagram, or "(nothing)" once the wait
// passes with nothing to read, so callers can drain until a timeout.
class UdpPort {
public:
    UdpPort() : socket_(net::openUdpSocket()) {
        net::bindIpv4(socket_, true, 0);
        port = net::localPort(socket_);
    }
    ~UdpPort() { net::closeSocket(socket_); }
    int setReceiveBuffer(int bytes) { return net::setReceiveBuffer(socket_, bytes); }
    std::string next(std::chrono::milliseconds wait = 10s) {
        if (net::waitReadable(socket_, wait) != 1) return "(nothing)";
        // Each datagram is read into a 2048-byte buffer.
        char buffer[2048];
        const long n = net::receiveFrom(socket_, buffer, sizeof buffer);
        return std::string(buffer, static_cast<std::size_t>(n));
    }
    std::uint16_t port = 0;

private:
    net::SocketHandle socket_;
};

// At speed 10 the 0.02 s of replay takes about 2 ms. With options.now the feed times are moved to
// the present.
TEST(Player, SendsTrafficAndQnhToTheirPortsAndMovesFeedTimesToNow) {
    UdpPort traffic;
    UdpPort qnh;
    std::vector<rtfeed::ReplayLine> lines{
        {0.0, 'T', "RTTFC,1,2,3,4,5,6,7,8,9,10,11,12,13,1000.5,15"},
        {0.01, 'Q', R"({"QNH":1018})"},
        {0.02, 'T', "RTTFC,1,2,3,4,5,6,7,8,9,10,11,12,13,1004.5,15"},
    };
    rtfeed::PlayOptions options;
    options.speed = 10.0;
    options.trafficPort = traffic.port;
    options.qnhPort = qnh.port;
    options.now = true;
    rtfeed::Player player(lines, options);
    // Never set, so run returns after one pass over the three lines.
    const std::atomic<bool> stop{false};
    const double before =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    player.run(stop);
    EXPECT_EQ(player.sent(), 3u);

    const auto first = rtfeed::trafficTimestamp(traffic.next());
    const auto second = rtfeed::trafficTimestamp(traffic.next());
    ASSERT_TRUE(first && second);
    // The first shifted time must be near the wall clock taken before the run, with one second of
    // slack.
    EXPECT_GE(*first, before - 1.0);
    // Both lines are shifted by the same amount, so their gap stays at 1004.5 - 1000.5 = 4 s.
    EXPECT_NEAR(*second - *first, 4.0, 1e-6);
    EXPECT_EQ(qnh.next(), R"({"QNH":1018})");
}

TEST(Player, StopFlagEndsALoop) {
    UdpPort traffic;
    rtfeed::PlayOptions options;
    options.trafficPort = traffic.port;
    // Both kinds go to the one socket; only the count of sends is checked.
    options.qnhPort = traffic.port;
    options.loop = true;
    options.speed = 100.0;
    rtfeed::Player player({{0.0, 'T', "x"}, {0.5, 'T', "y"}}, options);
    std::atomic<bool> stop{false};
    // run loops until stopped, so it runs on its own thread while this one watches sent().
    auto playing = std::async(std::launch::async, [&] { player.run(stop); });
    // The first pass is sent; the stop then ends the pause before the next one.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls for up to 10 s until both lines of the first pass have gone.
    while (player.sent() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(player.sent(), 2u);
    stop.store(true);
    // run must return soon after stop is set, even while it waits out the one-second loop period
    // (see LoopPeriod: 0.5 s at speed 100 is raised to 1 s).
    EXPECT_EQ(playing.wait_for(10s), std::future_status::ready);
}

// A looped replay starts again after its last line's time at the speed, never sooner than a second.
TEST(Player, LoopPeriod) {
    // Worked cases: a last line at 180 s gives 180 s at speed 1 and 180 / 4 = 45 s at speed 4. A
    // last line at 0 s, an empty list, or 0.5 / 100 = 0.005 s all fall back to the one-second
    // floor.
    const struct {
        std::vector<rtfeed::ReplayLine> lines;
        double speed;
        double seconds;
    } cases[] = {
        {{{0.0, 'T', "x"}, {0.0, 'T', "y"}}, 1.0, 1.0},    {{}, 1.0, 1.0},
        {{{0.0, 'T', "x"}, {0.5, 'T', "y"}}, 100.0, 1.0},  {{{0.0, 'T', "x"}, {180.0, 'Q', "y"}}, 1.0, 180.0},
        {{{0.0, 'T', "x"}, {180.0, 'Q', "y"}}, 4.0, 45.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(std::chrono::duration<double>(rtfeed::loopPeriod(c.lines, c.speed)).count(),
                         c.seconds)
            << c.lines.size() << " lines at speed " << c.speed;
}

// A flood on a virtual clock: every datagram leaves at its due time n / rate, never before, and a
// stall of the sender is caught up at once, so that a run sends exactly rate x seconds in its time.
TEST(Flood, PacesEveryDatagramToItsDueTimeAndCatchesUpAfterAStall) {
    using Clock = std::chrono::steady_clock;
    // Each case gives the rate in datagrams per second, the run length, one optional late wake-up,
    // and the expected total, which is rate × seconds: 20000 × 0.5 = 10000, 3 × 2 = 6, 1000 × 1 =
    // 1000.
    const struct {
        double rate;
        double seconds;
        double stallAt; // the one sleep that ends late, by stallSeconds (no stall when negative)
        double stallSeconds;
        std::uint64_t total;
    } cases[] = {
        {20000.0, 0.5, -1.0, 0.0, 10000},
        {20000.0, 0.5, 0.1, 0.2, 10000},
        {3.0, 2.0, -1.0, 0.0, 6},
        {1000.0, 1.0, 0.0, 5.0, 1000}, // the stall outlasts the run: everything goes at once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("rate {} for {} s, stall {} s at {} s", c.rate, c.seconds, c.stallSeconds,
                                 c.stallAt));
        // Virtual time starts at the steady clock's epoch, and only sleepUntil moves it.
        const Clock::time_point origin{};
        Clock::time_point now = origin;
        // With no stall wanted this starts true, so the stall branch never fires.
        bool stalled = c.stallAt < 0.0;
        rtfeed::Flooder::Clock clock;
        clock.now = [&] { return now; };
        int spins = 0;
        // Jumps virtual time to the requested point instead of waiting. A request for a time not
        // after now is counted as a spin and moved one tick on, so a busy loop cannot hang the
        // test.
        clock.sleepUntil = [&](Clock::time_point until) {
            if (until <= now) {
                ++spins; // a sleep that does not wait: the sender spins without sending
                until = now + Clock::duration(1);
            }
            now = until;
            // The first sleep that ends at or after stallAt is made late by stallSeconds, just
            // once. In the last case the stall comes at 0 s, so all 1000 datagrams are due before
            // time moves on.
            if (!stalled && std::chrono::duration<double>(now - origin).count() >= c.stallAt) {
                stalled = true;
                now += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(c.stallSeconds));
            }
        };
        // A fixed wall time makes every expected feed time exact: 1765364400 + n / rate.
        clock.unixNow = [] { return 1765364400.0; };

        std::vector<double> sentAt;
        std::set<std::string> distinct;
        std::vector<std::string> order;
        rtfeed::FloodOptions options;
        options.rate = c.rate;
        options.seconds = c.seconds;
        // Seven flights, yet every datagram is distinct, because each carries its sequence number
        // as ",S<n>,".
        options.flights = 7;
        rtfeed::Flooder flooder(options);
        const std::atomic<bool> stop{false};
        flooder.run(stop, clock, [&](std::string_view datagram) {
            sentAt.push_back(std::chrono::duration<double>(now - origin).count());
            distinct.emplace(datagram);
            order.emplace_back(datagram);
            return true;
        });

        // Zero spins means the flooder never asked to sleep until a time that had already passed.
        EXPECT_EQ(spins, 0);
        ASSERT_EQ(flooder.total(), c.total);
        EXPECT_EQ(flooder.sent(), c.total);
        EXPECT_EQ(flooder.failed(), 0u);
        EXPECT_EQ(distinct.size(), c.total);
        ASSERT_EQ(sentAt.size(), c.total);
        double late = 0.0;
        for (std::size_t n = 0; n < sentAt.size(); ++n) {
            // For example, at rate 3 datagram 5 is due at 5 / 3 ≈ 1.667 s.
            const double due = static_cast<double>(n) / c.rate;
            ASSERT_GE(sentAt[n], due - 1e-9) << "datagram " << n << " left early";
            late = std::max(late, sentAt[n] - due);
            // Sent in order, each carrying its number and the feed time it was due at.
            ASSERT_NE(order[n].find(fmt::format(",S{},", n)), std::string::npos) << order[n];
            // The feed time must match the due time within 0.6 ms.
            ASSERT_NEAR(rtfeed::trafficTimestamp(order[n]).value_or(0.0), 1765364400.0 + due, 0.0006);
        }
        // Late only by the stall; the clock's sleeps never overshoot here.
        EXPECT_LE(late, std::max(c.stallSeconds, 0.0) + 1e-6);
        // The run ends with its last datagram.
        const double lastDue = (static_cast<double>(c.total) - 1.0) / c.rate;
        EXPECT_GE(std::chrono::duration<double>(flooder.elapsed()).count(), lastDue);
        EXPECT_LE(std::chrono::duration<double>(flooder.elapsed()).count(), lastDue + c.stallSeconds + 1e-3);
    }
}

// Every flood datagram is a flight the traffic reader takes, within range of the centre, one of the
// flights asked for.
TEST(Flood, DatagramsAreTrafficTheReaderAccepts) {
    // Three centres with different signs of latitude and longitude.
    for (const auto& [lat, lon] :
         std::vector<std::pair<double, double>>{{47.4647, 8.5492}, {-33.9461, 151.1772}, {64.1, -21.9}}) {
        rtfeed::FloodOptions options;
        options.flights = 40;
        options.centreLat = lat;
        options.centreLon = lon;
        // The reader drops flights more than 28 nm from the centre, so an accepted datagram is
        // within range.
        TrafficFilter filter;
        filter.reference = Lalo{lat, lon};
        filter.radiusNm = 28.0;
        std::set<std::string> callsigns;
        // 200 datagrams over 40 flights, so all 40 callsigns must turn up.
        for (std::uint64_t n = 0; n < 200; ++n) {
            const std::string datagram = rtfeed::floodDatagram(n, options, 1765364400.0 + n * 0.05);
            const TrafficDatagramResult r = gf_readTrafficDatagram(datagram, filter);
            ASSERT_EQ(r.drop, TrafficDrop::none) << datagram << " " << r.error;
            EXPECT_GE(r.record.pos.alt, 10000.0) << datagram;
            // Each datagram carries the feed time it was given, n × 0.05 s after the base.
            EXPECT_NEAR(r.feedTime.value_or(0.0), 1765364400.0 + static_cast<double>(n) * 0.05, 0.0006);
            callsigns.insert(r.record.cs);
        }
        EXPECT_EQ(callsigns.size(), 40u);
    }
}

// The other kinds: `new` gives every datagram a flight of its own; `mixed` holds, in each hundred, the
// share of each kind it promises as the traffic reader judges them, its new flights each with an address
// of its own.
TEST(Flood, NewAndMixedFloodsHoldWhatTheyPromise) {
    rtfeed::FloodOptions options;
    options.flights = 40;
    TrafficFilter filter;
    filter.reference = Lalo{options.centreLat, options.centreLon};
    filter.radiusNm = 28.0;

    // In this kind each of the 200 datagrams must carry a hex address of its own.
    options.kind = rtfeed::FloodKind::newFlights;
    std::set<std::uint32_t> addresses;
    for (std::uint64_t n = 0; n < 200; ++n) {
        const TrafficDatagramResult r =
            gf_readTrafficDatagram(rtfeed::floodDatagram(n, options, 1765364400.0 + n * 0.05), filter);
        ASSERT_EQ(r.drop, TrafficDrop::none) << r.error;
        addresses.insert(r.record.hexid);
    }
    EXPECT_EQ(addresses.size(), 200u);

    options.kind = rtfeed::FloodKind::mixed;
    addresses.clear();
    std::map<std::string, int> kinds;
    // A thousand datagrams are ten hundreds, so the expected counts are ten times the per-hundred
    // shares: 62 new, 15 repeat, 10 garbage, 10 absurd, and one each of the three kilobyte kinds.
    for (std::uint64_t n = 0; n < 1000; ++n) {
        const std::string datagram = rtfeed::floodDatagram(n, options, 1765364400.0 + n * 0.05);
        // At 16384 bytes or more a datagram is counted as too long without being read. It must
        // still stay at or under 17400 bytes.
        if (datagram.size() >= 16384) {
            EXPECT_LE(datagram.size(), 17400u);
            ++kinds["too long"];
            continue;
        }
        const TrafficDatagramResult r = gf_readTrafficDatagram(datagram, filter);
        // From 16000 to 16383 bytes: either accepted with a type field of at least 15000
        // characters, or rejected with an error that starts with "altitude x999".
        if (datagram.size() >= 16000) {
            ++kinds[r.drop == TrafficDrop::none ? "kilobytes, accepted" : "kilobytes, error"];
            if (r.drop == TrafficDrop::none) {
                EXPECT_GE(r.record.type.size(), 15000u);
            } else {
                EXPECT_EQ(r.error.rfind("altitude x999", 0), 0u) << datagram.substr(0, 80);
            }
        } else if (r.drop == TrafficDrop::none && r.record.hexid < 0x4B0000) {
            ++kinds["new flight"];
            addresses.insert(r.record.hexid);
        } else if (r.drop == TrafficDrop::none) {
            ++kinds["repeat"];
            EXPECT_LT(r.record.hexid, 0x4B0000u + 40u);
            EXPECT_EQ(r.record.cs, fmt::format("FLD{}", r.record.hexid - 0x4B0000));
        } else if (datagram.find(',') == std::string::npos) {
            ++kinds["garbage"];
            EXPECT_EQ(r.drop, TrafficDrop::tooFewFields);
        } else {
            ++kinds["absurd"];
            EXPECT_EQ(r.drop, TrafficDrop::error) << datagram;
        }
    }
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"new flight", 620},
                                                 {"repeat", 150},
                                                 {"garbage", 100},
                                                 {"absurd", 100},
                                                 {"kilobytes, accepted", 10},
                                                 {"kilobytes, error", 10},
                                                 {"too long", 10}}));
    EXPECT_EQ(addresses.size(), 620u) << "every new flight with an address of its own";
}

// A real flood over loopback: the receiver gets every datagram the flooder counts, each once.
TEST(Flood, SendsTheCountedDatagramsToThePort) {
    UdpPort traffic;
    // Asks for 4 MiB and needs at least 1 MiB granted, so that 1000 datagrams sent in 0.25 s are
    // not lost before they are read.
    ASSERT_GE(traffic.setReceiveBuffer(4 * 1024 * 1024), 1024 * 1024);
    rtfeed::FloodOptions options;
    options.rate = 4000.0;
    options.seconds = 0.25;
    options.trafficPort = traffic.port;
    rtfeed::Flooder flooder(options);
    const std::atomic<bool> stop{false};
    // No clock or sender is passed, so this run uses real time and a real socket. 4000 × 0.25 =
    // 1000 datagrams.
    flooder.run(stop);
    EXPECT_EQ(flooder.sent(), 1000u);
    std::set<std::string> received;
    // Drains until 100 ms pass with nothing. The set holds distinct payloads, so a duplicate would
    // not raise the count.
    for (std::string d = traffic.next(100ms); d != "(nothing)"; d = traffic.next(100ms))
        received.insert(d);
    EXPECT_EQ(received.size(), 1000u);
}

// The program's side of the link, for the peer to connect to.
class Server {
public:
    // The service "0" resolves to a passive address on a port the system picks, and localPort
    // reads it back.
    Server() {
        net::Address address;
        net::resolvePassiveTcp("0", address);
        listening_ = net::openSocket(address.family, address.type, address.protocol);
        net::bindTo(listening_, address);
        net::listenOn(listening_);
        port = net::localPort(listening_);
    }
    ~Server() {
        if (client_ != net::invalidSocket) net::closeSocket(client_);
        net::closeSocket(listening_);
    }
    // Waits up to 10 s for a pending connection, then replaces any earlier client with the new
    // one.
    void accept() {
        ASSERT_EQ(net::waitReadable(listening_, 10s), 1);
        if (client_ != net::invalidSocket) net::closeSocket(client_);
        client_ = net::acceptClient(listening_);
    }
    void send(std::string_view text) { net::sendBytes(client_, text); }
    // Gives "(nothing)" on timeout, and an empty string when receive returns zero or less, as it
    // does after the peer has closed.
    std::string receive() {
        if (net::waitReadable(client_, 10s) != 1) return "(nothing)";
        char buffer[512];
        const long n = net::receive(client_, buffer, sizeof buffer);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    // Closing the accepted socket ends the peer's link and should make it reconnect.
    void dropClient() {
        net::closeSocket(client_);
        client_ = net::invalidSocket;
    }
    std::uint16_t port = 0;

private:
    net::SocketHandle listening_ = net::invalidSocket;
    net::SocketHandle client_ = net::invalidSocket;
};

TEST(TcpPeer, AnswersTheVersionRequestLogsLinesAndReconnects) {
    // The process id in the name keeps concurrent runs from sharing one log.
    const auto log =
        std::filesystem::temp_directory_path() / ("rtfeed-tcp-" + std::to_string(os::processId()) + ".log");
    // Removes any log left over from an earlier run, because the whole content is compared at the
    // end.
    std::filesystem::remove(log);
    Server server;
    rtfeed::TcpPeer::Options options;
    options.port = server.port;
    options.level = 2;
    // The quotes in the version check that they are escaped in the JSON answer read at 393.
    options.version = "9.0 \"beta\"";
    options.logFile = log;
    // A short delay keeps the reconnect after dropClient quick.
    options.reconnectDelay = 20ms;
    rtfeed::TcpPeer peer(options);
    peer.start();

    server.accept();
    server.send("Qs999=version\r\n");
    EXPECT_EQ(server.receive(), R"({"level":2,"version":"9.0 \"beta\""})");
    // "Qs123=1000" arrives split across two sends, so the peer must join partial reads into whole
    // lines and strip the \r\n.
    server.send("Qs121=1;2;3;4;5;6;7\r\nQs1");
    server.send("23=1000\r\n");
    ASSERT_TRUE(peer.waitFor([](const auto& lines) { return lines.size() == 3; }, 10s));
    EXPECT_EQ(peer.lines(), (std::vector<std::string>{"Qs999=version", "Qs121=1;2;3;4;5;6;7", "Qs123=1000"}));

    server.dropClient();
    server.accept(); // it connects again
    server.send("exit\r\n");
    ASSERT_TRUE(peer.waitFor([](const auto& lines) { return lines.size() == 4; }, 10s));
    // One connection before the drop and one after.
    EXPECT_EQ(peer.connections(), 2);
    peer.stop();

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // The log keeps every line from both connections, each ended by \n.
    EXPECT_EQ(text.str(), "Qs999=version\nQs121=1;2;3;4;5;6;7\nQs123=1000\nexit\n");
    in.close(); // Windows removes no file that is still open
    std::filesystem::remove(log);
}

// Each argument list is wrong use and must give exit code 2. A replay file that cannot be opened
// gives 1 instead.
TEST(CommandLine, WrongUseEndsWithCode2) {
    const std::atomic<bool> stop{false};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"record", "x"},
             {"play"},
             {"play", "f", "--speed", "0"},
             {"play", "f", "--traffic-port", "70000"},
             {"play", "f", "--tcp", "10747"},
             {"play", "f", "--level", "2"},
             {"play", "f", "--tcp", "127.0.0.1:10747", "--level", "3"},
             {"play", "f", "--bogus"},
             {"flood", "--rate", "0"},
             {"flood", "--seconds", "-1"},
             {"flood", "--flights", "10000"},
             {"flood", "--centre", "47.5"},
             {"flood", "--centre", "95,8"},
             {"flood", "--rate", "1", "--seconds", "0.5"},
             {"flood", "--traffic-port"},
             {"flood", "--tcp", "127.0.0.1:10747"},
         }) {
        // The last argument is printed to identify the failing case.
        EXPECT_EQ(rtfeed::runCommandLine(args, stop), 2) << (args.empty() ? "" : args.back());
    }
    EXPECT_EQ(rtfeed::runCommandLine({"play", "/no/such/replay.txt"}, stop), 1);
}

} // namespace
