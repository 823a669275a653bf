#include "portal_server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <regex>
#include <string_view>
#include <tuple>
#include <utility>

#include <httplib.h>

#include "base/display_text.h"
#include "base/utf8.h"
#include "net/transport.h"
#include "net/url.h"
#include "portal_http.h"

namespace orvane::portal {
namespace {

// The time as every reply states it in its Date header: "Tue, 15 Dec 2026 08:12:31 GMT".
std::string httpDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[40] = {};
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

// A user's or a device's name inside a sentence: cleaned, cut at 64 characters with "...", in
// double quotes, and isolated where it holds right-to-left letters.
std::string QuotedName(const std::string& name) {
    constexpr std::size_t kMostCharacters = 64;
    std::string shown = DisplayText(name, TextLines::Single);
    std::size_t characters = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if ((static_cast<unsigned char>(shown[i]) & 0xC0) == 0x80) continue;  // inside a character
        if (++characters > kMostCharacters) {
            shown = shown.substr(0, i) + "...";
            break;
        }
    }
    return "\"" + Isolated(shown) + "\"";
}

constexpr std::size_t kMaxBody = 64 * 1024;

// Characters of a UTF-8 text (the JSON reader has already refused malformed UTF-8).
std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    utf8::Walk(
        text, [&count](std::uint32_t, std::string_view) { ++count; }, [&count](unsigned char) { ++count; });
    return count;
}

// C0 controls, DEL, and C1 controls.
bool hasControlCharacters(std::string_view text) {
    bool found = false;
    utf8::Walk(
        text,
        [&found](std::uint32_t cp, std::string_view) { found = found || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); },
        [](unsigned char) {});
    return found;
}

// "2024-03-05T14:07:09Z" -> "2024-03-05 14:07:09"
std::optional<std::string> sinceText(const std::string& since) {
    static const std::regex form(R"(^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(\.\d+)?Z$)");
    std::smatch match;
    if (!std::regex_match(since, match, form)) return std::nullopt;
    return match[1].str() + " " + match[2].str();
}

// An absent parameter reads as 0.
std::optional<std::int64_t> integerParam(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return 0;
    return WholeNumber(req.get_param_value(name));
}

// Requests that reached no endpoint, or that the server refused before routing, get a JSON error too.
void errorReply(const httplib::Request&, httplib::Response& res) {
    if (res.status == 413) return Refuse(res, 413, "Request body too large");
    if (!res.body.empty()) return;
    const std::string_view reason = ReasonPhrase(res.status);
    Refuse(res, res.status, res.status == 404 ? "Not found" : reason.empty() ? "Request refused" : std::string(reason));
}

}  // namespace

PortalServer::PortalServer(PortalDb& db, ServerOptions options)
    : m_db(db),
      m_options(std::move(options)),
      m_server(MakeServer(m_options.connections, m_options.certFile, m_options.keyFile)),
      m_signIns(m_options.signIn),
      m_lockdowns(m_options.lockdowns),
      m_faults(m_options.faults) {
    m_server->set_payload_max_length(kMaxBody);
    if (!m_options.accessLog.empty()) m_accessLog = std::fopen(m_options.accessLog.c_str(), "a");
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) { logRequest(req, res); });
    routes();
}

PortalServer::~PortalServer() {
    Stop();
    if (m_accessLog != nullptr) std::fclose(m_accessLog);
}

std::string PortalServer::url() const {
    const bool tls = !m_options.certFile.empty();
    const std::string host =
        m_options.host.find(':') != std::string::npos ? "[" + m_options.host + "]" : m_options.host;
    return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
}

