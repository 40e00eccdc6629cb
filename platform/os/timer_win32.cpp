#include "platform/os/timer.h"

#include "platform/os/win32_headers.h"

#include <timeapi.h>

namespace os {

void beginTimerResolution(unsigned milliseconds) {
    ::timeBeginPeriod(milliseconds);
}

void endTimerResolution(unsigned milliseconds) {
    ::timeEndPeriod(milliseconds);
}

} // namespace os
