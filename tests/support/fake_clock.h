#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "base/clock.h"

namespace orvane::test {

// A clock that moves only when the test advances it. Sleepers wake when their deadline is reached.
class FakeClock final : public Clock {
public:
    explicit FakeClock(SysTime now = SysTime{std::chrono::sys_days{std::chrono::March / 5 / 2024}} +
                                     std::chrono::hours(12))
        : m_now(now) {}

    SysTime now() override {
        std::scoped_lock lock(m_mutex);
        return m_now;
    }
    SteadyTime steadyNow() override {
        std::scoped_lock lock(m_mutex);
        return m_steady;
    }
    bool sleepUntil(SteadyTime deadline, std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        ++m_sleeps;
        ++m_sleeping;
        m_cv.notify_all();
        m_cv.wait(lock, stop, [&] { return m_steady >= deadline; });
        --m_sleeping;
        return !stop.stop_requested();
    }

    void advance(std::chrono::nanoseconds by) {
        std::scoped_lock lock(m_mutex);
        m_now += by;
        m_steady += by;
        m_cv.notify_all();
    }

    // Waits (in real time, at most `limit`) until some task has gone to sleep `count` times in all.
    bool awaitSleeps(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_sleeps >= count && m_sleeping > 0; });
    }

    int sleeps() {
        std::scoped_lock lock(m_mutex);
        return m_sleeps;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    SysTime m_now;
    SteadyTime m_steady{};
    int m_sleeps = 0;
    int m_sleeping = 0;
};

}  // namespace orvane::test
