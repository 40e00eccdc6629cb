#include "engine/live/flight_plan_files.h"

#include "core/hooks.h"
#include "core/log.h"
#include "engine/base/engine_tables.h"
#include "simlink/flight_plans.h"
#include "simlink/sim_link.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

FlightPlanFiles flightPlanFiles;

namespace {

// The writer's stack: a few system calls deep, far below the default's megabytes.
constexpr std::size_t writerStackBytes = 128 * 1024;

// Runs on the writer: no allocation, no exception. A delete removes a file, or a folder only when empty;
// a missing file is no error.
void lf_perform(FlightPlanJob& job) noexcept {
    const std::error_code error =
        job.remove ? gf_removeFlightPlan(job.path) : gf_writeFlightPlan(job.path, job.text);
    job.ok = !error;
    job.error = error.value();
}

void lf_takeWrite(const FlightPlanJob& outcome) {
    const auto awaited = flightPlanFiles.awaitedWrite.find(outcome.oid);
    // A write whose object went (or was bound anew) meanwhile: its delete is queued behind it.
    if (awaited == flightPlanFiles.awaitedWrite.end() || awaited->second != outcome.ticket) return;
    flightPlanFiles.awaitedWrite.erase(awaited);
    LiveAc* ac = gf_findLiveByOid(outcome.oid);
    if (!ac) return;
    bool ok = outcome.ok;
    if (ok && gf_coreHooks().simulatorIs2020()) ok = gf_sendFlightPlan(ac->oid, outcome.path.string());
    ac->hasFlightPlan = ok;
    if (!ok) gf_logError(fmt::format("{} creating a flight plan failed", gf_acLogTextWithReg(*ac)));
}

} // namespace

// ---- FlightPlanWriter ----------------------------------------------------------------------------------

FlightPlanWriter::FlightPlanWriter() = default;

FlightPlanWriter::~FlightPlanWriter() {
    stop();
}

void FlightPlanWriter::post(std::vector<FlightPlanJob>& jobs) {
    if (jobs.empty()) return;
    if (!thread_.running()) {
        if (!thread_.start(flightPlanWriterName, writerStackBytes, [this] { run(); })) {
            std::lock_guard lock(mutex_);
            for (FlightPlanJob& job : jobs) {
                lf_perform(job);
                finished_.push_back(std::move(job));
            }
            jobs.clear();
            return;
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (incoming_.empty()) {
            incoming_.swap(jobs);
        } else {
            for (FlightPlanJob& job : jobs)
                incoming_.push_back(std::move(job));
        }
        roomForAll();
    }
    jobs.clear();
    wake_.notify_one();
}

void FlightPlanWriter::takeOutcomes(std::vector<FlightPlanJob>& into) {
    into.clear();
    std::lock_guard lock(mutex_);
    if (finished_.empty()) return;
    into.swap(finished_);
    roomForAll();
}

void FlightPlanWriter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // The jobs are freed here, on the thread that made them.
    std::lock_guard lock(mutex_);
    incoming_.clear();
    batch_.clear();
    finished_.clear();
    stopping_ = false;
    idle_.notify_all();
}

void FlightPlanWriter::roomForAll() {
    finished_.reserve(finished_.size() + batch_.size() + incoming_.size());
}

void FlightPlanWriter::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return (incoming_.empty() && batch_.empty()) || !thread_.running(); });
}

void FlightPlanWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
        if (stopping_) break;
        // Only the storage is exchanged: nothing is allocated or freed here.
        batch_.swap(incoming_);
        lock.unlock();
        for (FlightPlanJob& job : batch_) {
            if (stopping_) break;
            lf_perform(job);
        }
        lock.lock();
        if (stopping_) break;
        // Within the room the engine's side keeps (roomForAll); the jobs left behind are empty shells,
        // whose strings own no storage once moved from.
        for (FlightPlanJob& job : batch_)
            finished_.push_back(std::move(job));
        batch_.clear();
        if (incoming_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

// ---- The engine's side ---------------------------------------------------------------------------------

void FlightPlanFiles::reset() {
    writer.stop();
    asked.clear();
    awaitedWrite.clear();
    taken.clear();
}

void gf_askFlightPlan(LiveAc& ac) {
    // An outcome still awaited for this id belongs to an object that has gone.
    flightPlanFiles.awaitedWrite.erase(ac.oid);
    if (ac.orig.empty() || ac.dest.empty()) return;
    ac.hasFlightPlan = false;
    if (gf_flightPlanFolder().empty()) {
        gf_logError(fmt::format("{} creating a flight plan failed", gf_acLogTextWithReg(ac)));
        return;
    }
    FlightPlanJob job;
    job.oid = ac.oid;
    job.ticket = ++flightPlanFiles.lastTicket;
    job.path = gf_flightPlanPath(ac.oid);
    job.text = gf_flightPlanText(ac.orig, ac.dest, ac.sizeCat);
    flightPlanFiles.awaitedWrite[ac.oid] = job.ticket;
    flightPlanFiles.asked.push_back(std::move(job));
}

void gf_dropFlightPlan(LiveAc& ac) {
    const bool awaited = flightPlanFiles.awaitedWrite.erase(ac.oid) > 0;
    if ((ac.hasFlightPlan || awaited) && !gf_flightPlanFolder().empty()) {
        FlightPlanJob job;
        job.oid = ac.oid;
        job.remove = true;
        job.path = gf_flightPlanPath(ac.oid);
        flightPlanFiles.asked.push_back(std::move(job));
    }
    ac.hasFlightPlan = false;
}

void gf_takeFlightPlanOutcomes() {
    FlightPlanFiles& files = flightPlanFiles;
    files.writer.post(files.asked);
    files.writer.takeOutcomes(files.taken);
    for (const FlightPlanJob& outcome : files.taken) {
        if (!outcome.remove)
            lf_takeWrite(outcome);
        else if (!outcome.ok)
            gf_log(fmt::format("gf_removeFlightPlan: {}", std::system_category().message(outcome.error)));
    }
    // The jobs' paths and texts are freed on this thread, where they were made.
    files.taken.clear();
}

void gf_stopFlightPlanFiles() {
    flightPlanFiles.reset();
}

void gf_flightPlanWriterIdleForTests() {
    flightPlanFiles.writer.post(flightPlanFiles.asked);
    flightPlanFiles.writer.waitIdle();
}
