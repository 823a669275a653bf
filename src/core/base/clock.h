#pragma once

// Time as the background tasks see it (tests substitute their own clock) and the periodic Ticker
// that paces the poller and the heartbeat. A Wakeup may be requested from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/time_util.h"

namespace orvane {

using SteadyTime = std::chrono::steady_clock::time_point;

// Time as the background tasks see it; tests substitute their own.
class Clock {
public:
    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock() = default;

    virtual SysTime now() = 0;
    virtual SteadyTime steadyNow() = 0;
    // Sleeps until `deadline`; returns false at once when stop is requested.
    virtual bool sleepUntil(SteadyTime deadline, std::stop_token stop) = 0;
};

// The real clocks.
Clock& SystemClock();

// Asks a Ticker for a tick now (after a resume from sleep, when the network is back). Any thread
// may call request(); requests made while the ticker's owner is busy add up to one.
class Wakeup {
public:
    void request();

private:
    friend class Ticker;
    std::mutex m_mutex;
    bool m_pending = false;
    std::stop_source* m_sleeping = nullptr;  // the wait in progress, if any
};

// A periodic ticker measured from its creation. It holds at most one pending tick: after a long
// wait, the next `wait` returns at once, and the ticks missed meanwhile are dropped. A wake-up
// request takes the place of the next tick, and the ticks after it follow a period apart from it.
class Ticker {
public:
    Ticker(Clock& clock, std::chrono::nanoseconds period, std::shared_ptr<Wakeup> wakeup = nullptr);

    // Waits for the next tick or a wake-up request; false when stop was requested.
    bool wait(std::stop_token stop);
    // The next tick comes no sooner than `delay` from `from` (now when not given): a server asked to
    // be left alone for that long. The ticks after it follow a period apart from it. A wake-up
    // request still ends the wait.
    void delayNext(std::chrono::nanoseconds delay, std::optional<SteadyTime> from = std::nullopt);

private:
    bool takeWakeup();

    Clock& m_clock;
    SteadyTime m_start;
    std::chrono::nanoseconds m_period;
    std::shared_ptr<Wakeup> m_wakeup;
    std::int64_t m_consumed = 0;  // index of the last tick delivered
    std::optional<SteadyTime> m_notBefore;
};

}  // namespace orvane
