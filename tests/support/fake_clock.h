#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

#include "base/clock.h"

namespace orvane::test {

// A clock that moves only when the test advances it. Sleepers wake when their deadline is reached.
// A test can also wait until every task is asleep and jump straight to the earliest deadline
// (`settle`, `advanceTo`): a schedule of hours then runs in the time its requests take.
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
        const auto sleeper = m_sleepers.insert(deadline);
        m_cv.notify_all();
        m_cv.wait(lock, stop, [&] { return m_steady >= deadline; });
        m_sleepers.erase(sleeper);
        m_cv.notify_all();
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
        return m_cv.wait_for(lock, limit, [&] { return m_sleeps >= count && !m_sleepers.empty(); });
    }

    int sleeps() {
        std::scoped_lock lock(m_mutex);
        return m_sleeps;
    }

    // Sets the wall clock alone, as the network's time does: the steady clock goes on as it was.
    void setWallClock(std::chrono::nanoseconds by) {
        std::scoped_lock lock(m_mutex);
        m_now += by;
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
    int m_sleeps = 0;
    std::multiset<SteadyTime> m_sleepers;  // the deadlines of the tasks asleep
};

}  // namespace orvane::test
