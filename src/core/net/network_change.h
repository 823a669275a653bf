#pragma once

// A process-wide notice that the network changed: an interface came up or went down, the machine
// joined another network, or it resumed from sleep. What a transport worked out for the network
// it had (the proxy for each origin, on Windows) is worked out again before its next request.
// Any thread.
//
// The application calls NetworkChanged() from its network-change events. A transport keeps the
// NetworkGeneration() of what it remembers, and drops what it remembers when the number has moved
// on. The libcurl transport remembers no proxy (libcurl reads the environment at each request),
// so only the WinHTTP transport has anything to drop.

#include <cstdint>

namespace orvane {

// Tells every transport of the process that the network changed.
void NetworkChanged();

// A number that each NetworkChanged() increases; the same number means the same network.
std::uint64_t NetworkGeneration();

}  // namespace orvane
