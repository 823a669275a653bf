/*
 * Lets a test play the web portal that an alert client polls: replies are queued in advance,
 * served over HTTP from a loopback server, and the requests that arrived are read back. The test
 * thread queues replies and reads counters while the handler runs on the server's thread, so both
 * sides go through one mutex. The free functions at the end build the JSON bodies for those
 * replies, and the query parser turns a request head back into the values the client sent.
 */
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "net/transport.h"
#include "raw_server.h"

namespace orvane::test {

// The default arguments make a bare status convertible, so script(503) queues an empty-bodied 503.
// Because the constructor does not take the before hook, it has to be assigned on a named object.
struct FeedReply {
    FeedReply(int status = 200, std::string body = {}, std::string headers = {})
        : status(status), body(std::move(body)), headers(std::move(headers)) {}

    int status;
    std::string body;
    std::string headers;           // more header lines, each ending in "\r\n" ("Retry-After: 20\r\n")
    std::function<void()> before;  // run on the server's thread before the reply is sent (a slow portal)
};

struct FeedRequest {
    std::string afterId;
    std::string since;  // as decoded by the server
};

// A query parameter of a request head's target, percent-decoded; empty when absent.
inline std::string QueryParameter(const std::string& request, const std::string& name) {
    const auto start = request.find(' ') + 1;
    const std::string target = request.substr(start, request.find(' ', start) - start);
    const auto query = target.find('?');
    if (query == std::string::npos) return {};
    std::size_t at = query + 1;
    // Using <= lets a target ending in '&' give one last empty pair; the step past the end then
    // stops the loop.
    while (at <= target.size()) {
        const auto end = std::min(target.find('&', at), target.size());
        const std::string pair = target.substr(at, end - at);
        // Including the '=' keeps a name from matching a longer one that starts with it. The first
        // match wins.
        if (pair.starts_with(name + "=")) {
            std::string value;
            for (std::size_t i = name.size() + 1; i < pair.size(); ++i) {
                // An escape needs both digits inside the pair, so a cut-off one such as "%4" is
                // copied literally. For "a=%41", i is 2 and 4 < 5 holds, giving 'A'.
                if (pair[i] == '%' && i + 2 < pair.size()) {
                    value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    value += pair[i] == '+' ? ' ' : pair[i];
                }
            }
            return value;
        }
        at = end + 1;
    }
    return {};
}

// A loopback portal whose alert feed answers with scripted replies, one per request, then "[]".
// The session check answers with `heartbeatBody`. Connections are kept open, as a web server does.
class FeedPortal {
public:
    FeedPortal()
        : m_server([this](const std::string& request, const RawServer::Connection& connection) {
              serve(request, connection);
          }) {}

    // Replies are used in the order queued, and each serves one feed request only.
    void script(FeedReply reply) {
        std::scoped_lock lock(m_mutex);
        m_replies.push_back(std::move(reply));
    }
    // Unlike a scripted reply, this one stays in force until it is set again.
    void setHeartbeat(std::string body, int status = 200) {
        std::scoped_lock lock(m_mutex);
        m_heartbeatBody = std::move(body);
        m_heartbeatStatus = status;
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

private:
    void serve(const std::string& request, const RawServer::Connection& connection) {
        FeedReply reply{200, "[]"};
        {
            std::scoped_lock lock(m_mutex);
            if (request.starts_with("GET /portal/api/alerts.php")) {
                // Recorded before the reply's hook runs, so a test can see a request that is still
                // waiting for its answer.
                m_requests.push_back({QueryParameter(request, "after_id"), QueryParameter(request, "since")});
                if (!m_replies.empty()) {
                    reply = m_replies.front();
                    m_replies.pop_front();
                }
            } else if (request.starts_with("GET /portal/api/heartbeat.php")) {
                ++m_heartbeats;
                reply.status = m_heartbeatStatus;
                reply.body = m_heartbeatBody;
            } else {
                reply = {404, "{}"};
            }
        }
        // The lock is already released here, so a slow hook does not block the test thread, and a
        // hook may itself call script() without deadlocking.
        if (reply.before) reply.before();
        // The extra headers bring their own line ends, so the "\r\n" after them is the blank line
        // that closes the head, even when there are none. Content-Length counts bytes and marks
        // where the body stops on a connection that stays open.
        connection.send(
            fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n{}\r\n{}",
                        reply.status, ReasonPhrase(reply.status), reply.body.size(), reply.headers, reply.body));
        connection.keepOpen();
    }

    std::mutex m_mutex;
    std::deque<FeedReply> m_replies;
    std::vector<FeedRequest> m_requests;
    std::string m_heartbeatBody = R"({"success":true})";
    int m_heartbeatStatus = 200;
    int m_heartbeats = 0;
    RawServer m_server;  // last: stopped first
};

inline std::string AlertJson(long long id, const std::string& createdAt = "2024-03-05 14:07:09",
                             const std::string& title = "Fire alarm", const std::string& site = "North Campus",
                             const std::string& message = "Evacuate now", const std::string& severity = "CRITICAL") {
    // Doubled braces print as single ones. The arguments follow the order of the placeholders, not
    // that of the parameters.
    return fmt::format(R"({{"id":{},"title":"{}","message":"{}","created_at":"{}","severity":"{}","site_name":"{}"}})",
                       id, title, message, createdAt, severity, site);
}

// An alert whose title is put into the JSON text as it is (escapes and raw bytes included).
inline std::string AlertJsonWithTitle(long long id, const std::string& rawTitle) {
    return fmt::format(R"({{"id":{},"title":"{}","message":"m","created_at":"2024-03-05 14:07:09",)"
                       R"("severity":"INFO","site_name":"s"}})",
                       id, rawTitle);
}

// Elements must already be JSON text: {"a", "b"} gives [a,b], and an empty vector gives "[]", the
// same body as an unscripted feed reply.
inline std::string AlertList(const std::vector<std::string>& alerts) {
    std::string out = "[";
    for (std::size_t i = 0; i < alerts.size(); ++i) out += (i ? "," : "") + alerts[i];
    return out + "]";
}

}  // namespace orvane::test
