#pragma once
// The livery choice's request for an aircraft record, live or static: what the choice matches on (the
// airline, type, registration, size category and cargo flag) and the log text its lines begin with.
// Worker thread (the records are the worker's).

#include "engine/base/ac_records.h"
#include "liveries/livery_choice.h"

#include <string_view>

// The request views the record's texts and `logText`: both must outlive it. No title is given and none
// is chosen yet.
LiveryAircraft gf_liveryRequestOf(const AcData& ac, std::string_view logText);
