/*
 * Tells a gained address from a mere loss by set inclusion, which needs both ranges sorted alike.
 */
#include "net/address_watch.h"

#include <algorithm>

namespace orvane {

bool AddressWatch::report(UsableAddresses now) {
    const bool gained = !std::includes(m_last.begin(), m_last.end(), now.begin(), now.end());
    m_last = std::move(now);
    return gained;
}

}  // namespace orvane
