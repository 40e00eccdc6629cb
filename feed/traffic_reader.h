#pragma once
// The traffic reader ("Traffic Reader", traffic datagrams): each datagram its receive loop hands on is
// read with the traffic filter of the moment and an accepted flight is offered to the adding stack. It
// keeps the feed time, the callsigns gathered for the static parking and the count of flights the full
// adding stack refused.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/geodesy.h"
#include "feed/udp_reader.h"

struct TrafficFilter;

// The park airport as the traffic engine publishes it (its owner's one copy here); an empty code means
// none is chosen.
struct FeedParkAirport {
    std::string code;
    Lalo position;
    double elevationFt = 0.0;   // feet: the airports table's, then the airport file's once that is read
    bool fileElevation = false; // elevationFt is the airport file's (the ground rule's reference)
};

// Where the traffic filter stands: the user's position, the park airport and its elevation.
struct TrafficFilterContext {
    Lalo reference;                             // centre of the range filter
    std::optional<double> parkAirportElevation; // feet, from the park airport's airport file
    bool parkAirportChosen = false;             // a park airport is chosen (its code is not empty)
    Lalo parkAirportPosition;
    double parkAirportElevationFt = 0.0; // the park airport's elevation in the airports table
};

class TrafficReader : public UdpReader {
public:
    TrafficReader();

    // Reads the datagram (processLineSub).
    void onDatagram() override;
    void onStopped() override;
    // Logs the flights the full adding stack refused, at most once a dropLogPeriod while their count
    // grows and once more as the loop ends.
    void onBookkeeping(bool last) override;

    // Reads the datagram (gf_readTrafficDatagram) with a snapshot of the filter and offers an accepted
    // flight to the adding stack. Never throws: errors are logged as "exception in processLineSub: {}".
    void processLineSub();

    // The time of the latest traffic datagram (Unix seconds; 0 until one arrives or after a reset).
    std::atomic<double> feedTimestamp{0.0};
    // Accepted flights the adding stack refused because it was full, since the count was last reset.
    std::atomic<std::uint64_t> stackFullDrops{0};
    // The count above and its log report back at 0 (the thread's start, tests).
    void resetStackDrops() {
        stackFullDrops.store(0);
        stackDropsLogged_ = 0;
        stackDropsLoggedAt_.reset();
    }

    // The range filter's centre (the main cycle sets it every 5 seconds).
    void setReferencePosition(const Lalo& position);
    // The park airport as its owner in the traffic engine publishes it (written through the owner's feed
    // hook only).
    void setParkAirport(FeedParkAirport parkAirport);
    FeedParkAirport parkAirport() const;
    // One consistent copy of everything above.
    TrafficFilterContext filterContext() const;

    // Callsigns of the flights seen while collecting (static parking): the engine starts a collection
    // and later takes over what was gathered, which ends it.
    void startCollectingCallsigns();
    std::unordered_set<std::string> takeCollectedCallsigns();
    void clearCallsigns();
    bool collectingCallsigns() const { return collectCallsigns_.load(); }

private:
    TrafficFilter currentFilter() const;

    mutable std::mutex contextMutex_;
    Lalo reference_;
    FeedParkAirport parkAirport_;

    std::mutex callsignMutex_;
    std::unordered_set<std::string> callsignSet_;
    std::atomic<bool> collectCallsigns_{false};

    // The drop report's state (the reader's thread).
    std::uint64_t stackDropsLogged_ = 0;
    std::optional<LogThrottle::Clock::time_point> stackDropsLoggedAt_;
};

extern TrafficReader trafficReader;
