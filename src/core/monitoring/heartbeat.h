#pragma once

// The session heartbeat: a task on a thread of its own that confirms the session once a period.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "base/clock.h"
#include "net/http.h"
#include "portal/config.h"

namespace orvane {

struct HeartbeatSettings {
    Clock* clock = &SystemClock();
    std::chrono::nanoseconds period = std::chrono::seconds(60);
    HttpOptions http;
    std::shared_ptr<Wakeup> wakeup;  // when set, a request on it makes a check at once
};

// Confirms the session once per period, the first time one period after the start, and logs
// the answer. When the portal refuses the session, `onExpired` is called (on the heartbeat's
// thread; it must hand its work elsewhere and return). A check that could not be completed only
// logs and is tried again at the next tick.
std::jthread StartHeartbeat(std::shared_ptr<const Config> config, std::function<void()> onExpired,
                            HeartbeatSettings settings = {});

}  // namespace orvane
