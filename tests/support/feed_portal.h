#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "loopback_server.h"

namespace orvane::test {

struct FeedReply {
    int status = 200;
    std::string body;
};

struct FeedRequest {
    std::string afterId;
    std::string since;  // as decoded by the server
};

// A loopback portal whose alert feed answers with scripted replies, one per request, then "[]".
// The session check answers with `heartbeatBody`.
class FeedPortal {
public:
    FeedPortal() {
        m_server.server().Get("/portal/api/alerts.php", [this](const httplib::Request& req, httplib::Response& res) {
            FeedReply reply{200, "[]"};
            {
                std::scoped_lock lock(m_mutex);
                m_requests.push_back({req.get_param_value("after_id"), req.get_param_value("since")});
                if (!m_replies.empty()) {
                    reply = m_replies.front();
                    m_replies.pop_front();
                }
            }
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        m_server.server().Get("/portal/api/heartbeat.php", [this](const httplib::Request&, httplib::Response& res) {
            std::scoped_lock lock(m_mutex);
            ++m_heartbeats;
            res.set_content(m_heartbeatBody, "application/json");
        });
        m_server.start();
    }

    void script(FeedReply reply) {
        std::scoped_lock lock(m_mutex);
        m_replies.push_back(std::move(reply));
    }
    void setHeartbeat(std::string body) {
        std::scoped_lock lock(m_mutex);
        m_heartbeatBody = std::move(body);
    }
    std::vector<FeedRequest> requests() {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    int heartbeats() {
        std::scoped_lock lock(m_mutex);
        return m_heartbeats;
    }
    std::string url() const { return m_server.url(); }
    LoopbackServer& server() { return m_server; }

private:
    LoopbackServer m_server;
    std::mutex m_mutex;
    std::deque<FeedReply> m_replies;
    std::vector<FeedRequest> m_requests;
    std::string m_heartbeatBody = R"({"success":true})";
    int m_heartbeats = 0;
};

inline std::string AlertJson(long long id, const std::string& createdAt = "2024-03-05 14:07:09",
                             const std::string& title = "Fire alarm", const std::string& site = "North Campus",
                             const std::string& message = "Evacuate now", const std::string& severity = "CRITICAL") {
    return fmt::format(R"({{"id":{},"title":"{}","message":"{}","created_at":"{}","severity":"{}","site_name":"{}"}})",
                       id, title, message, createdAt, severity, site);
}

// An alert whose title is put into the JSON text as it is (escapes and raw bytes included).
inline std::string AlertJsonWithTitle(long long id, const std::string& rawTitle) {
    return fmt::format(R"({{"id":{},"title":"{}","message":"m","created_at":"2024-03-05 14:07:09",)"
                       R"("severity":"INFO","site_name":"s"}})",
                       id, rawTitle);
}

inline std::string AlertList(const std::vector<std::string>& alerts) {
    std::string out = "[";
    for (std::size_t i = 0; i < alerts.size(); ++i) out += (i ? "," : "") + alerts[i];
    return out + "]";
}

}  // namespace orvane::test
