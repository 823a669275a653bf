/*
 * Finds the proxy route for a request and caches it by origin. routeFor answers loopback at once,
 * drops the cache when the network generation has moved, and calls ask only for an unknown origin;
 * ask reads the settings and turns to detect when a script or automatic detection is set.
 */
#include "net/proxy_policy.h"

#include "net/network_change.h"

namespace orvane {

ProxyPolicy::ProxyPolicy(ProxySystem& system) : m_system(system), m_generation(NetworkGeneration()) {}

ProxyRoute ProxyPolicy::routeFor(const std::string& url, const UrlParts& target,
                                 std::chrono::steady_clock::time_point deadline) {
    if (IsLoopbackHost(target.host)) return {};
    if (const std::uint64_t now = NetworkGeneration(); now != m_generation) {
        forget();
        // This value was read before asking, so a change that comes during the question still
        // empties the cache at the next call.
        m_generation = now;
    }
    const std::string origin = target.scheme + "://" + target.host + ":" + target.port;
    if (const auto known = m_known.find(origin); known != m_known.end()) return known->second;
    Answer answer = ask(url, deadline);
    if (answer.lasting) m_known.emplace(origin, answer.route);
    return std::move(answer.route);
}

void ProxyPolicy::forget() {
    m_known.clear();
}

ProxyPolicy::Answer ProxyPolicy::ask(const std::string& url, std::chrono::steady_clock::time_point deadline) {
    const std::optional<ProxySettings> settings = m_system.settings();
    if (!settings) return {};
    // A bypass list means nothing without a proxy, so a direct route has both fields empty.
    const ProxyRoute named{settings->proxy, settings->proxy.empty() ? std::string() : settings->bypass};
    if (!settings->autoDetect && settings->configScript.empty()) return {named, true};
    auto detected = detect(ProxyQuery{url, settings->configScript, false, deadline});
    if (detected) return {std::move(*detected), true};
    // No answer (no script on this network, or none yet): the named proxy or none, for this
    // request only.
    return {named, false};
}

std::expected<ProxyRoute, ProxyDetectFailure> ProxyPolicy::detect(ProxyQuery query) {
    auto detected = m_system.detect(query);
    if (detected || !detected.error().loginFailed) return detected;
    // Set on this call's own copy of the query, so each new question starts without credentials
    // again.
    query.withCredentials = true;
    return m_system.detect(query);
}

}  // namespace orvane
