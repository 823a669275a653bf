#include "portal_server.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <ranges>
#include <regex>
#include <string_view>
#include <tuple>
#include <utility>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "net/transport.h"
#include "net/url.h"

namespace orvane::portal {
namespace {

using json = nlohmann::json;
using std::chrono::steady_clock;
constexpr std::size_t kMaxBody = 64 * 1024;

// Set by a handler that answers before the request body was read: the connection must not be
// read on, or the body would be taken for the next request.
thread_local bool t_closeAfterReply = false;

void reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    reply(res, status, json{{"success", false}, {"message", message}});
}

std::string lowerAscii(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A decimal number from 0 to 2^63-1, all digits; anything else (sign, blank, overflow) is refused.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Characters of a UTF-8 text (the JSON reader has already refused malformed UTF-8).
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// C0 controls, DEL, and C1 controls (U+0080 to U+009F, "\xC2\x80" to "\xC2\x9F" in UTF-8).
bool hasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

bool hasBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    if (!req.has_header("Content-Length")) return false;
    const auto length = wholeNumber(req.get_header_value("Content-Length"));
    return !length || *length > 0;
}

// "application/json", in any case, with optional parameters; a charset, when given, is UTF-8.
bool isJsonType(std::string_view contentType) {
    bool first = true;
    for (auto part : std::views::split(contentType, ';')) {
        const auto parameter = trimmed(std::string_view(part.begin(), part.end()));
        if (std::exchange(first, false)) {
            if (lowerAscii(std::string(parameter)) != "application/json") return false;
            continue;
        }
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (lowerAscii(std::string(trimmed(parameter.substr(0, equals)))) != "charset") continue;
        std::string value = lowerAscii(std::string(trimmed(parameter.substr(equals + 1))));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value != "utf-8" && value != "utf8") return false;
    }
    return !first;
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

// An absent parameter reads as 0.
std::optional<std::int64_t> integerParam(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return 0;
    return wholeNumber(req.get_param_value(name));
}

void numericAddress(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length)) != 0) return;
    std::array<char, NI_MAXHOST> host{};
    std::array<char, NI_MAXSERV> service{};
    if (::getnameinfo(raw, length, host.data(), host.size(), service.data(), service.size(),
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return;
    }
    ip = host.data();
    port = static_cast<int>(wholeNumber(service.data()).value_or(0));
}

