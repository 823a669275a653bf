#pragma once

// Which proxy a request goes through, decided apart from the system that answers: the user's
// proxy settings and the automatic detection (WPAD) or configuration script (PAC) come from a
// ProxySystem (over WinHTTP on Windows, a fake in tests); ProxyPolicy decides what to ask, in which
// order, and how long an answer is kept. Portable; one thread at a time (the transport's).

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "net/url.h"

namespace orvane {

// What the user's settings say about proxies.
struct ProxySettings {
    bool autoDetect = false;   // find the configuration script on the network (WPAD)
    std::string configScript;  // the URL of a configuration script (PAC); empty: none
    std::string proxy;         // a proxy named by hand ("host:port", or per scheme); empty: none
    std::string bypass;        // the hosts that the named proxy does not serve
};

// The way to a server: directly, or through the proxies named.
struct ProxyRoute {
    std::string proxy;   // the proxies, as the settings or the script name them; empty: direct
    std::string bypass;  // the hosts reached directly all the same

    bool direct() const { return proxy.empty(); }
    bool operator==(const ProxyRoute&) const = default;
};

// One question to the automatic proxy configuration.
struct ProxyQuery {
    std::string url;               // the request's URL
    std::string configScript;      // the configuration script's URL; empty: automatic detection (WPAD)
    bool withCredentials = false;  // the user's sign-in may be offered to the script's server
    std::chrono::steady_clock::time_point deadline;  // the answer is not waited for beyond it
};

// Why the automatic configuration gave no route.
struct ProxyDetectFailure {
    bool loginFailed = false;  // the script's server asked for credentials that were not offered, or refused them
    unsigned long code = 0;    // the system's own code
};

// The system's side of the choice.
class ProxySystem {
public:
    ProxySystem() = default;
    ProxySystem(const ProxySystem&) = delete;
    ProxySystem& operator=(const ProxySystem&) = delete;
    virtual ~ProxySystem() = default;

    // The user's proxy settings as they are now; nothing when they cannot be read.
    virtual std::optional<ProxySettings> settings() = 0;
    // The route that the configuration script (found or named) gives for a URL.
    virtual std::expected<ProxyRoute, ProxyDetectFailure> detect(const ProxyQuery& query) = 0;
};

// Loopback is always reached directly, without asking anything. Anything else goes where the
// user's settings say: the route that the configuration script gives for the URL (the one named
// in the settings, else the one that automatic detection finds), else the named proxy, else
// none. The script is asked without credentials first; only when its server refuses that
// (a login failure) is it asked again with the user's sign-in.
//
// A route is remembered per origin until forget(), or until the network changes
// (NetworkChanged()). A route that comes of a failure (the settings could not be read, or the
// script gave no answer) serves its request only: the next request asks again.
class ProxyPolicy {
public:
    explicit ProxyPolicy(ProxySystem& system);
    ProxyPolicy(const ProxyPolicy&) = delete;
    ProxyPolicy& operator=(const ProxyPolicy&) = delete;
    ~ProxyPolicy() = default;

    // The route of a request to `url`, whose parts are `target`; asking takes until `deadline` at
    // the most.
    ProxyRoute routeFor(const std::string& url, const UrlParts& target, std::chrono::steady_clock::time_point deadline);

    // Drops every remembered route: the transport's session was reset, or an exchange failed.
    void forget();

private:
    // The route, and whether it may be remembered.
    struct Answer {
        ProxyRoute route;
        bool lasting = false;
    };
    Answer ask(const std::string& url, std::chrono::steady_clock::time_point deadline);
    std::expected<ProxyRoute, ProxyDetectFailure> detect(ProxyQuery query);

    ProxySystem& m_system;
    std::map<std::string, ProxyRoute> m_known;  // by origin
    std::uint64_t m_generation;                 // the network the remembered routes were found on
};

}  // namespace orvane
