#pragma once

// Who may use the portal, and how often: the checks every request meets before it is routed, the
// session behind a request's token, and the limits on failed sign-ins. Any thread.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "portal_db.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvane::portal {

// Failed sign-ins allowed within a sliding window, per email address and per client address.
// Once either is used up, sign-in answers 429 until the oldest failure leaves the window.
struct SignInLimits {
    int perEmail = 5;
    int perAddress = 20;
    std::chrono::seconds window{15 * 60};
};

// Lockdowns one device and one user may raise within a sliding window. In an incident many people
// press "Activate Lockdown" within seconds; the first lockdown already reaches every desktop of the
// site, and a flood of copies would only bury it (and every other alert) on each of them.
struct LockdownLimits {
    int perDevice = 1;
    std::chrono::milliseconds deviceWindow{10'000};
    int perUser = 3;
    std::chrono::milliseconds userWindow{60'000};
};

// Attempts per key (an email or a client address) within a sliding window. An attempt counts from
// the moment it is let through, so attempts made at the same time cannot pass the limit together.
class AttemptLimiter {
public:
    using Clock = std::chrono::steady_clock;

    AttemptLimiter(int limit, Clock::duration window) : m_limit(limit), m_window(window) {}
    AttemptLimiter(const AttemptLimiter&) = delete;
    AttemptLimiter& operator=(const AttemptLimiter&) = delete;

    // Records an attempt and returns zero, or, when the key has used up its attempts, records
    // nothing and returns how long until it may try again.
    Clock::duration Attempt(const std::string& key, Clock::time_point now);
    // Takes back one attempt that turned out not to count (it succeeded, or could not be judged).
    void Release(const std::string& key);
    // Forgets every attempt of the key.
    void Reset(const std::string& key);

private:
    void dropExpired(std::deque<Clock::time_point>& attempts, Clock::time_point now) const;

    int m_limit;
    Clock::duration m_window;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::deque<Clock::time_point>> m_attempts;
    std::size_t m_sweepAt = 4096;  // keys kept before expired ones are swept out
};

// The first check of every request, before its body is read: it names this server in its one Host
// header (so that a web page whose own name has been pointed at this address, DNS rebinding,
// cannot use it), and a body it brings is JSON.
class RequestGate {
public:
    // The names a Host header may give, with the port (and alone on the scheme's default port):
    // the bound host, on loopback or a wildcard address also localhost, 127.0.0.1 and [::1], and
    // the further `names`.
    void Allow(const std::string& boundHost, int port, bool tls, const std::vector<std::string>& names);
    // True when the request may go on; otherwise the refusal is in `res`.
    bool Admit(const httplib::Request& req, httplib::Response& res) const;

private:
    std::vector<std::string> m_allowedHosts;  // lower case, "name:port" (and "name" on the default port)
};

// The session of the request's bearer token; or nothing, with the refusal (401, or 500 when the
// database failed) in `res`.
std::optional<SessionInfo> SignedInSession(PortalDb& db, const httplib::Request& req, httplib::Response& res);
// The same, for a request that must also name the session's device in its X-Device-ID header
// (else 400, or 403 for another device).
std::optional<SessionInfo> DeviceSession(PortalDb& db, const httplib::Request& req, httplib::Response& res);

// The limits on failed sign-ins. An attempt takes its place in both counts before the password is
// checked, so that attempts made at the same time cannot pass the limit together.
class SignInThrottle {
public:
    explicit SignInThrottle(const SignInLimits& limits);

    // True when the attempt may go on; otherwise the 429 is in `res`.
    bool Begin(const std::string& email, const std::string& address, httplib::Response& res);
    // The attempt could not be judged: it does not count.
    void Uncounted(const std::string& email, const std::string& address);
    // The password was right: the email's failures are forgotten and the attempt does not count.
    void Succeeded(const std::string& email, const std::string& address);

private:
    AttemptLimiter m_emails;
    AttemptLimiter m_addresses;
};

// The limits on lockdowns. A lockdown takes its place in both counts before it is recorded, so that
// presses at the same time cannot pass the limit together.
class LockdownThrottle {
public:
    explicit LockdownThrottle(const LockdownLimits& limits);

    // True when the session's device and user may raise a lockdown now; otherwise the 429, with a
    // sentence a member of staff can act on, is in `res`.
    bool Begin(const SessionInfo& session, httplib::Response& res);
    // The lockdown was not recorded: it does not count.
    void Uncounted(const SessionInfo& session);

private:
    LockdownLimits m_limits;
    AttemptLimiter m_devices;
    AttemptLimiter m_users;
};

}  // namespace orvane::portal
