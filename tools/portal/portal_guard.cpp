/*
 * Decides whether a request may go on and writes the refusal when it may not. RequestGate checks
 * the host and content type, SignedInSession and DeviceSession check the token and device, and the
 * two throttles limit sign-ins and lockdowns. Both throttles pair two AttemptLimiters: Begin
 * counts an attempt up front, and a later call can take it back. A false or empty result means the
 * response is already filled in.
 */
#include "portal_guard.h"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <string_view>
#include <utility>

#include "net/url.h"
#include "portal_http.h"

namespace orvane::portal {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// "application/json", in any case, with optional parameters; a charset, when given, is UTF-8.
bool isJsonType(std::string_view contentType) {
    bool first = true;
    for (auto part : std::views::split(contentType, ';')) {
        const auto parameter = trimmed(std::string_view(part.begin(), part.end()));
        // The first part is the media type, the later ones are parameters. So application/json;
        // charset="UTF-8" passes and charset=latin1 does not.
        if (std::exchange(first, false)) {
            if (LowerAscii(std::string(parameter)) != "application/json") return false;
            continue;
        }
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (LowerAscii(std::string(trimmed(parameter.substr(0, equals)))) != "charset") continue;
        std::string value = LowerAscii(std::string(trimmed(parameter.substr(equals + 1))));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value != "utf-8" && value != "utf8") return false;
    }
    // An empty header has no parts, so first is still true and the type is rejected.
    return !first;
}

// "1 second", "3 seconds".
std::string secondsText(long long seconds) {
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// A window as a person says it: "minute", "10 minutes", "30 seconds".
std::string windowText(std::chrono::milliseconds window) {
    const long long seconds = WholeSeconds(window);
    // Minutes are used only when they come out even: 600 seconds is "10 minutes", 90 stays "90
    // seconds".
    if (seconds % 60 != 0) return seconds == 1 ? "second" : secondsText(seconds);
    const long long minutes = seconds / 60;
    return minutes == 1 ? "minute" : std::to_string(minutes) + " minutes";
}

// A missing header or another scheme gives an empty token, which goes through the same session
// lookup as others. The prefix must match in exact case.
std::string bearerToken(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return header.starts_with(prefix) ? header.substr(prefix.size()) : std::string();
}

}  // namespace

// Attempts are stored oldest first, so the loop can stop at the first one still inside the window.
// The caller holds m_mutex.
void AttemptLimiter::dropExpired(std::deque<Clock::time_point>& attempts, Clock::time_point now) const {
    while (!attempts.empty() && attempts.front() + m_window <= now) attempts.pop_front();
}

// Returns zero when the attempt is counted, else how long until the oldest one leaves the window.
// With limit 3, a 60-second window and attempts at 0, 10 and 20, a try at 30 must wait 30 seconds.
// Refused tries are not recorded, so repeating them does not lengthen the wait.
AttemptLimiter::Clock::duration AttemptLimiter::Attempt(const std::string& key, Clock::time_point now) {
    std::scoped_lock lock(m_mutex);
    // Keys that never come back would otherwise stay in the map. The next sweep waits until the
    // map is twice what survived, at least 4096: 3000 keys left means 6000, so sweeps stay rare.
    if (m_attempts.size() >= m_sweepAt) {
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            dropExpired(it->second, now);
            it = it->second.empty() ? m_attempts.erase(it) : std::next(it);
        }
        m_sweepAt = std::max<std::size_t>(4096, 2 * m_attempts.size());
    }
    auto& attempts = m_attempts[key];
    dropExpired(attempts, now);
    // A limit of zero or less works as 1, which also ensures that front() below has an element to
    // read.
    if (static_cast<long long>(attempts.size()) >= std::max(1, m_limit)) {
        return attempts.front() + m_window - now;
    }
    attempts.push_back(now);
    return Clock::duration::zero();
}

// Removes the newest attempt for the key, whichever request made it; with parallel requests the
// count still comes out right. An unknown key is ignored.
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

// Builds the exact Host values that Admit accepts, replacing earlier ones. Admit reads the list
// without a lock, so call this before requests are served.
void RequestGate::Allow(const std::string& boundHost, int port, bool tls, const std::vector<std::string>& names) {
    const int defaultPort = tls ? 443 : 80;
    m_allowedHosts.clear();
    const auto allow = [&](std::string name) {
        name = LowerAscii(std::move(name));
        // IPv6 addresses stand in brackets in a Host header: ::1 on port 8443 becomes [::1]:8443.
        if (name.find(':') != std::string::npos && !name.starts_with("[")) name = "[" + name + "]";
        m_allowedHosts.push_back(name + ":" + std::to_string(port));
        // Clients leave out the scheme's default port, so the bare name must match as well.
        if (port == defaultPort) m_allowedHosts.push_back(name);
    };
    allow(boundHost);
    const std::string bound = LowerAscii(boundHost);
    // A server bound to loopback or to all addresses is also reached by the local names, which
    // differ from the bound text.
    if (IsLoopbackHost(bound) || bound == "0.0.0.0" || bound == "::" || bound == "[::]") {
        for (const char* name : {"localhost", "127.0.0.1", "::1"}) allow(name);
    }
    for (const auto& name : names) allow(name);
}

