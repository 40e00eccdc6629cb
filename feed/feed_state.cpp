#include "feed/feed_state.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/hooks.h"
#include "core/run_control.h"
#include "platform/os/folders.h"

std::mutex addingStackMutex;
TrafficRecordQueue addingStack;
ArrivedDatagrams arrivedDatagrams;
TrafficRecordQueue addingStackTaken;
bool addingStackOpen = false;
bool addingStackCollected = false;

// RANGE's default (a constant here: the setting objects of other files may not be built yet).
std::atomic<double> trafficRadiusNm{40.0};
std::atomic<std::int32_t> currentQnh{1013};
std::atomic<bool> realTrafficLocal{false};

FeedStatus feedStatus;

void gf_setAddingStackOpen(bool open) {
    std::lock_guard lock(addingStackMutex);
    addingStackOpen = open;
    addingStackCollected = false;
}

void gf_clearAddingStack() {
    {
        std::lock_guard lock(addingStackMutex);
        addingStack.clear();
        arrivedDatagrams.clear();
    }
    addingStackTaken.clear();
}

bool gf_detectLocalRealTraffic() {
    bool found = false;
    if (const auto roaming = os::roamingAppDataFolder()) {
        std::error_code ec;
        found = std::filesystem::exists(*roaming / "InsideSystems" / "RealTraffic.jar", ec);
    }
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
