#pragma once

// A simulated clock for tasks on threads of their own: time moves only when the test moves it, and
// the test can wait until every task is asleep, then jump straight to the earliest deadline. A
// schedule of hours then runs in the time its requests take.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "base/clock.h"

namespace orvane::test {

class SimClock final : public Clock {
public:
    explicit SimClock(SysTime now) : m_now(now) {}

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
        const auto sleeper = m_sleepers.insert(deadline);
        m_cv.notify_all();
        m_cv.wait(lock, stop, [&] { return m_steady >= deadline; });
        m_sleepers.erase(sleeper);
        m_cv.notify_all();
        return !stop.stop_requested();
    }

    // Moves both clocks on to `deadline` (never back), waking the sleepers that it reaches.
    void advanceTo(SteadyTime deadline) {
        std::scoped_lock lock(m_mutex);
        if (deadline <= m_steady) return;
        m_now += deadline - m_steady;
        m_steady = deadline;
        m_cv.notify_all();
    }

    // Wakes `settle` to look at its interruption again.
    void poke() {
        std::scoped_lock lock(m_mutex);
        m_cv.notify_all();
    }

    // Waits, in real time and at most `limit`, until exactly `tasks` sleepers wait for a deadline
    // still ahead, or `interrupted` holds. Gives the earliest deadline when they sleep, nothing
    // when interrupted or when the limit passed (`stuck` tells which).
    std::optional<SteadyTime> settle(std::size_t tasks, const std::function<bool()>& interrupted,
                                     std::chrono::milliseconds limit, bool& stuck) {
        std::unique_lock lock(m_mutex);
        bool asleep = false;
        const bool done = m_cv.wait_for(lock, limit, [&] {
            asleep = m_sleepers.size() == tasks && (tasks == 0 || *m_sleepers.begin() > m_steady);
            return asleep || interrupted();
        });
        stuck = !done;
        if (!done || !asleep) return std::nullopt;
        return tasks == 0 ? m_steady : *m_sleepers.begin();
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_cv;
    SysTime m_now;
    SteadyTime m_steady{};
    std::multiset<SteadyTime> m_sleepers;
};

}  // namespace orvane::test
