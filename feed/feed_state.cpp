#include "feed/feed_state.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/hooks.h"
#include "core/known_folders.h"
#include "core/run_control.h"

// RANGE's default (a constant here: the setting objects of other files may not be built yet).
std::atomic<double> trafficRadiusNm{40.0};
std::atomic<std::int32_t> currentQnh{1013};
std::atomic<bool> realTrafficLocal{false};

FeedStatus feedStatus;

namespace {

// The adding stack. The mutex guards the queue and the open flag together, and is held only for one
// append, one take or one look at the queue (never while the engine works on what it took), and no other
// lock is taken while it is held. Every use of the three is in the functions below.
std::mutex addingStackMutex;
TrafficRecordQueue addingStack;
bool addingStackOpen = false;

} // namespace

void gf_setAddingStackOpen(bool open) {
    std::lock_guard lock(addingStackMutex);
    addingStackOpen = open;
}

AddingStackAppend gf_appendToAddingStack(TrafficRecord&& record, std::int64_t duePass) {
    std::lock_guard lock(addingStackMutex);
    if (!addingStackOpen) return AddingStackAppend::closed;
    if (addingStack.size() >= addingStackCapacity) return AddingStackAppend::full;
    record.pos.duePass = duePass;
    addingStack.push_back(std::move(record));
    return AddingStackAppend::appended;
}

std::size_t gf_takeFromAddingStack(std::vector<TrafficRecord>& into, std::size_t (*howMany)(std::size_t)) {
    into.clear();
    // Room a burst made the stack grow to goes here and is given back after the lock is released.
    TrafficRecordQueue grown;
    std::lock_guard lock(addingStackMutex);
    for (std::size_t n = howMany(addingStack.size()); n > 0 && !addingStack.empty(); --n) {
        into.push_back(std::move(addingStack.front()));
        addingStack.pop_front();
    }
    // A steady feed keeps the room it needs; only well beyond the first slots is it given back.
    if (addingStack.empty() && addingStack.capacity() > TrafficRecordQueue::keptSlots)
        addingStack.swap(grown);
    return addingStack.size();
}

std::size_t gf_addingStackSize() {
    std::lock_guard lock(addingStackMutex);
    return addingStack.size();
}

std::vector<std::string> gf_waitingRegistrations() {
    std::vector<std::string> registrations;
    std::lock_guard lock(addingStackMutex);
    for (const TrafficRecord& record : addingStack)
        if (!record.reg.empty()) registrations.push_back(record.reg);
    return registrations;
}

std::size_t gf_addingStackSlots() {
    std::lock_guard lock(addingStackMutex);
    return addingStack.capacity();
}

void gf_clearAddingStack() {
    TrafficRecordQueue emptied;
    std::lock_guard lock(addingStackMutex);
    addingStack.swap(emptied);
}

bool gf_detectLocalRealTraffic() {
    const std::filesystem::path jar = gf_getAppDataPath() / "InsideSystems" / "RealTraffic.jar";
    std::error_code ec;
    const auto status = std::filesystem::status(jar, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error("exists", jar, ec);
    const bool found = std::filesystem::exists(status);
    realTrafficLocal.store(found);
    return found;
}

std::string FeedStatus::realTrafficText() const {
    std::lock_guard lock(mutex_);
    return realTrafficText_;
}

void FeedStatus::setRealTrafficText(std::string text) {
    std::lock_guard lock(mutex_);
    realTrafficText_ = std::move(text);
}

FeedStatusValue FeedStatus::value() const {
    std::lock_guard lock(mutex_);
    return FeedStatusValue{realTrafficConnected.load(),
                           waitingForRealTraffic.load(),
                           static_cast<ReaderStatus>(trafficStatus.load()),
                           static_cast<ReaderStatus>(qnhStatus.load()),
                           qnh.load(),
                           realTrafficText_};
}

namespace {

FeedHooks defaultFeedHooks() {
    FeedHooks h;
    h.repaintCounts = [] {};
    h.removeLiveTraffic = [] {};
    h.userState = [] { return RtUserState{}; };
    h.enginePass = [] { return std::int64_t{0}; };
    h.reportThreadError = [](std::string_view threadName, std::string_view error) {
        gf_showMessage(fmt::format("The {} has stopped with error: {}", threadName, error), true);
        gf_requestStop(StopReason::ReaderError, 15);
    };
    return h;
}

FeedHooks g_hooks = defaultFeedHooks();

} // namespace

FeedHooks& gf_feedHooks() {
    return g_hooks;
}
void gf_resetFeedHooks() {
    g_hooks = defaultFeedHooks();
}