bool RequestGate::Admit(const httplib::Request& req, httplib::Response& res) const {
    // Refuses a missing Host and a repeated one, since the lookup below reads a single value.
    if (req.get_header_value_count("Host") != 1) {
        Refuse(res, 400, "The request must name one Host");
        return false;
    }
    if (std::ranges::find(m_allowedHosts, LowerAscii(req.get_header_value("Host"))) == m_allowedHosts.end()) {
        Refuse(res, 421, "This portal does not serve the host named in the request");
        return false;
    }
    if (HasBody(req) && !isJsonType(req.get_header_value("Content-Type"))) {
        Refuse(res, 415, "Content-Type must be application/json");
        return false;
    }
    return true;
}

std::optional<SessionInfo> SignedInSession(PortalDb& db, const httplib::Request& req, httplib::Response& res) {
    auto session = db.FindSession(bearerToken(req));
    if (!session) {
        Refuse(res, 500, "Internal error");
        return std::nullopt;
    }
    if (!*session) {
        Refuse(res, 401, "Session expired or revoked");
        return std::nullopt;
    }
    return std::move(**session);
}

std::optional<SessionInfo> DeviceSession(PortalDb& db, const httplib::Request& req, httplib::Response& res) {
    auto session = SignedInSession(db, req, res);
    if (!session) return std::nullopt;
    const auto deviceId = WholeNumber(req.get_header_value("X-Device-ID"));
    if (!deviceId) {
        Refuse(res, 400, "X-Device-ID must be a whole number");
        return std::nullopt;
    }
    // A token works only with the ID of the device its session was created for.
    if (*deviceId != session->deviceId) {
        Refuse(res, 403, "Unknown device for this session");
        return std::nullopt;
    }
    return session;
}

SignInThrottle::SignInThrottle(const SignInLimits& limits)
    : m_emails(limits.perEmail, limits.window), m_addresses(limits.perAddress, limits.window) {}

// Counts the attempt before the password is checked, so parallel requests cannot all pass on the
// same old count.
bool SignInThrottle::Begin(const std::string& email, const std::string& address, httplib::Response& res) {
    const auto now = AttemptLimiter::Clock::now();
    const std::string emailKey = LowerAscii(email);
    auto wait = m_emails.Attempt(emailKey, now);
    if (wait == wait.zero()) {
        wait = m_addresses.Attempt(address, now);
        // The address limit refused the request, so the email gets its attempt back and is not
        // charged for it.
        if (wait > wait.zero()) m_emails.Release(emailKey);
    }
    if (wait == wait.zero()) return true;
    RefuseFor(res, 429, wait, "Too many failed sign-ins; try again later");
    return false;
}

// Takes back what one successful Begin counted. Without such a Begin it would remove another
// request's attempt.
void SignInThrottle::Uncounted(const std::string& email, const std::string& address) {
    m_emails.Release(LowerAscii(email));
    m_addresses.Release(address);
}

// Clears the email's whole history but returns only this one attempt to the address, so failures
// from there on other emails still count.
void SignInThrottle::Succeeded(const std::string& email, const std::string& address) {
    m_emails.Reset(LowerAscii(email));
    m_addresses.Release(address);
}

LockdownThrottle::LockdownThrottle(const LockdownLimits& limits)
    : m_limits(limits), m_devices(limits.perDevice, limits.deviceWindow), m_users(limits.perUser, limits.userWindow) {}

bool LockdownThrottle::Begin(const SessionInfo& session, httplib::Response& res) {
    const auto now = AttemptLimiter::Clock::now();
    const std::string device = std::to_string(session.deviceId);
    const std::string user = std::to_string(session.user.id);
    // The device is counted first; if the user limit then refuses, that count is released below,
    // so a refused lockdown uses up neither limit.
    if (const auto wait = m_devices.Attempt(device, now); wait > wait.zero()) {
        RefuseFor(res, 429, wait,
                  "A lockdown was just raised from this computer and is on its way to everyone at your site. "
                  "If another one is needed, try again in " +
                      secondsText(WholeSeconds(wait)) + ".");
        return false;
    }
    if (const auto wait = m_users.Attempt(user, now); wait > wait.zero()) {
        m_devices.Release(device);
        // Applies the same minimum of 1 as AttemptLimiter, so the message names the limit really
        // in force.
        const int most = std::max(1, m_limits.perUser);
        RefuseFor(res, 429, wait,
                  "You have raised " + std::to_string(most) + (most == 1 ? " lockdown" : " lockdowns") +
                      " in the last " + windowText(m_limits.userWindow) +
                      " and they are on their way to everyone at your site. If another one is needed, try again in " +
                      secondsText(WholeSeconds(wait)) + ".");
        return false;
    }
    return true;
}

// Undoes both counts of a Begin that returned true, using the same keys.
void LockdownThrottle::Uncounted(const SessionInfo& session) {
    m_devices.Release(std::to_string(session.deviceId));
    m_users.Release(std::to_string(session.user.id));
}

}  // namespace orvane::portal
