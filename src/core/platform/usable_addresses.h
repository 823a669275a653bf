#pragma once

// The machine's usable addresses: read by the platform (address_change.h, on Windows) and compared
// by the network layer (net/address_watch.h), which comes after it. A type only.

#include <set>
#include <string>

namespace orvane {

// The addresses that reach beyond this machine: neither loopback nor link-local, on an interface
// that is up ("192.0.2.7", "2001:db8::7").
using UsableAddresses = std::set<std::string>;

}  // namespace orvane
