/*
 * Supplies the process-wide real clock and paces a periodic loop on any clock. Tick times are
 * computed from a start point and a count of consumed ticks, so small delays do not add up. A
 * wake-up request and a waiting ticker meet through the Wakeup's mutex, pending flag and pointer
 * to the current wait's stop source.
 */
#include "base/clock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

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
        // The predicate stays false, so a spurious wake-up cannot end the sleep; only the deadline
        // or a stop does.
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

Clock& SystemClock() {
    static RealClock clock;
    return clock;
}

void Wakeup::request() {
    std::scoped_lock lock(m_mutex);
    m_pending = true;
    // Stopping under the lock keeps the pointer valid: takeWakeup clears it under the same lock
    // before the waiting call's stop source goes away.
    if (m_sleeping != nullptr) m_sleeping->request_stop();
}

Ticker::Ticker(Clock& clock, std::chrono::nanoseconds period, std::shared_ptr<Wakeup> wakeup)
    : m_clock(clock), m_start(clock.steadyNow()), m_period(period), m_wakeup(std::move(wakeup)) {}

bool Ticker::takeWakeup() {
    std::scoped_lock lock(m_wakeup->m_mutex);
    m_wakeup->m_sleeping = nullptr;
    return std::exchange(m_wakeup->m_pending, false);
}

void Ticker::delayNext(std::chrono::nanoseconds delay, std::optional<SteadyTime> from) {
    const SteadyTime notBefore = from.value_or(m_clock.steadyNow()) + delay;
    if (notBefore > m_start + m_period * (m_consumed + 1)) m_notBefore = notBefore;
}

bool Ticker::wait(std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (m_notBefore) {
        // A delayed tick: the period starts again from it.
        m_start = *m_notBefore - m_period;
        m_consumed = 0;
        m_notBefore.reset();
    }
    const SteadyTime due = m_start + m_period * (m_consumed + 1);
    if (m_wakeup == nullptr) {
        if (m_clock.steadyNow() < due && !m_clock.sleepUntil(due, stop)) return false;
    } else {
        // The sleep ends at the deadline, on stop, or on a wake-up request.
        std::stop_source interrupt;
        std::stop_callback forwardStop(stop, [&interrupt] { interrupt.request_stop(); });
        bool pending = false;
        {
            std::scoped_lock lock(m_wakeup->m_mutex);
            pending = m_wakeup->m_pending;
            // Checked and registered under one lock, so a request is either seen as pending or
            // interrupts the sleep.
            if (!pending) m_wakeup->m_sleeping = &interrupt;
        }
        if (!pending && m_clock.steadyNow() < due) m_clock.sleepUntil(due, interrupt.get_token());
        if (takeWakeup() && !stop.stop_requested()) {
            // The wake-up is this tick; the next one comes a full period later.
            m_start = m_clock.steadyNow();
            m_consumed = 0;
            return true;
        }
    }
    if (stop.stop_requested()) return false;
    // With a 10 s period and a return at 35 s, elapsed is 3, so the next tick is due at 40 s.
    const auto elapsed = (m_clock.steadyNow() - m_start) / m_period;
    m_consumed = std::max<std::int64_t>(m_consumed + 1, elapsed);
    return true;
}

}  // namespace orvane
