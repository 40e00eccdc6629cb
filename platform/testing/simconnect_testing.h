#pragma once
// The simulator client's calls that only the tests and the stand-ins make (beside platform/simconnect).

#include "platform/simconnect/simconnect_types.h"

#include <cstdint>

// Bytes a datum of the program's types takes in a data block (INT32, INT64, FLOAT32, FLOAT64, STRING32);
// 0 for SIMCONNECT_DATATYPE_STRINGV and every other type.
std::uint32_t SimConnect_DatumSize(std::uint32_t dataType);

// Makes the next `count` calls named `callName` (e.g. "AICreateNonATCAircraft" or
// "SimConnect_AICreateNonATCAircraft") on this handle fail with SIMCONNECT_E_INJECTED without sending
// anything; count 0 removes the failure. For tests of the callers' failure paths.
HRESULT SimConnect_InjectFailure(HANDLE handle, const char* callName, std::uint32_t count);
