/*
 * Supplies the real clocks and a ticker whose ticks lie on a fixed grid from its creation, so
 * delays in the caller do not add up. Ticker reads time through Clock alone.
 */
#include "clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace orvane {
namespace {

class RealClock final : public Clock {
public:
    SysTime now() override {
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    }
    SteadyTime steadyNow() override { return std::chrono::steady_clock::now(); }
    bool sleepUntil(SteadyTime deadline, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        // The predicate is never true, so a spurious wake-up cannot end the wait; the deadline or
        // a stop request does.
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

Ticker::Ticker(Clock& clock, std::chrono::nanoseconds period)
    : m_clock(clock), m_start(clock.steadyNow()), m_period(period) {}

bool Ticker::wait(std::stop_token stop) {
    if (stop.stop_requested()) return false;
    const SteadyTime due = m_start + m_period * (m_consumed + 1);
    if (m_clock.steadyNow() < due && !m_clock.sleepUntil(due, stop)) return false;
    if (stop.stop_requested()) return false;
    const auto elapsed = (m_clock.steadyNow() - m_start) / m_period;
    // With a 10 s period, a first call at 35 s returns at once and stores 3, so the next tick is
    // due at 40 s.
    m_consumed = std::max<std::int64_t>(m_consumed + 1, elapsed);
    return true;
}

}  // namespace orvane
