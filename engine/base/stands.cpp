/*
 * Keeps a worker-thread index from stand number to position in parkPositions, plus the aircraft
 * holding each occupied stand, and publishes an immutable copy of stand names and positions that
 * any thread may search for the nearest stand. Lookups rebuild the index once when an entry is
 * missing or no longer matches. Loading and clearing the list rebuild the index and publish a new
 * copy. The snapshot pointer and a one-entry cache of the last nearest answer share one mutex,
 * held only to swap or read them, so the distance walk runs unlocked on a shared_ptr that keeps
 * its copy alive.
 */
#include "engine/base/stands.h"

#include "core/version.h"
#include "refdata/park_airport_file.h"
#include "simlink/sim_link.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Worker thread only: stand number -> position in parkPositions.
std::unordered_map<std::uint32_t, std::size_t> standIndex;

// With duplicate stand numbers emplace keeps the first index, so a later stand with the same
// number is never found.
void lf_buildStandIndex() {
    standIndex.clear();
    standIndex.reserve(parkPositions.size());
    for (std::size_t i = 0; i < parkPositions.size(); ++i)
        standIndex.emplace(parkPositions[i].sid, i);
}

ParkPos* lf_lookUp(std::uint32_t sid) {
    const auto it = standIndex.find(sid);
    // The bounds check and the number comparison catch an index left stale by a list that shrank
    // or was reordered; both give nullptr so the caller rebuilds.
    if (it == standIndex.end() || it->second >= parkPositions.size()) return nullptr;
    ParkPos& stand = parkPositions[it->second];
    return stand.sid == sid ? &stand : nullptr;
}

// Worker thread only: stand number -> the live aircraft that occupies it.
std::unordered_map<std::uint32_t, std::uint32_t> standHolders;

// One publication: immutable once made.
struct StandSnapshot {
    struct Entry {
        std::string id;
        Lalo pos;
    };
    std::vector<Entry> stands;
};

// 55 m divided by 1852 m per nautical mile.
constexpr double nearestStandLimitNm = 0.029697624190064796; // 55 m
constexpr double sameSpotDegrees = 1e-8;

std::mutex snapshotMutex; // guards the pointer and the cache, never the walk
std::shared_ptr<const StandSnapshot> snapshot = std::make_shared<const StandSnapshot>();
struct NearestCache {
    // Only compared with the current snapshot's address, never dereferenced.
    const StandSnapshot* of = nullptr;
    Lalo pos{};
    std::string name;
    bool valid = false;
} cache;

} // namespace

ParkPos* gf_findStand(std::uint32_t sid) {
    if (sid == 0) return nullptr;
    // Example: stand 7 moved from index 3 to 5 after a reread; index 3 now holds another number,
    // so this lookup fails, the rebuild runs, and the second lookup finds index 5. A number absent
    // from the list costs a full rebuild on every call.
    if (ParkPos* stand = lf_lookUp(sid)) return stand;
    // The list changed under the index (read, cleared, reordered): build it again once.
    lf_buildStandIndex();
    return lf_lookUp(sid);
}

std::string gf_standNameOf(std::uint32_t sid) {
    if (sid == 0) return "sid==0?";
    const ParkPos* stand = gf_findStand(sid);
    return stand != nullptr ? stand->id : "sid==?";
}

void gf_occupyStand(std::uint32_t sid, std::uint32_t hexid) {
    ParkPos* stand = gf_findStand(sid);
    if (stand == nullptr) return;
    stand->occupied = true;
    // A second occupy by another aircraft replaces the holder.
    standHolders[sid] = hexid;
}

void gf_releaseStand(std::uint32_t sid, std::uint32_t hexid) {
    ParkPos* stand = gf_findStand(sid);
    if (stand == nullptr || !stand->occupied) return;
    const auto it = standHolders.find(sid);
    // Example: stand 12 held by aircraft A; a release by B returns here, a release by A clears the
    // mark and the entry.
    if (it != standHolders.end() && it->second != hexid) return;
    stand->occupied = false;
    if (it != standHolders.end()) standHolders.erase(it);
}

std::uint32_t gf_standHolder(std::uint32_t sid) {
    const ParkPos* stand = gf_findStand(sid);
    // 0 both for a free stand and for one marked without a known holder.
    if (stand == nullptr || !stand->occupied) return 0;
    const auto it = standHolders.find(sid);
    return it != standHolders.end() ? it->second : 0;
}

void gf_publishStandSnapshot() {
    // The copy is built before locking, so readers wait only for the pointer swap.
    auto next = std::make_shared<StandSnapshot>();
    next->stands.reserve(parkPositions.size());
    for (const ParkPos& stand : parkPositions)
        next->stands.push_back({stand.id, Lalo{stand.lat, stand.lon}});
    std::lock_guard lock(snapshotMutex);
    snapshot = std::move(next);
    // A new snapshot may be allocated at the address of the freed old one, so the address check in
    // the cache alone could match a stale answer.
    cache = NearestCache{};
}

std::string gf_loadParkStands(ParkAirportRead read) {
    // Published whether the install returns or throws: the list may have changed either way.
    standHolders.clear();
    // The destructor runs on every exit: the return, the rethrown user error and any other
    // exception.
    struct Publish {
        ~Publish() {
            lf_buildStandIndex();
            gf_publishStandSnapshot();
        }
    } publish;
    try {
        return parkAirport.install(std::move(read));
    } catch (const orv::UserErrorException&) {
        throw;
    } catch (const std::exception& e) {
        return fmt::format("{}: {}", "gf_readApf", e.what());
    }
}

void gf_clearParkStands() {
    gf_clearParkPositions();
    standIndex.clear();
    standHolders.clear();
    gf_publishStandSnapshot();
}

std::string gf_nearestStandName(const Lalo& pos) {
    if (!userOnGround.load()) return {};
    std::shared_ptr<const StandSnapshot> stands;
    {
        std::lock_guard lock(snapshotMutex);
        stands = snapshot;
        // A hit needs the same publication and a position within 1e-8 degrees on both axes.
        if (cache.valid && cache.of == stands.get() && std::abs(cache.pos.lat - pos.lat) < sameSpotDegrees &&
            std::abs(cache.pos.lon - pos.lon) < sameSpotDegrees)
            return cache.name;
    }
    if (stands->stands.empty()) return {};
    const StandSnapshot::Entry* best = nullptr;
    double bestNm = nearestStandLimitNm;
    for (const auto& entry : stands->stands) {
        const double d = gf_distanceNm(pos, entry.pos);
        // The first of equally near stands is kept.
        if (best == nullptr ? d <= bestNm : d < bestNm) {
            bestNm = d;
            best = &entry;
        }
    }
    std::string name = best != nullptr ? best->id : std::string{};
    std::lock_guard lock(snapshotMutex);
    // Written only if no publication replaced the snapshot during the walk; an empty answer is
    // cached too.
    if (snapshot == stands) cache = NearestCache{stands.get(), pos, name, true};
    return name;
}

void gf_resetStandIndexForTests() {
    standIndex.clear();
    standHolders.clear();
    std::lock_guard lock(snapshotMutex);
    snapshot = std::make_shared<const StandSnapshot>();
    cache = NearestCache{};
}
