#pragma once
// The traffic feed's shared state: the adding stack between the traffic reader and the traffic engine,
// the values the traffic filter reads, what the status area shows of the feed, and the calls the feed
// makes into the modules above it (hooks that the program wires at start-up).
// Threads: the traffic reader appends to the adding stack and the worker's pass takes from it, both
// through the functions below; the QNH reader sets the QNH; the window thread and the worker set the radius;
// the readers and the worker (its RealTraffic link) set the feed's status, the window thread reads it
// (atomics, the text under a lock).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "feed/traffic_record.h"

// ---- The adding stack -------------------------------------------------------------------------------

// The adding stack holds the accepted live flights between the traffic reader and the worker, oldest
// first, at most addingStackCapacity of them. The reader reads each datagram on its own thread and
// appends the accepted flight (gf_appendToAddingStack); a flight that finds the stack full is dropped and
// counted, and the reader logs the count as it logs the system's drops. At each pass the worker moves a
// bounded number of records out (gf_takeFromAddingStack) and works on them afterwards, so that the reader
// never waits while the engine takes a burst. The stack, its open flag and its mutex are the feed's own
// (feed_state.cpp): every other module reads and changes them through the functions below only.

// The most flights the adding stack holds: a few seconds of the heaviest feed in range, a bounded
// amount of memory whatever a sender sends.
inline constexpr std::size_t addingStackCapacity = 4096;
// Opens the stack to the traffic reader's appends, or closes it (a closed stack discards what is offered).
void gf_setAddingStackOpen(bool open);
// What became of a flight offered to the adding stack.
enum class AddingStackAppend { appended, full, closed };
// Appends the record when the stack is open and has room, stamped with the due pass (any thread).
AddingStackAppend gf_appendToAddingStack(TrafficRecord&& record, std::int64_t duePass);
// Moves howMany(waiting) records from the front of the adding stack to `into` (emptied first), waiting
// being the number of records in it. Once a burst is over (the stack empty again) the room it grew to is
// given back. Returns the number of records still waiting (worker thread).
std::size_t gf_takeFromAddingStack(std::vector<TrafficRecord>& into, std::size_t (*howMany)(std::size_t));
// The number of records waiting.
std::size_t gf_addingStackSize();
// The non-empty registrations of the records waiting, oldest first (copies: the stack may change as soon
// as this returns).
std::vector<std::string> gf_waitingRegistrations();
// Slots the stack holds, taken or free (tests of the room a burst makes it grow to and gives back).
std::size_t gf_addingStackSlots();
// Empties the adding stack (worker thread, or a test with no reader running).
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
// application-data folder. Sets realTrafficLocal and returns it. A failure to look at the file other than
// its absence throws std::filesystem::filesystem_error ("exists").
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
