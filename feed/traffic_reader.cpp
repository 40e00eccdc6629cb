// The traffic reader's side of the traffic feed, on the "Traffic Reader" thread: each datagram the
// receive loop hands on is read with the pure datagram reading (feed/traffic_datagram.cpp) and an
// accepted flight goes to the adding stack; the feed time, the callsigns gathered for the static parking
// and the flights the full adding stack refused are kept here.

#include "feed/traffic_reader.h"

#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/outside_text.h"
#include "core/settings.h"
#include "feed/feed_state.h"
#include "feed/traffic_datagram.h"

TrafficReader trafficReader;

TrafficReader::TrafficReader() : UdpReader("Traffic Reader") {}

void TrafficReader::onDatagram() {
    processLineSub();
}

void TrafficReader::onStopped() {
    feedStatus.trafficStatus.store(readerStopped);
    gf_feedHooks().repaintCounts();
    gf_log("Traffic Reader has stopped");
}

// Built again for each datagram, so a new reference position, park airport, radius or
// AIRBORNE_ONLY value counts from the next datagram. The values follow TrafficFilter's member
// order, so any new member must be added in the same place in both.
TrafficFilter TrafficReader::currentFilter() const {
    const TrafficFilterContext ctx = filterContext();
    return TrafficFilter{
        ctx.reference,
        trafficRadiusNm.load(),
        ctx.parkAirportElevation,
        ctx.parkAirportChosen,
        ctx.parkAirportPosition,
        ctx.parkAirportElevationFt,
        AIRBORNE_ONLY.value.load(),
    };
}

void TrafficReader::processLineSub() {
    try {
        // data_ views into the receive buffer and is valid only during this call; gatheredCallsign
        // views into the same bytes, so emplace copies it into a std::string.
        TrafficDatagramResult result = gf_readTrafficDatagram(data_, currentFilter());
        // The feed time is kept even when the datagram is dropped afterwards.
        if (result.feedTime) feedTimestamp.store(*result.feedTime);
        // The first check skips the lock while no collection runs. The second check under the lock
        // matters because takeCollectedCallsigns may end the collection in between; without it, a
        // callsign could land in the set after the set was taken.
        if (result.gatheredCallsign && !result.gatheredCallsign->empty() && collectCallsigns_.load()) {
            std::lock_guard lock(callsignMutex_);
            if (collectCallsigns_.load()) callsignSet_.emplace(*result.gatheredCallsign);
        }
        if (result.drop == TrafficDrop::error)
            logLimited("exception in processLineSub",
                       "exception in processLineSub: " + gf_outsideText(result.error));
        if (result.drop != TrafficDrop::none) return;
        // For example, enginePass 100 with feedDelayPasses 3 makes the flight due at pass 103.
        const std::int64_t duePass = gf_feedHooks().enginePass() + feedDelayPasses;
        if (gf_appendToAddingStack(std::move(result.record), duePass) == AddingStackAppend::full)
            stackFullDrops.fetch_add(1);
    } catch (const std::exception& e) {
        logLimited("exception in processLineSub", "exception in processLineSub: " + gf_outsideText(e.what()));
    }
}

void TrafficReader::onBookkeeping(bool last) {
    const std::uint64_t dropped = stackFullDrops.load();
    if (dropped == stackDropsLogged_) return;
    const auto now = logClock();
    // last skips the period check, so the final count is logged as the loop ends.
    if (!last && stackDropsLoggedAt_ && now - *stackDropsLoggedAt_ < dropLogPeriod) return;
    stackDropsLoggedAt_ = now;
    stackDropsLogged_ = dropped;
    gf_log(fmt::format("{}: {} flights dropped so far, the adding stack was full", name, dropped));
}

void TrafficReader::setReferencePosition(const Lalo& position) {
    std::lock_guard lock(contextMutex_);
    reference_ = position;
}

void TrafficReader::setParkAirport(FeedParkAirport parkAirport) {
    std::lock_guard lock(contextMutex_);
    parkAirport_ = std::move(parkAirport);
}

FeedParkAirport TrafficReader::parkAirport() const {
    std::lock_guard lock(contextMutex_);
    return parkAirport_;
}

TrafficFilterContext TrafficReader::filterContext() const {
    std::lock_guard lock(contextMutex_);
    const FeedParkAirport& park = parkAirport_;
    // The elevation is passed on only once the airport file's elevation is known; a park airport
    // counts as chosen when its code is not empty.
    return TrafficFilterContext{reference_,
                                park.fileElevation ? std::optional(park.elevationFt) : std::nullopt,
                                !park.code.empty(), park.position, park.elevationFt};
}

void TrafficReader::startCollectingCallsigns() {
    std::lock_guard lock(callsignMutex_);
    // The set is cleared before the flag is set, so no callsign from an earlier collection
    // remains.
    callsignSet_.clear();
    collectCallsigns_.store(true);
}

std::unordered_set<std::string> TrafficReader::takeCollectedCallsigns() {
    std::lock_guard lock(callsignMutex_);
    collectCallsigns_.store(false);
    // Ending the collection and handing over the set happen under one lock, so the caller gets
    // every callsign gathered and the reader is left with an empty set.
    return std::exchange(callsignSet_, {});
}

void TrafficReader::clearCallsigns() {
    std::lock_guard lock(callsignMutex_);
    callsignSet_.clear();
}
