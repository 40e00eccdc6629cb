/*
 * Parses the argument vector for two subcommands and runs one of them. "flood" turns its options
 * into FloodOptions, runs a Flooder and prints its counts. "play" gathers PlayOptions and optional
 * TCP peer options, loads the replay, starts the peer before the Player runs and stops it
 * afterwards. Every command-line mistake is thrown as a UsageError and caught at the top, which
 * prints the reason plus the usage text and returns 2; any other std::exception returns 1. The
 * stop flag is handed down to the run loops, so a caller can end a run early.
 */
#include <charconv>
#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "tools/rtfeed/rtfeed.h"

namespace rtfeed {

namespace {

// Printed to stderr after the one-line reason of every usage error.
constexpr std::string_view usage =
    "usage: skyloom-rtfeed play FILE [--speed X] [--host H] [--traffic-port 49005] [--qnh-port 49004] "
    "[--now]\n"
    "                           [--loop] [--tcp HOST:PORT --level 1|2 --version TEXT --tcp-log FILE]\n"
    "       skyloom-rtfeed flood [--rate 20000] [--seconds 60] [--host H] [--traffic-port 49005] [--flights "
    "500]\n"
    "                            [--centre LAT,LON] [--kind repeats|new|mixed]\n";

// A separate type lets runCommandLine tell command-line mistakes (exit 2, with usage) from runtime
// failures (exit 1); because it derives from std::runtime_error, the order of the catch clauses
// matters.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint16_t parsePort(std::string_view text) {
    unsigned value = 0;
    // from_chars takes no sign or leading space, and the end-pointer check rejects trailing text:
    // "49005x" stops at 'x' and is refused, "0" and "70000" fail the range test, and empty text is
    // a parse error.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || value == 0 || value > 65535)
        throw UsageError(fmt::format("bad port: {}", text));
    return static_cast<std::uint16_t>(value);
}

double parseSpeed(std::string_view text) {
    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated comparisons also reject NaN, since every comparison with NaN is false; "inf"
    // fails the upper bound the same way.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !(value > 0.0) || !(value < 1e6))
        throw UsageError(fmt::format("bad speed: {}", text));
    return value;
}

// Works like parseSpeed, but the caller sets the exclusive upper bound and the name shown in the
// message.
double parsePositive(std::string_view option, std::string_view text, double below) {
    double value = 0.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !(value > 0.0) || !(value < below))
        throw UsageError(fmt::format("bad {}: {}", option, text));
    return value;
}

int runFlood(const std::vector<std::string>& args, const std::atomic<bool>& stop) {
    FloodOptions flood;
    // args[0] is "flood", so options start at index 1.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the value, so the loop's ++i then lands on the next option; throws when the
        // option is the last argument.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(fmt::format("{} needs a value", a));
            return args[++i];
        };
        if (a == "--rate") {
            flood.rate = parsePositive("rate", value(), 1e7);
        } else if (a == "--seconds") {
            flood.seconds = parsePositive("duration", value(), 1e6);
        } else if (a == "--host") {
            flood.host = value();
        } else if (a == "--traffic-port") {
            flood.trafficPort = parsePort(value());
        } else if (a == "--flights") {
            const std::string& text = value();
            int n = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
            if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < 1 || n > 9999)
                throw UsageError(fmt::format("bad number of flights (1 to 9999): {}", text));
            flood.flights = n;
        } else if (a == "--kind") {
            const std::string& text = value();
            if (text == "repeats") {
                flood.kind = FloodKind::repeats;
            } else if (text == "new") {
                flood.kind = FloodKind::newFlights;
            } else if (text == "mixed") {
                flood.kind = FloodKind::mixed;
            } else {
                throw UsageError(fmt::format("bad kind (repeats, new or mixed): {}", text));
            }
        } else if (a == "--centre") {
            const std::string& text = value();
            const std::size_t comma = text.find(',');
            double lat = 0.0;
            double lon = 0.0;
            // The latitude is read from the start up to the comma. Both end-pointer checks require
            // each half to be used up exactly, so "47.5,8.5" passes (comma at 4) while "47.5 ,8.5"
            // or "47.5,8.5x" fail. The 85 degree limit keeps the longitude scaling in lf_flight,
            // which divides by cos(centreLat), away from zero.
            const auto rLat = std::from_chars(text.data(), text.data() + comma, lat);
            // With no comma, a made-up error result stands in for the longitude, so the combined
            // check below rejects the text.
            const auto rLon = comma == std::string::npos
                                  ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                                  : std::from_chars(text.data() + comma + 1, text.data() + text.size(), lon);
            if (comma == std::string::npos || rLat.ec != std::errc() || rLat.ptr != text.data() + comma ||
                rLon.ec != std::errc() || rLon.ptr != text.data() + text.size() || !(std::abs(lat) <= 85.0) ||
                !(std::abs(lon) <= 180.0))
                throw UsageError(fmt::format("bad centre (LAT,LON): {}", text));
            flood.centreLat = lat;
            flood.centreLon = lon;
        } else {
            throw UsageError(fmt::format("unknown option {}", a));
        }
    }
    // A run must contain at least one datagram: for example, --rate 0.5 --seconds 1 gives 0.5 and
    // is refused.
    if (flood.rate * flood.seconds < 1.0)
        throw UsageError("the rate times the duration is below one datagram");

    Flooder flooder(flood);
    flooder.run(stop);
    // Converted to fractional seconds; the rate expression below avoids dividing by a zero elapsed
    // time.
    const double seconds = std::chrono::duration<double>(flooder.elapsed()).count();
    std::cout << fmt::format(
        "skyloom-rtfeed: {} datagrams sent in {:.3f} s ({:.0f} a second), {} refused by the "
        "system, {} of 16384 bytes or more\n",
        flooder.sent(), seconds, seconds > 0.0 ? flooder.sent() / seconds : 0.0, flooder.failed(),
        flooder.oversized());
    // sent counts only accepted sends and total is llround(rate × seconds), so an early stop or
    // any refused send gives exit 1.
    return flooder.sent() == flooder.total() ? 0 : 1;
}

} // namespace

