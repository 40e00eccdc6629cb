/*
 * Raises and lowers the Windows timer resolution through timeBeginPeriod and timeEndPeriod,
 * counting each call in a process-wide atomic so tests can check that begins and ends balance.
 */
#include "platform/os/timer.h"

#include "platform/os/win32_headers.h"

#include <timeapi.h>

#include <atomic>

namespace os {

namespace {
std::atomic<int> held{0};
} // namespace

void beginTimerResolution(unsigned milliseconds) {
    ::timeBeginPeriod(milliseconds);
    held.fetch_add(1);
}

void endTimerResolution(unsigned milliseconds) {
    ::timeEndPeriod(milliseconds);
    held.fetch_sub(1);
}

int timerResolutionsHeld() {
    return held.load();
}

} // namespace os
