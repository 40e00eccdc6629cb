#pragma once
// The probe's tests, as far as the dead-code check reads them (probe_allowed.txt sends it here): they
// drive the probe through its hook resetForTests, and through no other. Nothing builds this file.

namespace probe {

void resetForTests();

inline void startEachTest() {
    resetForTests();
}

} // namespace probe
