/*
 * Counts begins and ends of timer resolution without touching the system, since POSIX sleeps need
 * no raised resolution.
 */
#include "platform/os/timer.h"

#include <atomic>

namespace os {

namespace {
std::atomic<int> held{0};
} // namespace

void beginTimerResolution(unsigned /*milliseconds*/) {
    held.fetch_add(1);
}

void endTimerResolution(unsigned /*milliseconds*/) {
    held.fetch_sub(1);
}

int timerResolutionsHeld() {
    return held.load();
}

} // namespace os
