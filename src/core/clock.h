#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

#include "time_util.h"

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

// A periodic ticker measured from its creation. It holds at most one pending tick: after a long
// wait, the next `wait` returns at once, and the ticks missed meanwhile are dropped.
class Ticker {
public:
    Ticker(Clock& clock, std::chrono::nanoseconds period);

    // Waits for the next tick; false when stop was requested.
    bool wait(std::stop_token stop);

private:
    Clock& m_clock;
    SteadyTime m_start;
    std::chrono::nanoseconds m_period;
    std::int64_t m_consumed = 0;  // index of the last tick delivered
};

}  // namespace orvane
