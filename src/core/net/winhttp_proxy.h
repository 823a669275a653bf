#pragma once

// The proxy of each request over WinHTTP: ProxyPolicy (net/proxy_policy.h) decides, and this is
// the system it asks, the user's Windows settings and WinHTTP's automatic proxy configuration.
// Windows only; one thread at a time (the transport's).

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include "net/proxy_policy.h"

namespace orvane::winhttp {

class SystemProxies final : public ProxySystem {
public:
    // The session through which WinHTTP detects; null while there is none.
    void useSession(HINTERNET session) { m_session = session; }

    // The user's Internet settings (automatic detection, configuration script, named proxy).
    std::optional<ProxySettings> settings() override;
    // WinHttpGetProxyForUrl for the query, within the query's deadline. A login failure
    // (ERROR_WINHTTP_LOGIN_FAILURE) is said as such.
    std::expected<ProxyRoute, ProxyDetectFailure> detect(const ProxyQuery& query) override;

private:
    HINTERNET m_session = nullptr;
};

// Sends `request` along `route`: directly, or through its proxies.
void UseRoute(HINTERNET request, const ProxyRoute& route);

}  // namespace orvane::winhttp
