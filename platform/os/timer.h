#pragma once
// The system timer's resolution around the main cycle and the simulator's dispatch loop: Windows
// sleeps in steps of its timer (15.6 ms unless raised); POSIX sleeps are fine-grained already. Every
// begin is matched by an end with the same value.

namespace os {

// timeBeginPeriod / timeEndPeriod on Windows; nothing elsewhere. Both counted (timerResolutionsHeld).
void beginTimerResolution(unsigned milliseconds);
void endTimerResolution(unsigned milliseconds);

// The resolution raised for as long as the object lives, given back on every way out of its scope (an
// exception included).
class TimerResolution {
public:
    explicit TimerResolution(unsigned milliseconds) : milliseconds_(milliseconds) {
        beginTimerResolution(milliseconds_);
    }
    ~TimerResolution() { endTimerResolution(milliseconds_); }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

private:
    unsigned milliseconds_;
};

// Begins not yet ended, in the whole process (tests).
int timerResolutionsHeld();

} // namespace os
