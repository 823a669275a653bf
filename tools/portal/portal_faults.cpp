/*
 * Draws a fault kind per request from one locked generator, then counts it and either delays the
 * request or writes a bad answer into the response.
 */
#include "portal_faults.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "portal_http.h"

namespace orvane::portal {

bool FaultInjector::Misbehave(httplib::Response& res) {
    if (m_mode.rate <= 0.0) return false;
    int kind = -1;
    {
        // Covers only the draws, so the sleep below holds up no other request. A rate of 0.25
        // picks about one request in four; the others keep -1 and are served.
        std::scoped_lock lock(m_mutex);
        if (std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < m_mode.rate) {
            kind = std::uniform_int_distribution<int>(0, 3)(m_random);
        }
    }
    switch (kind) {
        case 0:
            ++m_counts.late;
            std::this_thread::sleep_for(std::chrono::milliseconds(m_mode.delayMs));
            // A late request is still served normally.
            return false;
        case 1:
            ++m_counts.serverError;
            Refuse(res, 503, "Service temporarily unavailable");
            break;
        case 2:
            ++m_counts.notJson;
            res.status = 200;
            res.set_content("<html><body>Fatal error: out of memory</body></html>", "text/html");
            break;
        case 3:
            ++m_counts.cutShort;
            res.status = 200;
            // Declares 64 bytes but sends 21, so the client sees a body that stops inside a
            // string.
            res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("[{\"id\":1,\"title\":\"cut", 21);
                return false;  // the connection ends with the body half sent
            });
            break;
        default:
            return false;
    }
    return true;
}

void FaultInjector::Shuffle(std::vector<StoredAlert>& alerts) {
    std::scoped_lock lock(m_mutex);
    std::shuffle(alerts.begin(), alerts.end(), m_random);
}

}  // namespace orvane::portal