// A plain connection whose reads end at the read time-out and at the request's deadline, so that
// a client cannot keep a worker by sending a request slowly, byte by byte.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int sock, const ConnectionLimits& limits, std::function<bool()> stopping)
        : m_sock(sock), m_limits(limits), m_stopping(std::move(stopping)) {}

    // Waits for the first bytes of the next request; false when none came in time.
    bool awaitRequest(std::chrono::milliseconds limit) {
        m_deadline.reset();
        return m_begin < m_end || waitFor(POLLIN, limit);
    }
    void startRequest() { m_deadline = steady_clock::now() + m_limits.requestTimeout; }

    bool is_readable() const override { return m_begin < m_end || waitFor(POLLIN, m_limits.readTimeout); }
    bool is_writable() const override { return waitFor(POLLOUT, m_limits.writeTimeout); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_begin == m_end) {
            if (!is_readable()) return -1;
            ssize_t n = 0;
            do {
                n = ::recv(m_sock, m_buffer.data(), m_buffer.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            m_begin = 0;
            m_end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, m_end - m_begin);
        std::memcpy(ptr, m_buffer.data() + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n = 0;
        do {
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { numericAddress(m_sock, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { numericAddress(m_sock, false, ip, port); }
    socket_t socket() const override { return m_sock; }

private:
    // Polls in short slices so that a stopping server is noticed soon.
    bool waitFor(short events, std::chrono::milliseconds limit) const {
        auto end = steady_clock::now() + limit;
        if (events == POLLIN && m_deadline) end = std::min(end, *m_deadline);
        for (;;) {
            if (m_stopping()) return false;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{m_sock, events, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    int m_sock;
    const ConnectionLimits& m_limits;
    std::function<bool()> m_stopping;
    std::optional<steady_clock::time_point> m_deadline;
    std::array<char, 4096> m_buffer{};
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

// The plain HTTP server, with the connection loop of its own that DeadlineStream needs.
class GuardedServer final : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits) : m_limits(limits) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        DeadlineStream stream(sock, m_limits, [this] { return svr_sock_ == INVALID_SOCKET; });
        bool ok = false;
        const int most = std::max(1, m_limits.keepAliveMaxCount);
        for (int left = most; left > 0; --left) {
            if (!stream.awaitRequest(left == most ? m_limits.readTimeout : m_limits.keepAliveTimeout)) break;
            stream.startRequest();
            t_closeAfterReply = false;
            bool closed = false;
            ok = process_request(stream, left == 1, closed, nullptr);
            if (!ok || closed || t_closeAfterReply) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }

    ConnectionLimits m_limits;
};

// Ends a request in the pre-routing stage, before its body (if any) was read. (The TLS server
// keeps its own connection loop: there the unread body is answered as a malformed request.)
httplib::Server::HandlerResponse answeredEarly(const httplib::Request& req, httplib::Response& res) {
    if (hasBody(req)) {
        t_closeAfterReply = true;
        res.set_header("Connection", "close");
    }
    return httplib::Server::HandlerResponse::Handled;
}

void tooManyAttempts(httplib::Response& res, AttemptLimiter::Clock::duration wait) {
    const auto seconds = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
    res.set_header("Retry-After", std::to_string(seconds));
    refuse(res, 429, "Too many failed sign-ins; try again later");
}

}  // namespace

void AttemptLimiter::dropExpired(std::deque<Clock::time_point>& attempts, Clock::time_point now) const {
    while (!attempts.empty() && attempts.front() + m_window <= now) attempts.pop_front();
}

AttemptLimiter::Clock::duration AttemptLimiter::Attempt(const std::string& key, Clock::time_point now) {
    std::scoped_lock lock(m_mutex);
    if (m_attempts.size() >= m_sweepAt) {
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            dropExpired(it->second, now);
            it = it->second.empty() ? m_attempts.erase(it) : std::next(it);
        }
        m_sweepAt = std::max<std::size_t>(4096, 2 * m_attempts.size());
    }
    auto& attempts = m_attempts[key];
    dropExpired(attempts, now);
    if (static_cast<long long>(attempts.size()) >= std::max(1, m_limit)) {
        return attempts.front() + m_window - now;
    }
    attempts.push_back(now);
    return Clock::duration::zero();
}

void AttemptLimiter::Release(const std::string& key) {
    std::scoped_lock lock(m_mutex);
    const auto it = m_attempts.find(key);
    if (it == m_attempts.end()) return;
    if (!it->second.empty()) it->second.pop_back();
    if (it->second.empty()) m_attempts.erase(it);
}

void AttemptLimiter::Reset(const std::string& key) {
    std::scoped_lock lock(m_mutex);
    m_attempts.erase(key);
}

PortalServer::PortalServer(PortalDb& db, ServerOptions options)
    : m_db(db),
      m_options(std::move(options)),
      m_random(m_options.faults.seed),
      m_emailFailures(m_options.signIn.perEmail, m_options.signIn.window),
      m_addressFailures(m_options.signIn.perAddress, m_options.signIn.window) {
    const ConnectionLimits& limits = m_options.connections;
    if (!m_options.certFile.empty() && !m_options.keyFile.empty()) {
        m_server = std::make_unique<httplib::SSLServer>(m_options.certFile.c_str(), m_options.keyFile.c_str());
    } else {
        m_server = std::make_unique<GuardedServer>(limits);
    }
    m_server->set_tcp_nodelay(true);
    m_server->set_payload_max_length(kMaxBody);
    m_server->set_read_timeout(limits.readTimeout);
    m_server->set_write_timeout(limits.writeTimeout);
    m_server->set_keep_alive_timeout(
        std::max<std::time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits.keepAliveTimeout).count()));
    m_server->set_keep_alive_max_count(static_cast<std::size_t>(std::max(1, limits.keepAliveMaxCount)));
    const auto workers = static_cast<std::size_t>(std::max(1, limits.workers));
    m_server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    if (!m_options.accessLog.empty()) m_accessLog = std::fopen(m_options.accessLog.c_str(), "a");
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        {
            std::scoped_lock lock(m_peersMutex);
            m_peers.emplace(req.remote_addr, req.remote_port);
        }
        if (m_accessLog == nullptr) return;
        std::scoped_lock lock(m_accessLogMutex);
        std::fprintf(m_accessLog, "%s %s %d %s:%d\n", req.method.c_str(), req.path.c_str(), res.status,
                     req.remote_addr.c_str(), req.remote_port);
        std::fflush(m_accessLog);
    });
    routes();
}

PortalServer::~PortalServer() {
    Stop();
    if (m_accessLog != nullptr) std::fclose(m_accessLog);
}

long PortalServer::connections() const {
    std::scoped_lock lock(m_peersMutex);
    return static_cast<long>(m_peers.size());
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

    // The Host header must name this server, so that a web page whose own name has been pointed
    // at this address (DNS rebinding) cannot use it.
    const int defaultPort = m_options.certFile.empty() ? 80 : 443;
    m_allowedHosts.clear();
    const auto allow = [&](std::string name) {
        name = lowerAscii(std::move(name));
        if (name.find(':') != std::string::npos && !name.starts_with("[")) name = "[" + name + "]";
        m_allowedHosts.push_back(name + ":" + std::to_string(m_port));
        if (m_port == defaultPort) m_allowedHosts.push_back(name);
    };
    allow(m_options.host);
    const std::string bound = lowerAscii(m_options.host);
    if (IsLoopbackHost(bound) || bound == "0.0.0.0" || bound == "::" || bound == "[::]") {
        for (const char* name : {"localhost", "127.0.0.1", "::1"}) allow(name);
    }
    for (const auto& name : m_options.hostNames) allow(name);
    return {};
}

bool PortalServer::hostAllowed(const std::string& host) const {
    return std::ranges::find(m_allowedHosts, lowerAscii(host)) != m_allowedHosts.end();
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
    // Every request is first checked for its Host and the type of its body, before the body is
    // read; then it may meet the fault mode.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        ++m_requests;
        if (req.get_header_value_count("Host") != 1) {
            refuse(res, 400, "The request must name one Host");
            return answeredEarly(req, res);
        }
        if (!hostAllowed(req.get_header_value("Host"))) {
            refuse(res, 421, "This portal does not serve the host named in the request");
            return answeredEarly(req, res);
        }
        if (hasBody(req) && !isJsonType(req.get_header_value("Content-Type"))) {
            refuse(res, 415, "Content-Type must be application/json");
            return answeredEarly(req, res);
        }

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
                return answeredEarly(req, res);
            case 2:
                ++m_faultCounts.notJson;
                res.status = 200;
                res.set_content("<html><body>Fatal error: out of memory</body></html>", "text/html");
                return answeredEarly(req, res);
            case 3:
                ++m_faultCounts.cutShort;
                res.status = 200;
                res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
                    sink.write("[{\"id\":1,\"title\":\"cut", 21);
                    return false;  // the connection ends with the body half sent
                });
                return answeredEarly(req, res);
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
        const auto email = body["email"].get<std::string>();
        const auto password = body["password"].get<std::string>();
        const auto deviceName = body["device_name"].get<std::string>();
        for (const auto& [name, text, most] :
             {std::tuple{"email", &email, kMaxEmailChars}, std::tuple{"password", &password, kMaxPasswordChars},
              std::tuple{"device_name", &deviceName, kMaxNameChars}}) {
            if (characters(*text) > most) {
                return refuse(res, 422, std::string(name) + " is longer than " + std::to_string(most) + " characters");
            }
        }
        if (hasControlCharacters(deviceName))
            return refuse(res, 422, "device_name must not contain control characters");

        // Both counts take this attempt before the password is checked; a success gives it back.
        const auto now = AttemptLimiter::Clock::now();
        const std::string emailKey = lowerAscii(email);
        if (const auto wait = m_emailFailures.Attempt(emailKey, now); wait > wait.zero()) {
            return tooManyAttempts(res, wait);
        }
        if (const auto wait = m_addressFailures.Attempt(req.remote_addr, now); wait > wait.zero()) {
            m_emailFailures.Release(emailKey);
            return tooManyAttempts(res, wait);
        }
        auto user = m_db.CheckPassword(email, password);
        if (!user) {
            m_emailFailures.Release(emailKey);
            m_addressFailures.Release(req.remote_addr);
            return refuse(res, 500, "Internal error");
        }
        if (!*user) return refuse(res, 200, "Invalid email or password");
        m_emailFailures.Reset(emailKey);
        m_addressFailures.Release(req.remote_addr);

        auto device = m_db.AddDevice((*user)->id, deviceName);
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
        const auto deviceId = wholeNumber(req.get_header_value("X-Device-ID"));
        if (!deviceId) {
            refuse(res, 400, "X-Device-ID must be a whole number");
            return std::nullopt;
        }
        if (*deviceId != (*session)->deviceId) {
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
        if (body.contains("device_group_id")) {
            // Sent only when positive; a number beyond the 64-bit range is not a group either.
            const json& group = body["device_group_id"];
            constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            const bool positive = group.is_number_unsigned()
                                      ? group.get<std::uint64_t>() >= 1 && group.get<std::uint64_t>() <= most
                                  : group.is_number_integer() ? group.get<std::int64_t>() > 0
                                                              : false;
            if (!positive) return refuse(res, 400, "device_group_id must be a positive whole number");
        }
        // Plain text, as the names were given: whoever shows it decides how.
        auto id = m_db.AddAlert("Lockdown: " + reason,
                                "Lockdown activated by " + session->user.name + " from " + session->deviceName + ".",
                                "CRITICAL", session->user.site);
        if (!id) return refuse(res, 500, "Internal error");
        reply(res, 200, json{{"success", true}, {"message", "Lockdown alert created"}, {"alert_id", *id}});
    });

    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 413) return refuse(res, 413, "Request body too large");
        if (!res.body.empty()) return;
        const std::string_view reason = ReasonPhrase(res.status);
        refuse(res, res.status,
               res.status == 404 ? "Not found"
               : reason.empty()  ? "Request refused"
                                 : std::string(reason));
    });
}

}  // namespace orvane::portal