int runCommandLine(const std::vector<std::string>& args, const std::atomic<bool>& stop) {
    try {
        // "flood" is checked first; play needs FILE at args[1], so its options start at index 2.
        if (!args.empty() && args[0] == "flood") return runFlood(args, stop);
        if (args.size() < 2 || args[0] != "play") throw UsageError("expected: play FILE or flood");
        const std::filesystem::path file = args[1];
        PlayOptions play;
        // tcp only records that --tcp was seen, plus its host and port, while tcpOptions collects
        // --level, --version and --tcp-log in whatever order they come.
        std::optional<TcpPeer::Options> tcp;
        TcpPeer::Options tcpOptions;
        bool levelOrVersionGiven = false;
        for (std::size_t i = 2; i < args.size(); ++i) {
            const std::string& a = args[i];
            const auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size()) throw UsageError(fmt::format("{} needs a value", a));
                return args[++i];
            };
            if (a == "--speed") {
                play.speed = parseSpeed(value());
            } else if (a == "--host") {
                play.host = value();
            } else if (a == "--traffic-port") {
                play.trafficPort = parsePort(value());
            } else if (a == "--qnh-port") {
                play.qnhPort = parsePort(value());
            } else if (a == "--now") {
                play.now = true;
            } else if (a == "--loop") {
                play.loop = true;
            } else if (a == "--tcp") {
                const std::string& hostPort = value();
                // The last colon splits host from port, so "::1:10747" gives host "::1" and port
                // 10747; a colon at 0 means an empty host. A later --tcp overrides an earlier one.
                const std::size_t colon = hostPort.rfind(':');
                if (colon == std::string::npos || colon == 0) throw UsageError("--tcp needs HOST:PORT");
                tcpOptions.host = hostPort.substr(0, colon);
                tcpOptions.port = parsePort(std::string_view(hostPort).substr(colon + 1));
                tcp = tcpOptions;
            } else if (a == "--level") {
                const std::string& level = value();
                if (level != "1" && level != "2") throw UsageError("--level is 1 or 2");
                tcpOptions.level = level == "2" ? 2 : 1;
                levelOrVersionGiven = true;
            } else if (a == "--version") {
                tcpOptions.version = value();
                levelOrVersionGiven = true;
            } else if (a == "--tcp-log") {
                tcpOptions.logFile = value();
                levelOrVersionGiven = true;
            } else {
                throw UsageError(fmt::format("unknown option {}", a));
            }
        }
        if (tcp) {
            // --level, --version and --tcp-log may come before or after --tcp.
            tcpOptions.host = tcp->host;
            tcpOptions.port = tcp->port;
            // Rebuilt from the final tcpOptions, so values given after --tcp are included too.
            tcp = tcpOptions;
        } else if (levelOrVersionGiven) {
            throw UsageError("--level, --version and --tcp-log need --tcp");
        }

        // The replay is loaded before any peer starts, so a bad file ends with exit 1 without ever
        // connecting.
        Player player(loadReplay(file), play);
        std::optional<TcpPeer> peer;
        if (tcp) {
            // The peer's thread runs while the datagrams go out. If player.run throws, unwinding
            // destroys peer, and the TcpPeer destructor stops it.
            peer.emplace(*tcp);
            peer->start();
        }
        player.run(stop);
        if (peer) peer->stop();
        std::cout << fmt::format("skyloom-rtfeed: {} datagrams sent\n", player.sent());
        // Play returns 0 even when the stop flag ended it early.
        return 0;
    } catch (const UsageError& e) {
        std::cerr << "skyloom-rtfeed: " << e.what() << "\n" << usage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "skyloom-rtfeed: " << e.what() << "\n";
        return 1;
    }
}

} // namespace rtfeed
