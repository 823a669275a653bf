#include "portal_server.h"

#include <chrono>
#include <regex>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace orvane::portal {
namespace {

using json = nlohmann::json;
constexpr std::size_t kMaxBody = 64 * 1024;

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"success", false}, {"message", message}});
}

std::string bearerToken(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return header.starts_with(prefix) ? header.substr(prefix.size()) : std::string();
}

// "2024-03-05T14:07:09Z" -> "2024-03-05 14:07:09"
std::optional<std::string> sinceText(const std::string& since) {
    static const std::regex form(R"(^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?Z$)");
    std::smatch match;
    if (!std::regex_match(since, match, form)) return std::nullopt;
    return match[1].str() + " " + match[2].str();
}

std::optional<std::int64_t> integerParam(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return 0;
    const std::string text = req.get_param_value(name);
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

PortalServer::PortalServer(PortalDb& db, ServerOptions options)
    : m_db(db), m_options(std::move(options)), m_random(m_options.faults.seed) {
    if (!m_options.certFile.empty() && !m_options.keyFile.empty()) {
        m_server = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    m_server->set_tcp_nodelay(true);
    m_server->set_payload_max_length(kMaxBody);
    routes();
}

PortalServer::~PortalServer() {
    Stop();
}

std::string PortalServer::url() const {
    const bool tls = !m_options.certFile.empty();
    const std::string host =
        m_options.host.find(':') != std::string::npos ? "[" + m_options.host + "]" : m_options.host;
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
}

Result<void> PortalServer::bind() {
    if (!m_server->is_valid())
        return Fail(ErrorKind::Invalid, "the server could not be set up (certificate or key unreadable?)");
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.host);
    } else {
        m_port = m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0)
        return Fail(ErrorKind::Invalid, "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port));
    return {};
}

Result<void> PortalServer::Start() {
    if (auto ok = bind(); !ok) return ok;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    for (int i = 0; i < 1000 && !m_server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return {};
}

Result<void> PortalServer::Run() {
    if (auto ok = bind(); !ok) return ok;
    m_server->listen_after_bind();
    return {};
}

void PortalServer::Stop() {
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
}

void PortalServer::routes() {
    // Every request may first meet the fault mode.
    m_server->set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        ++m_requests;
        const FaultMode& f = m_options.faults;
        if (f.rate <= 0.0) return httplib::Server::HandlerResponse::Unhandled;
        int kind = -1;
        {
            std::scoped_lock lock(m_randomMutex);
            if (std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < f.rate) {
                kind = std::uniform_int_distribution<int>(0, 3)(m_random);
            }
        }
        switch (kind) {
            case 0:
                ++m_faultCounts.late;
                std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
                return httplib::Server::HandlerResponse::Unhandled;
            case 1:
                ++m_faultCounts.serverError;
                refuse(res, 503, "Service temporarily unavailable");
                return httplib::Server::HandlerResponse::Handled;
            case 2:
                ++m_faultCounts.notJson;
                res.status = 200;
                res.set_content("<html><body>Fatal error: out of memory</body></html>", "text/html");
                return httplib::Server::HandlerResponse::Handled;
            case 3:
                ++m_faultCounts.cutShort;
                res.status = 200;
                res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                    sink.write("[{\"id\":1,\"title\":\"cut", 21);
                    return false;  // the connection ends with the body half sent
                });
                return httplib::Server::HandlerResponse::Handled;
            default:
                return httplib::Server::HandlerResponse::Unhandled;
        }
    });

    m_server->Post("/portal/api/login.php", [this](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return refuse(res, 400, "Request body must be a JSON object");
        for (const char* key : {"email", "password", "device_name"}) {
            if (!body.contains(key) || !body[key].is_string()) {
                return refuse(res, 400, std::string("Missing or invalid field: ") + key);
            }
        }
        auto user = m_db.CheckPassword(body["email"].get<std::string>(), body["password"].get<std::string>());
        if (!user) return refuse(res, 500, "Internal error");
        if (!*user) return refuse(res, 200, "Invalid email or password");
        auto device = m_db.AddDevice((*user)->id, body["device_name"].get<std::string>());
        if (!device) return refuse(res, 500, "Internal error");
        auto token = m_db.CreateSession((*user)->id, *device, m_options.sessionLifetimeSeconds);
        if (!token) return refuse(res, 500, "Internal error");
        reply(res, 200,
              json{{"success", true},
                   {"token", *token},
                   {"device_id", *device},
                   {"user", {{"id", (*user)->id}, {"name", (*user)->name}}},
                   {"message", "Signed in"}});
    });

    m_server->Get("/portal/api/heartbeat.php", [this](const httplib::Request& req, httplib::Response& res) {
        auto session = m_db.FindSession(bearerToken(req));
        if (!session) return refuse(res, 500, "Internal error");
        if (!*session) return refuse(res, 401, "Session expired or revoked");
        reply(res, 200,
              json{{"success", true},
                   {"device_id", (*session)->deviceId},
                   {"user", {{"id", (*session)->user.id}, {"name", (*session)->user.name}}}});
    });

    auto deviceSession = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<SessionInfo> {
        auto session = m_db.FindSession(bearerToken(req));
        if (!session) {
            refuse(res, 500, "Internal error");
            return std::nullopt;
        }
        if (!*session) {
            refuse(res, 401, "Session expired or revoked");
            return std::nullopt;
        }
        if (req.get_header_value("X-Device-ID") != std::to_string((*session)->deviceId)) {
            refuse(res, 403, "Unknown device for this session");
            return std::nullopt;
        }
        return **session;
    };

    m_server->Get("/portal/api/alerts.php", [this, deviceSession](const httplib::Request& req, httplib::Response& res) {
        auto session = deviceSession(req, res);
        if (!session) return;
        const auto afterId = integerParam(req, "after_id");
        if (!afterId) return refuse(res, 400, "after_id must be a whole number");
        const auto since =
            req.has_param("since") ? sinceText(req.get_param_value("since")) : std::optional<std::string>("");
        if (!since) return refuse(res, 400, "since must be an RFC 3339 UTC time such as 2024-03-05T00:00:00Z");
        auto alerts = m_db.AlertsFor(session->user.siteId, *afterId, *since, m_options.pageSize);
        if (!alerts) return refuse(res, 500, "Internal error");
        // The contract allows any order; the page is always the lowest IDs after after_id.
        {
            std::scoped_lock lock(m_randomMutex);
            std::shuffle(alerts->begin(), alerts->end(), m_random);
        }
        json list = json::array();
        for (const auto& a : *alerts) {
            list.push_back({{"id", a.id},
                            {"title", a.title},
                            {"message", a.message},
                            {"severity", a.severity},
                            {"site_name", a.site},
                            {"created_at", a.createdAt}});
        }
        reply(res, 200, list);
    });

    m_server->Post("/portal/api/create_alert.php", [this, deviceSession](const httplib::Request& req,
                                                                         httplib::Response& res) {
        auto session = deviceSession(req, res);
        if (!session) return;
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return refuse(res, 400, "Request body must be a JSON object");
        if (!body.contains("reason") || !body["reason"].is_string()) return refuse(res, 400, "Missing reason");
        const std::string reason = body["reason"].get<std::string>();
        if (reason != "Intruder" && reason != "Student") return refuse(res, 422, "Invalid lockdown reason");
        if (body.contains("device_group_id") && !body["device_group_id"].is_number_integer()) {
            return refuse(res, 400, "device_group_id must be a whole number");
        }
        auto id = m_db.AddAlert("Lockdown: " + reason,
                                "Lockdown activated by " + session->user.name + " from " + session->deviceName + ".",
                                "CRITICAL", session->user.site);
        if (!id) return refuse(res, 500, "Internal error");
        reply(res, 200, json{{"success", true}, {"message", "Lockdown alert created"}, {"alert_id", *id}});
    });

    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 413) return refuse(res, 413, "Request body too large");
        if (res.body.empty()) refuse(res, res.status, "Not found");
    });
}

}  // namespace orvane::portal
