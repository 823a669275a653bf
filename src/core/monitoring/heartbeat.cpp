/*
 * Checks the session once a tick on its own thread, logging the outcome and reporting a refusal
 * through onExpired.
 */
#include "monitoring/heartbeat.h"

#include "base/log.h"
#include "portal/api.h"

namespace orvane {

std::jthread StartHeartbeat(std::shared_ptr<const Config> config, std::function<void()> onExpired,
                            HeartbeatSettings settings) {
    return std::jthread([config = std::move(config), onExpired = std::move(onExpired),
                         settings = std::move(settings)](std::stop_token stop) {
        Ticker ticker(*settings.clock, settings.period, settings.wakeup);
        HttpConnection connection;  // kept open from one check to the next
        HttpOptions http = settings.http;
        http.stop = stop;
        http.connection = &connection;
        while (ticker.wait(stop)) {
            auto reply = ValidateSession(*config, http);
            // A stop during the request ends the loop here, so an aborted check is neither logged
            // nor taken for an expiry.
            if (stop.stop_requested()) break;
            if (reply) {
                log::Print("Heartbeat OK");
                continue;
            }
            log::Print("Heartbeat failed:", reply.error());
            // The loop goes on after a refusal, so onExpired can be called again at later ticks.
            if (reply.error().refused() && onExpired) onExpired();
        }
    });
}

}  // namespace orvane