Result<void> PortalServer::bind() {
    auto port = BindServer(*m_server, m_options.host, m_options.port);
    if (!port) return std::unexpected(port.error());
    m_port = *port;
    m_gate.Allow(m_options.host, m_port, !m_options.certFile.empty(), m_options.hostNames);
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
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    // Every request is first checked for its Host and the type of its body, before the body is
    // read; then it may meet the fault mode.
    m_server->set_pre_routing_handler([this](Req req, Res res) {
        ++m_requests;
        res.set_header("Date", httpDateNow());
        if (!m_gate.Admit(req, res) || m_faults.Misbehave(res)) return AnsweredEarly(req, res);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    m_server->Post("/portal/api/login.php", [this](Req req, Res res) { login(req, res); });
    m_server->Get("/portal/api/heartbeat.php", [this](Req req, Res res) { heartbeat(req, res); });
    m_server->Get("/portal/api/alerts.php", [this](Req req, Res res) { alerts(req, res); });
    m_server->Post("/portal/api/create_alert.php", [this](Req req, Res res) { createAlert(req, res); });
    m_server->set_error_handler(errorReply);
}

void PortalServer::logRequest(const httplib::Request& req, const httplib::Response& res) {
    m_peers.Saw(req.remote_addr, req.remote_port);
    if (m_accessLog == nullptr) return;
    std::scoped_lock lock(m_accessLogMutex);
    // Fields are separated by blanks, so a blank inside one (a decoded %20) is escaped too.
    const auto field = [](const std::string& text) {
        std::string out;
        for (const char c : PrintableText(text)) out += c == ' ' ? std::string("\\x20") : std::string(1, c);
        return out;
    };
    std::fprintf(m_accessLog, "%s %s %d %s:%d\n", field(req.method).c_str(), field(req.path).c_str(), res.status,
                 field(req.remote_addr).c_str(), req.remote_port);
    std::fflush(m_accessLog);
}

void PortalServer::login(const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Refuse(res, 400, "Request body must be a JSON object");
    for (const char* key : {"email", "password", "device_name"}) {
        if (!body.contains(key) || !body[key].is_string()) {
            return Refuse(res, 400, std::string("Missing or invalid field: ") + key);
        }
    }
    const auto email = body["email"].get<std::string>();
    const auto password = body["password"].get<std::string>();
    const auto deviceName = body["device_name"].get<std::string>();
    for (const auto& [name, text, most] :
         {std::tuple{"email", &email, kMaxEmailChars}, std::tuple{"password", &password, kMaxPasswordChars},
          std::tuple{"device_name", &deviceName, kMaxNameChars}}) {
        if (characters(*text) > most) {
            return Refuse(res, 422, std::string(name) + " is longer than " + std::to_string(most) + " characters");
        }
    }
    if (hasControlCharacters(deviceName)) return Refuse(res, 422, "device_name must not contain control characters");
    // No genuine name holds a control character, so those are refused above. Invisible format
    // characters are different: direction marks and isolates turn up in genuine right-to-left
    // names, a zero-width space or byte order mark comes along when a name is pasted, and sign-in to
    // the alert portal must not fail over a label. So they are cleaned away here instead (and line
    // separators shown as blanks), and no name can reorder an alert's text or add lines to it.
    const std::string shownDeviceName = DisplayText(deviceName, TextLines::Single);

    if (!m_signIns.Begin(email, req.remote_addr, res)) return;
    auto user = m_db.CheckPassword(email, password);
    if (!user) {
        m_signIns.Uncounted(email, req.remote_addr);
        return Refuse(res, 500, "Internal error");
    }
    if (!*user) return Refuse(res, 200, "Invalid email or password");
    m_signIns.Succeeded(email, req.remote_addr);

    auto device = m_db.AddDevice((*user)->id, shownDeviceName);
    if (!device) return Refuse(res, 500, "Internal error");
    auto token = m_db.CreateSession((*user)->id, *device, m_options.sessionLifetimeSeconds);
    if (!token) return Refuse(res, 500, "Internal error");
    Reply(res, 200,
          json{{"success", true},
               {"token", *token},
               {"device_id", *device},
               {"user", {{"id", (*user)->id}, {"name", (*user)->name}}},
               {"message", "Signed in"}});
}

void PortalServer::heartbeat(const httplib::Request& req, httplib::Response& res) {
    const auto session = SignedInSession(m_db, req, res);
    if (!session) return;
    Reply(res, 200,
          json{{"success", true},
               {"device_id", session->deviceId},
               {"user", {{"id", session->user.id}, {"name", session->user.name}}}});
}

void PortalServer::alerts(const httplib::Request& req, httplib::Response& res) {
    const auto session = DeviceSession(m_db, req, res);
    if (!session) return;
    const auto afterId = integerParam(req, "after_id");
    if (!afterId) return Refuse(res, 400, "after_id must be a whole number");
    const auto since =
        req.has_param("since") ? sinceText(req.get_param_value("since")) : std::optional<std::string>("");
    if (!since) return Refuse(res, 400, "since must be an RFC 3339 UTC time such as 2024-03-05T00:00:00Z");
    auto alerts = m_db.AlertsFor(session->user.siteId, *afterId, *since, m_options.pageSize);
    if (!alerts) return Refuse(res, 500, "Internal error");
    // The page is always the lowest IDs after after_id, in any order.
    m_faults.Shuffle(*alerts);
    json list = json::array();
    for (const auto& a : *alerts) {
        list.push_back({{"id", a.id},
                        {"title", a.title},
                        {"message", a.message},
                        {"severity", a.severity},
                        {"site_name", a.site},
                        {"created_at", a.createdAt}});
    }
    Reply(res, 200, list);
}

void PortalServer::createAlert(const httplib::Request& req, httplib::Response& res) {
    const auto session = DeviceSession(m_db, req, res);
    if (!session) return;
    const json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return Refuse(res, 400, "Request body must be a JSON object");
    if (!body.contains("reason") || !body["reason"].is_string()) return Refuse(res, 400, "Missing reason");
    const std::string reason = body["reason"].get<std::string>();
    if (reason != "Intruder" && reason != "Student") return Refuse(res, 422, "Invalid lockdown reason");
    if (body.contains("device_group_id")) {
        // Sent only when positive; a number beyond the 64-bit range is not a group either.
        const json& group = body["device_group_id"];
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        const bool positive = group.is_number_unsigned()
                                  ? group.get<std::uint64_t>() >= 1 && group.get<std::uint64_t>() <= most
                              : group.is_number_integer() ? group.get<std::int64_t>() > 0
                                                          : false;
        if (!positive) return Refuse(res, 400, "device_group_id must be a positive whole number");
    }
    if (!m_lockdowns.Begin(*session, res)) return;
    // Plain text: markup stays as typed, since whoever shows it decides how. The names are cleaned
    // again here, for devices and users stored before names were cleaned on the way in, and quoted
    // and kept short, so that a name cannot pass for a sentence of the portal's own.
    auto id = m_db.AddAlert(
        "Lockdown: " + reason,
        "Lockdown activated by " + QuotedName(session->user.name) + " from " + QuotedName(session->deviceName) + ".",
        "CRITICAL", session->user.site);
    if (!id) {
        m_lockdowns.Uncounted(*session);
        return Refuse(res, 500, "Internal error");
    }
    Reply(res, 200, json{{"success", true}, {"message", "Lockdown alert created"}, {"alert_id", *id}});
}

}  // namespace orvane::portal
