#pragma once

// The proxy of each request over WinHTTP, as the user's Windows settings say. Windows only; one
// thread at a time (the transport's).

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <chrono>
#include <map>
#include <string>

#include "net/transport.h"

namespace orvane::winhttp {

// Loopback is always reached directly. Anything else goes where the user's Windows settings say:
// the proxy that automatic detection (WPAD) or the configuration script (PAC) names for the URL,
// else the named proxy, else none. Worked out once per origin for the life of the object, within
// the time left of the request that first needs it.
class SystemProxies {
public:
    // Sets the proxy of `request`, a request handle of `session` for `wire`; discovery takes at
    // most `left`.
    void apply(HINTERNET session, HINTERNET request, const WireRequest& wire, std::chrono::milliseconds left);

private:
    struct Choice {
        DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        std::wstring proxy;
        std::wstring bypass;
    };

    static Choice discover(HINTERNET session, const std::string& url);

    std::map<std::string, Choice> m_known;  // by origin
};

}  // namespace orvane::winhttp
