#pragma once
// The traffic feed's shared state: the adding stack between the traffic reader and the traffic engine,
// the values the traffic filter reads, what the status area shows of the feed, and the calls the feed
// makes into the modules above it (hooks that the program wires at start-up).
// Threads: the traffic reader appends to the adding stack under its mutex and the worker's pass collects
// and reads what arrived; the QNH reader sets the QNH; the window thread and the worker set the radius; the
// readers and the worker (its RealTraffic link) set the feed's status, the window thread reads it (atomics,
// the text under a lock).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "feed/traffic_record.h"

// ---- The adding stack -------------------------------------------------------------------------------

// The adding stack holds the accepted live flights, oldest first, in two parts: the traffic reader's part
// (addingStack, under addingStackMutex) and the engine's (addingStackTaken, worker thread only). At each
// pass the worker collects (gf_collectAddingStack) and the traffic engine takes the flights from the
// front of its part.
//
// While the worker collects (from its first collection after the stack opened until the stack closes),
// the reader's thread does no more than receive: it appends each traffic datagram's bytes to
// arrivedDatagrams, and the worker reads them when it collects, all of one pass with one copy of the
// filter. Otherwise (the stack closed, or open and not collected yet) the reader reads each datagram
// itself, for the feed time and the callsigns, and appends the accepted flights to addingStack. Either
// way the lock is held only for an append or a swap, so the reader never waits while the engine takes a
// burst of records.

// Traffic datagrams as the reader received them, back to back, not read yet.
class ArrivedDatagrams {
public:
    void append(std::string_view datagram) {
        bytes_.append(datagram);
        ends_.push_back(bytes_.size());
    }
    bool empty() const { return ends_.empty(); }
    std::size_t size() const { return ends_.size(); }
    std::string_view operator[](std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(start, ends_[i] - start);
    }
    // Empties it; the room stays.
    void clear() {
        bytes_.clear();
        ends_.clear();
    }
    void swap(ArrivedDatagrams& other) noexcept {
        bytes_.swap(other.bytes_);
        ends_.swap(other.ends_);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

// Guards addingStack, arrivedDatagrams, addingStackOpen and addingStackCollected. Hold it only for an
// append or a swap.
extern std::mutex addingStackMutex;
// The flights the traffic reader has appended since the worker last collected them.
extern TrafficRecordQueue addingStack;
// The datagrams the traffic reader has handed on since the worker last collected them.
extern ArrivedDatagrams arrivedDatagrams;
// The flights collected from the reader's part that the engine has not taken yet (worker thread only).
extern TrafficRecordQueue addingStackTaken;
// Whether the traffic reader may append (guarded by addingStackMutex).
extern bool addingStackOpen;
// Whether the worker collects: the reader hands the datagrams on unread (guarded by addingStackMutex).
extern bool addingStackCollected;
// Sets addingStackOpen under the mutex; the worker's next collection starts the hand-off again.
void gf_setAddingStackOpen(bool open);
// Moves every flight of addingStack to the back of addingStackTaken, then reads the arrived datagrams
// with the traffic reader's filter and appends the accepted ones behind them (worker thread). Defined with
// the traffic reader's reading (feed/traffic_datagram.cpp).
void gf_collectAddingStack();
// Empties both parts and the arrived datagrams (worker thread, or a test with no reader running).
void gf_clearAddingStack();

// The traffic reader stamps each queued record with the engine's pass (FeedHooks.enginePass) plus
// feedDelayPasses: the engine plays it 30 s after it arrived.
inline constexpr std::int64_t feedDelayPasses = 3000;

// ---- Values read by the traffic filter and the engine ----------------------------------------------

// The radius around the user within which live traffic is accepted (nautical miles). The traffic filter
// reads only this value: the range setter and the automatic range store every new radius here (window
// thread or worker). Starts at RANGE's default.
extern std::atomic<double> trafficRadiusNm;
// The QNH in whole hectopascals for the traffic engine; 1013 until a value arrives.
extern std::atomic<std::int32_t> currentQnh;
// RealTraffic runs on this computer: the readers listen on 127.0.0.1 only and hand on every datagram,
// and the TCP link is used.
extern std::atomic<bool> realTrafficLocal;

// RealTraffic counts as local when "RealTraffic.jar" lies in "InsideSystems" under the roaming
// application-data folder. Sets realTrafficLocal and returns it.
bool gf_detectLocalRealTraffic();

// ---- What the status area shows of the feed ---------------------------------------------------------

enum ReaderStatus : std::int32_t {
    readerFlowing = 1, // connected and data flowing
    readerNoData = 2,  // no new datagram since the previous watchdog call
    readerStopped = 3, // stopped or not started
};

// One copy of FeedStatus, taken at once (FeedStatus::value).
struct FeedStatusValue {
    bool realTrafficConnected = false;
    bool waitingForRealTraffic = true;
    ReaderStatus trafficStatus = readerStopped;
    ReaderStatus qnhStatus = readerStopped;
    std::int32_t qnh = 0;
    std::string realTrafficText;
};

struct FeedStatus {
    // The "RT" indicator: RealTraffic is connected (or the link is not used).
    std::atomic<bool> realTrafficConnected{false};
    // The run still waits for RealTraffic (the window reads it).
    std::atomic<bool> waitingForRealTraffic{true};
    std::atomic<std::int32_t> trafficStatus{readerStopped};
    std::atomic<std::int32_t> qnhStatus{readerStopped};
    // The QNH shown (hPa); 0 while none has arrived.
    std::atomic<std::int32_t> qnh{0};

    // "RT {} edition: {}" once RealTraffic has told its version; empty otherwise.
    std::string realTrafficText() const;
    void setRealTrafficText(std::string text);

    // Everything above, copied under the lock.
    FeedStatusValue value() const;

private:
    mutable std::mutex mutex_;
    std::string realTrafficText_;
};

extern FeedStatus feedStatus;

// ---- Calls into the modules above the feed ---------------------------------------------------------

// The user aircraft's state as the TCP link reports it to RealTraffic.
struct RtUserState {
    double lat = 0.0;              // degrees
    double lon = 0.0;              // degrees
    double pitch = 0.0;            // radians
    double bank = 0.0;             // radians
    double heading = 0.0;          // radians
    double altitudeFt = 0.0;       // feet
    double groundVelocityKn = 0.0; // knots
};

struct FeedHooks {
    // Repaint the counts band of the status area. Default: nothing.
    std::function<void()> repaintCounts;
    // RealTraffic was lost: take the live traffic out of the simulator (the engine). Default: nothing.
    std::function<void()> removeLiveTraffic;
    // The worker's copy of the user aircraft's state. Default: all zero (nothing is sent).
    std::function<RtUserState()> userState;
    // The engine's current pass (10 ms passes), read on the traffic reader's thread for each queued
    // record. Default: 0 (no engine).
    std::function<std::int64_t()> enginePass;
    // A reader thread failed. Default: shows and logs "The {} has stopped with error: {}" and requests
    // the stop "READER ERROR" with a restart after 15 seconds.
    std::function<void(std::string_view threadName, std::string_view error)> reportThreadError;
};

// The hooks in use. Write them only at start-up (or in a test before the code under test runs).
FeedHooks& gf_feedHooks();
void gf_resetFeedHooks();
