#pragma once
// The traffic engine's containers: the aircraft lists and queues (one owner, engineLists) and their
// index. They live for the whole process and belong to the worker thread.
//
// The aircraft lists are indexed by transponder address and by simulator object id. Keep the index in
// step (it also indexes static aircraft by stand): append with gf_appendLiveAc / gf_appendStaticAc, erase
// with the erase functions below, change an object id with gf_setObjectId. Code that edits the lists in any
// other way calls gf_reindexAircraft. The live list has a second index, the callsign and type of each live
// record (LiveTwinIndex below), which the same functions keep in step.

#include "engine/base/ac_records.h"
#include "simlink/sim_link.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The callsign and type of each live record by its transponder address, and how many live records show
// each pair: the twin check of a new flight (traffic_intake) is then a look-up, whatever the length of the
// list. Worker thread, as the list it belongs to (TrafficLists::liveTwins). The list's own functions keep
// it in step (gf_appendLiveAc, the erase functions, gf_reindexAircraft, the clear). Whatever changes a live
// record's callsign or type calls rekey afterwards: the intake of a known aircraft's record (its respawn
// check), the registration applied at its spawn, and each stand option learned from it (the registration's
// type). (A rekey after every step instead would add up to half to a pass of aircraft between samples.)
class LiveTwinIndex {
public:
    // Whether a live record shows the callsign `cs` with the type `type`.
    bool contains(const std::string& cs, const std::string& type) const;
    void add(const FlightIdent& ac, std::uint32_t hexid);
    // Forgets the record with this address.
    void remove(std::uint32_t hexid);
    // Reads the callsign and type of the record again (a record outside the live list is ignored).
    void rekey(const LiveAc& ac);
    // Builds the index again from the list.
    void rebuild(const std::vector<LiveAc>& list);
    void clear();
    void reserve(std::size_t records);

    // The same records under the same keys (a rebuild gives an equal index).
    bool operator==(const LiveTwinIndex&) const = default;

private:
    using Key = std::pair<std::string, std::string>; // callsign, type
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    void count(const Key& key, bool up);

    std::unordered_map<std::uint32_t, Key> keyOf_;
    std::unordered_map<Key, std::uint32_t, KeyHash> records_;
};

// The engine's aircraft lists and queues. Worker thread only: no lock guards them, and no other thread
// may touch them (the window thread posts requests to the engine's inbox instead); the one exception is
// selectedObjectId, an atomic the window thread reads.
struct TrafficLists {
    std::vector<LiveAc> liveAcs;
    // The callsigns and types of liveAcs, kept in step with it.
    LiveTwinIndex liveTwins;
    std::vector<StaticAc> staticAcs;

    // Creations waiting for their turn (one every 500 ms; live ones first).
    std::deque<AiCreateRecord> liveCreateQueue;
    std::deque<AiCreateRecord> staticCreateQueue;
    // Object ids waiting for their removal (one every 100 ms).
    std::deque<std::uint32_t> removalQueue;
    // Addresses of spawned live aircraft waiting for their create record; taken from the back.
    std::vector<std::uint32_t> pendingSpawns;
    // New objects being set up (copies of their "found" results; counter = passes since found, -1 done).
    std::vector<SimResult> setupList;
    // Addresses of live aircraft waiting for the coupled-callsign search (one per second). Each live
    // aircraft waits there at most once, and leaves it when its record is erased.
    std::deque<std::uint32_t> coupledSearchQueue;
    // The livery chosen for an address, reused when the address is spawned again in this run.
    std::unordered_map<std::uint32_t, std::string_view> liveryCache;
    // Match keys for which no livery was found.
    std::set<std::string> noMatchSet;
    // Callsigns of aircraft taken out as ghosts.
    std::vector<std::string> ghostList;
    // The object id chosen in the callsign box (0: none); read by the window thread.
    std::atomic<std::uint32_t> selectedObjectId{0};
    // The engine's copy of the user aircraft's state, refreshed every 100 passes.
    UserState engineUserState;
};

extern TrafficLists engineLists;

// The most live aircraft the engine keeps: far more than the busiest feed has in range, so that only a
// faulty or hostile sender reaches it. New flights beyond it are refused (traffic_intake).
inline constexpr std::size_t liveAcsBound = 4096;

// ---- Finding and keeping records ------------------------------------------------------------------

LiveAc* gf_findLiveByHexid(std::uint32_t hexid);
// Queues the live aircraft for the coupled search and the static duplicate check, unless it waits
// there already (its turn then sees its state at that time).
void gf_queueCoupledSearch(std::uint32_t hexid);
LiveAc* gf_findLiveByOid(std::uint32_t oid);
StaticAc* gf_findStaticByHexid(std::uint32_t hexid);
StaticAc* gf_findStaticByOid(std::uint32_t oid);

LiveAc& gf_appendLiveAc(LiveAc record);
StaticAc& gf_appendStaticAc(StaticAc record);
// Positions in staticAcs of the static aircraft at stand `sid`, in list order (none for stand 0).
std::vector<std::size_t> gf_staticsAtStand(std::uint32_t sid);
// Moves the static aircraft at `position` to stand `sid`, keeping the stand index in step.
void gf_setStaticStand(std::size_t position, std::uint32_t sid);
// Sets the record's object id (live or static, by its address) and the index with it. Ids 0 are not
// indexed.
void gf_setObjectId(StaticAc& record, std::uint32_t oid);
// The two ways a live record leaves liveAcs. Either gives back everything the record holds outside the
// list first: the stand it holds (occupied mark and holder), its queued creation and pending spawn, its
// set-up entry and its duplicate-check turn. Erase live records in no other way.
// The live record at `position` goes; the last record takes its place.
void gf_eraseLiveAc(std::size_t position);
// Every live record whose eraseNow or eraseDropped flag is set goes, the others keep their order;
// returns how many went.
std::size_t gf_compactLiveAcs();
// The last record takes the place of the erased one.
void gf_swapEraseStaticAc(std::size_t position);
// Builds the index again from the lists.
void gf_reindexAircraft();

// ---- Reserve and clear (the engine's reset, engine_reset, calls these) ---------------------------------

// Once per process: room for the usual numbers of aircraft, results and lists.
void gf_reserveTrafficTables();
// Every list, queue, set and index emptied (capacity kept), the selected id 0, the engine's user state
// cleared.
void gf_clearTrafficTables();

// Empties the livery cache: the daily step, so that a long run does not hold every address it ever saw.
void gf_clearLiveryCache();

// Tests only: the tables emptied and the reservation forgotten.
void gf_resetTrafficTablesForTests();
