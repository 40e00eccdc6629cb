#pragma once
// The system timer's resolution around the main cycle and the simulator's dispatch loop: Windows
// sleeps in steps of its timer (15.6 ms unless raised); POSIX sleeps are fine-grained already. Every
// begin is matched by an end with the same value.

namespace os {

#ifdef _WIN32
// timeBeginPeriod / timeEndPeriod.
void beginTimerResolution(unsigned milliseconds);
void endTimerResolution(unsigned milliseconds);
#else
inline void beginTimerResolution(unsigned /*milliseconds*/) {}
inline void endTimerResolution(unsigned /*milliseconds*/) {}
#endif

} // namespace os
