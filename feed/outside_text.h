#pragma once
// The made-safe outside text and the log throttle are the core's (core/outside_text.h): the feed's
// readers and the scans share them.

#include "core/outside_text.h"
