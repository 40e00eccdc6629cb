/*
 * Lets tests make a connection's calls fail. SimConnect_InjectFailure takes the handle as a
 * Connection, and that connection records, under its own lock, how many failures are left for each
 * call name.
 */
#include "platform/testing/simconnect_testing.h"

#include "platform/simconnect/connection.h"
#include "platform/testing/wire_server.h"

#include <mutex>
#include <string>

namespace skyloom::simconnect {

void Connection::injectFailure(std::string_view callName, std::uint32_t count) {
    std::lock_guard lock(injectMutex_);
    // The prefix is dropped so that "AICreateNonATCAircraft" and
    // "SimConnect_AICreateNonATCAircraft" share one count; a new count replaces the old one.
    const std::string name(simwire::withoutPrefix(callName));
    if (count == 0)
        injected_.erase(name);
    else
        injected_[name] = count;
}

} // namespace skyloom::simconnect

std::uint32_t SimConnect_DatumSize(std::uint32_t dataType) {
    switch (dataType) {
    case SIMCONNECT_DATATYPE_INT32:
    case SIMCONNECT_DATATYPE_FLOAT32:
        return 4;
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64:
        return 8;
    case SIMCONNECT_DATATYPE_STRING32:
        return 32;
    default:
        return 0;
    }
}

HRESULT SimConnect_InjectFailure(HANDLE handle, const char* callName, std::uint32_t count) {
    auto* c = static_cast<skyloom::simconnect::Connection*>(handle);
    // A null handle or name is refused before the cast pointer is used.
    if (c == nullptr || callName == nullptr) return SIMCONNECT_E_INVALIDARG;
    c->injectFailure(callName, count);
    return SIMCONNECT_OK;
}
