#pragma once
// The server's side of the simulator client's byte encoding (platform/simconnect/wire.h): what the
// stand-in simulator and the tests send the client, and the names of the client's requests.

#include "platform/simconnect/wire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skyloom::simwire {

// The call's name without the "SimConnect_" prefix, "" for an unknown kind.
std::string_view callName(std::uint32_t kind);
// A call's name as callName() gives it: without a leading "SimConnect_".
std::string_view withoutPrefix(std::string_view name);

// Appends the frame of a received message (its id and version travel in the head; its size is not
// sent). For SIMOBJECT_DATA(_BYTYPE), the data block runs from data() to the message's size.
void encodeMessage(std::string& out, const SIMCONNECT_RECV& message);
// The same with `version` in place of the message's own.
void encodeMessage(std::string& out, const SIMCONNECT_RECV& message, std::uint32_t version);

// The client's decodeMessage for a frame of `kind` with `size` bytes of body and version 0.
SIMCONNECT_RECV* decodeMessage(std::uint32_t kind, const char* body, std::size_t size,
                               std::vector<std::uint64_t>& storage);

} // namespace skyloom::simwire
