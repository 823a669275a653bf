/*
 * Keeps one process-wide counter of network changes. Callers only compare its values, so relaxed
 * order is enough; it publishes no other data.
 */
#include "net/network_change.h"

#include <atomic>

namespace orvane {
namespace {

std::atomic<std::uint64_t>& generation() {
    static std::atomic<std::uint64_t> value{0};
    return value;
}

}  // namespace

void NetworkChanged() {
    generation().fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t NetworkGeneration() {
    return generation().load(std::memory_order_relaxed);
}

}  // namespace orvane
