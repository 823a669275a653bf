#pragma once

// Misbehaviour on purpose, for tests of the client: the portal answers late, with a 5xx status, with
// a body that is not JSON, or with a body that stops halfway. The server's threads call in here.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "portal_db.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::portal {

// A share `rate` of requests misbehaves, in a way drawn from the seed. Off unless `rate` > 0.
struct FaultMode {
    double rate = 0.0;
    std::uint64_t seed = 1;
    int delayMs = 300;
};

struct FaultCounts {
    std::atomic<long> late{0};
    std::atomic<long> serverError{0};
    std::atomic<long> notJson{0};
    std::atomic<long> cutShort{0};
};

// Draws the faults, and the order of each feed page, from one seeded generator, so that a seed
// repeats a whole run.
class FaultInjector {
public:
    explicit FaultInjector(FaultMode mode) : m_mode(mode), m_random(mode.seed) {}
    FaultInjector(const FaultInjector&) = delete;
    FaultInjector& operator=(const FaultInjector&) = delete;

    // Draws whether this request misbehaves. True when the answer has been put in `res`, to be sent
    // before the request's body is read; false when it is to be served, perhaps after a delay.
    bool Misbehave(httplib::Response& res);
    // A feed page in any order: the contract allows any, so the client must not rely on one.
    void Shuffle(std::vector<StoredAlert>& alerts);

    const FaultCounts& counts() const { return m_counts; }

private:
    FaultMode m_mode;
    std::mutex m_mutex;
    std::mt19937_64 m_random;
    FaultCounts m_counts;
};

}  // namespace orvane::portal
