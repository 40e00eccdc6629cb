/*
 * Owns the traffic lists (engineLists) and the indexes kept beside them. For live and static
 * records there are maps from transponder address and from object id to list position, and a
 * multimap from stand to static positions. For live records there is also the twin index, which
 * counts callsign/type pairs. The functions here change a list and its indexes together. Finds
 * check the stored field again, so a stale entry gives nullptr rather than a wrong record. Live
 * records leave only through lf_eraseLiveRecords, which first gives back stands, queue entries and
 * twin counts. gf_reserveTrafficTables sizes everything once.
 */
#include "engine/base/engine_tables.h"

#include "engine/base/ac_commands.h"
#include "engine/base/stands.h"

#include <algorithm>
#include <functional>

TrafficLists engineLists;

std::size_t LiveTwinIndex::KeyHash::operator()(const Key& key) const {
    const std::size_t h = std::hash<std::string>{}(key.first);
    // Mixes the first hash, shifted both ways, into the second, so the pair ("A","B") and the pair
    // ("B","A") usually hash apart.
    return h ^ (std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

bool LiveTwinIndex::contains(const std::string& cs, const std::string& type) const {
    return records_.contains(Key{cs, type});
}

// A reference count per pair. Up adds one, creating the entry at 0 first. Down takes one away and
// erases the entry at zero. A down for an absent pair is ignored.
void LiveTwinIndex::count(const Key& key, bool up) {
    if (up) {
        ++records_[key];
        return;
    }
    const auto it = records_.find(key);
    if (it != records_.end() && --it->second == 0) records_.erase(it);
}

void LiveTwinIndex::add(const FlightIdent& ac, std::uint32_t hexid) {
    remove(hexid); // an address is in the list once: a record appended again replaces the old one
    Key key{ac.cs, ac.type};
    count(key, true);
    // keyOf_ keeps the pair under which this address was counted, so remove and rekey take away
    // exactly that count after the record's callsign or type changed.
    keyOf_.emplace(hexid, std::move(key));
}

void LiveTwinIndex::remove(std::uint32_t hexid) {
    const auto it = keyOf_.find(hexid);
    if (it == keyOf_.end()) return;
    count(it->second, false);
    keyOf_.erase(it);
}

void LiveTwinIndex::rekey(const LiveAc& ac) {
    const auto& list = engineLists.liveAcs;
    // Only a record stored inside engineLists.liveAcs is rekeyed. The pointer range test, using
    // std::less for a total order, skips copies. An unchanged pair costs nothing. Otherwise the
    // old pair loses one and the new pair gains one, e.g. ("SWR1","A320") to ("SWR1","A321").
    if (list.empty() || std::less<const LiveAc*>()(&ac, list.data()) ||
        !std::less<const LiveAc*>()(&ac, list.data() + list.size()))
        return;
    const auto it = keyOf_.find(ac.hexid);
    if (it == keyOf_.end()) return;
    Key& key = it->second;
    if (key.first == ac.cs && key.second == ac.type) return;
    count(key, false);
    key = Key{ac.cs, ac.type};
    count(key, true);
}

void LiveTwinIndex::rebuild(const std::vector<LiveAc>& list) {
    clear();
    // add removes an address first, so a repeated address later in the list replaces the earlier
    // record's count.
    for (const LiveAc& ac : list)
        add(ac, ac.hexid);
}

void LiveTwinIndex::clear() {
    keyOf_.clear();
    records_.clear();
}

void LiveTwinIndex::reserve(std::size_t records) {
    keyOf_.reserve(records);
    records_.reserve(records);
}

void gf_clearLiveryCache() {
    engineLists.liveryCache.clear();
}

namespace {

// Position in the list by transponder address and by object id (ids 0 are not kept).
struct AcIndex {
    // One position per address or id: a later add for the same value overwrites the earlier one.
    std::unordered_map<std::uint32_t, std::uint32_t> byHexid;
    std::unordered_map<std::uint32_t, std::uint32_t> byOid;
    std::unordered_multimap<std::uint32_t, std::uint32_t> bySid; // stands 0 are not kept

    void clear() {
        byHexid.clear();
        byOid.clear();
        bySid.clear();
    }
    void add(const StaticAc& ac, std::size_t position) {
        const auto p = static_cast<std::uint32_t>(position);
        byHexid[ac.hexid] = p;
        if (ac.oid != 0) byOid[ac.oid] = p;
        if (ac.sid != 0) bySid.emplace(ac.sid, p);
    }
    // Forgets the record at `position` (only the entries that still point to it).
    void remove(const StaticAc& ac, std::size_t position) {
        const auto p = static_cast<std::uint32_t>(position);
        // The position check spares an entry that another record with the same key has since
        // taken.
        if (auto it = byHexid.find(ac.hexid); it != byHexid.end() && it->second == p) byHexid.erase(it);
        if (ac.oid != 0)
            if (auto it = byOid.find(ac.oid); it != byOid.end() && it->second == p) byOid.erase(it);
        if (ac.sid != 0) {
            auto [from, to] = bySid.equal_range(ac.sid);
            // Only one matching entry is erased, and the loop stops at once, because erase
            // invalidates `from`.
            for (; from != to; ++from)
                if (from->second == p) {
                    bySid.erase(from);
                    break;
                }
        }
    }
};

AcIndex liveIndex;
AcIndex staticIndex;
bool reserved = false;

template <class Ac>
Ac* lf_find(std::vector<Ac>& list, const std::unordered_map<std::uint32_t, std::uint32_t>& map,
            std::uint32_t key, std::uint32_t Ac::*field) {
    const auto it = map.find(key);
    // Two checks make a stale entry harmless: a position past the end, or a record whose field no
    // longer holds the key, both give nullptr.
    if (it == map.end() || it->second >= list.size()) return nullptr;
    Ac& ac = list[it->second];
    return ac.*field == key ? &ac : nullptr;
}

// Rebuilds the whole index from positions 0..n-1. It is used after an order-keeping erase shifts
// every later record.
template <class Ac> void lf_reindex(const std::vector<Ac>& list, AcIndex& index) {
    index.clear();
    for (std::size_t i = 0; i < list.size(); ++i)
        index.add(list[i], i);
}

// Removes a record in O(1) by moving the last record into the gap. Its entries are taken out under
// `last` and put back under `position`: erasing 1 of [A,B,C] gives [A,C], with C now at 1.
template <class Ac> void lf_swapErase(std::vector<Ac>& list, AcIndex& index, std::size_t position) {
    if (position >= list.size()) return;
    index.remove(list[position], position);
    const std::size_t last = list.size() - 1;
    if (position != last) {
        index.remove(list[last], last);
        list[position] = std::move(list[last]);
        index.add(list[position], position);
    }
    list.pop_back();
}

} // namespace

LiveAc* gf_findLiveByHexid(std::uint32_t hexid) {
    return lf_find<LiveAc>(engineLists.liveAcs, liveIndex.byHexid, hexid, &LiveAc::hexid);
}

LiveAc* gf_findLiveByOid(std::uint32_t oid) {
    // Id 0 means no object id and is never indexed.
    if (oid == 0) return nullptr;
    return lf_find<LiveAc>(engineLists.liveAcs, liveIndex.byOid, oid, &LiveAc::oid);
}

StaticAc* gf_findStaticByHexid(std::uint32_t hexid) {
    return lf_find<StaticAc>(engineLists.staticAcs, staticIndex.byHexid, hexid, &StaticAc::hexid);
}

StaticAc* gf_findStaticByOid(std::uint32_t oid) {
    if (oid == 0) return nullptr;
    return lf_find<StaticAc>(engineLists.staticAcs, staticIndex.byOid, oid, &StaticAc::oid);
}

// The returned reference lasts until the list reallocates or a record is erased.
LiveAc& gf_appendLiveAc(LiveAc record) {
    engineLists.liveAcs.push_back(std::move(record));
    const LiveAc& ac = engineLists.liveAcs.back();
    liveIndex.add(ac, engineLists.liveAcs.size() - 1);
    engineLists.liveTwins.add(ac, ac.hexid);
    return engineLists.liveAcs.back();
}

StaticAc& gf_appendStaticAc(StaticAc record) {
    engineLists.staticAcs.push_back(std::move(record));
    staticIndex.add(engineLists.staticAcs.back(), engineLists.staticAcs.size() - 1);
    return engineLists.staticAcs.back();
}

std::vector<std::size_t> gf_staticsAtStand(std::uint32_t sid) {
    std::vector<std::size_t> positions;
    if (sid == 0) return positions;
    auto [from, to] = staticIndex.bySid.equal_range(sid);
    // Each entry is checked against the record's current stand. Positions come back ascending, in
    // list order.
    for (; from != to; ++from)
        if (from->second < engineLists.staticAcs.size() && engineLists.staticAcs[from->second].sid == sid)
            positions.push_back(from->second);
    std::sort(positions.begin(), positions.end());
    return positions;
}

void gf_setStaticStand(std::size_t position, std::uint32_t sid) {
    StaticAc& ac = engineLists.staticAcs.at(position);
    // Remove before changing sid and add after, so the stand entry moves with the record. at()
    // throws on a bad position.
    staticIndex.remove(ac, position);
    ac.sid = sid;
    staticIndex.add(ac, position);
}

void gf_setObjectId(StaticAc& record, std::uint32_t oid) {
    // The address decides which index is used. The old id's entry goes only if it points at this
    // record's position. The new id is indexed only when the address is indexed.
    const bool live = gf_isLiveHexid(record.hexid);
    AcIndex& index = live ? liveIndex : staticIndex;
    const auto hit = index.byHexid.find(record.hexid);
    if (record.oid != 0)
        if (auto it = index.byOid.find(record.oid);
            it != index.byOid.end() && hit != index.byHexid.end() && it->second == hit->second)
            index.byOid.erase(it);
    record.oid = oid;
    if (oid != 0 && hit != index.byHexid.end()) index.byOid[oid] = hit->second;
}

void gf_queueCoupledSearch(std::uint32_t hexid) {
    // A linear search keeps each address in the queue once, in the order of its first request.
    if (std::find(engineLists.coupledSearchQueue.begin(), engineLists.coupledSearchQueue.end(), hexid) ==
        engineLists.coupledSearchQueue.end())
        engineLists.coupledSearchQueue.push_back(hexid);
}

void gf_swapEraseStaticAc(std::size_t position) {
    lf_swapErase(engineLists.staticAcs, staticIndex, position);
}

namespace {

// Gives back everything a live record holds outside engineLists.liveAcs: the stand it holds (mark and
// holder), its queued creation and pending spawn, its set-up entry, its turn in the duplicate-check queue
// and its callsign and type in the twin index.
void lf_giveBack(const LiveAc& ac) {
    if (ac.sid != 0) gf_releaseStand(ac.sid, ac.hexid);
    std::erase(engineLists.pendingSpawns, ac.hexid);
    gf_dropQueuedCreate(engineLists.liveCreateQueue, ac.hexid);
    // Only the live-object-found set-up entries of this address go; other kinds stay.
    std::erase_if(engineLists.setupList, [&](const SimResult& s) {
        return s.kind == SimResultKind::liveObjectFound && s.value == ac.hexid;
    });
    std::erase(engineLists.coupledSearchQueue, ac.hexid);
    engineLists.liveTwins.remove(ac.hexid);
}

// The only way live records leave engineLists.liveAcs: every record `erase` picks gives back what it holds
// and goes. keepOrder: the others keep their order (one pass over the list); else the last record takes the
// place of each one that goes.
template <class Pick> std::size_t lf_eraseLiveRecords(Pick erase, bool keepOrder) {
    std::size_t gone = 0;
    // Give-back runs for every picked record before anything moves, so each record is read in its
    // own place.
    for (const LiveAc& ac : engineLists.liveAcs)
        if (erase(ac)) {
            lf_giveBack(ac);
            ++gone;
        }
    if (gone == 0) return 0;
    if (keepOrder) {
        // erase_if calls the pick again on the same records, so the pick must give the same answer
        // twice. Every later position shifts, so the whole live index is rebuilt.
        std::erase_if(engineLists.liveAcs, erase);
        lf_reindex(engineLists.liveAcs, liveIndex);
        return gone;
    }
    // A backward walk: each swap pulls in a record from the end that was already checked and kept,
    // so no record is skipped or checked twice.
    for (std::size_t i = engineLists.liveAcs.size(); i-- > 0;)
        if (erase(engineLists.liveAcs[i])) lf_swapErase(engineLists.liveAcs, liveIndex, i);
    return gone;
}

} // namespace

void gf_eraseLiveAc(std::size_t position) {
    if (position >= engineLists.liveAcs.size()) return;
    const LiveAc* target = &engineLists.liveAcs[position];
    // Compares addresses, not hexid, so exactly the record at `position` goes even when
    // transponder addresses repeat.
    lf_eraseLiveRecords([target](const LiveAc& ac) { return &ac == target; }, false);
}

std::size_t gf_compactLiveAcs() {
    // The other records keep their order. Returns how many records went.
    return lf_eraseLiveRecords([](const LiveAc& ac) { return ac.eraseNow || ac.eraseDropped; }, true);
}

// Rebuilds all three indexes from the lists as they stand.
void gf_reindexAircraft() {
    lf_reindex(engineLists.liveAcs, liveIndex);
    engineLists.liveTwins.rebuild(engineLists.liveAcs);
    lf_reindex(engineLists.staticAcs, staticIndex);
}

void gf_reserveTrafficTables() {
    if (reserved) return;
    reserved = true;
    // Room for the busiest feeds (every flight in range has a live record, a thousand flights and more),
    // its memory touched here once: a live record is over a kilobyte, and the first touch of fresh pages
    // is slow, so growing the list in a pass (or filling fresh room with the hundreds of newcomers of a
    // first pass) stalled that pass for tens of milliseconds.
    if (engineLists.liveAcs.empty()) {
        // Resize then clear leaves the capacity in place, with its pages touched once by
        // constructing and destroying the records.
        engineLists.liveAcs.resize(liveAcsBound);
        engineLists.liveAcs.clear();
    }
    engineLists.staticAcs.reserve(256);
    engineLists.setupList.reserve(128);
    engineLists.pendingSpawns.reserve(64);
    engineLists.ghostList.reserve(64);
    liveIndex.byHexid.reserve(liveAcsBound);
    liveIndex.byOid.reserve(liveAcsBound);
    engineLists.liveTwins.reserve(liveAcsBound);
    staticIndex.byHexid.reserve(512);
    staticIndex.byOid.reserve(512);
    engineLists.liveryCache.reserve(512);
}

// clear() keeps each container's capacity. `reserved` stays true, so reserving is not repeated
// until gf_resetTrafficTablesForTests.
void gf_clearTrafficTables() {
    engineLists.setupList.clear();
    engineLists.ghostList.clear();
    engineLists.liveryCache.clear();
    engineLists.pendingSpawns.clear();
    engineLists.removalQueue.clear();
    engineLists.liveCreateQueue.clear();
    engineLists.staticCreateQueue.clear();
    engineLists.coupledSearchQueue.clear();
    engineLists.staticAcs.clear();
    engineLists.liveAcs.clear();
    liveIndex.clear();
    engineLists.liveTwins.clear();
    staticIndex.clear();
    engineLists.noMatchSet.clear();
    engineLists.selectedObjectId = 0;
    engineLists.engineUserState = UserState{};
}

void gf_resetTrafficTablesForTests() {
    gf_clearTrafficTables();
    reserved = false;
}
