#pragma once

// Whether a change of the machine's addresses brings the network back. Where the toolkit reports
// no reachability (the Windows build), the platform tells of every address change and the client
// compares what the machine has before and after. Pure; one thread at a time.

#include <utility>

#include "platform/usable_addresses.h"

namespace orvane {

class AddressWatch {
public:
    explicit AddressWatch(UsableAddresses now) : m_last(std::move(now)) {}

    // True when the machine has an address it did not have before: the network came back after
    // none, or the machine joined another one. Losing addresses is no return.
    bool report(UsableAddresses now);

private:
    UsableAddresses m_last;
};

}  // namespace orvane
