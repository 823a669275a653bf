/*
 * Finds out which proxy a WinHTTP request should use and applies the answer to it. SystemProxies
 * reads the current user's settings, or has WinHTTP work out a route for one URL from a script or
 * by discovery on the network; UseRoute then writes a route onto a request handle. Detection needs
 * the session given by useSession and changes that session's timeouts. Text that WinHTTP allocates
 * passes through takeText, so that it is converted and freed in one place.
 */
#include "net/winhttp_proxy.h"

#include <algorithm>
#include <climits>

#include "platform/utf16.h"

namespace orvane::winhttp {
namespace {

// Takes over a string that WinHTTP hands out in a proxy configuration, and frees it.
std::string takeText(wchar_t* text) {
    if (text == nullptr) return {};
    std::string utf8 = platform::ToUtf8(text);
    GlobalFree(text);
    return utf8;
}

}  // namespace

std::optional<ProxySettings> SystemProxies::settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG raw{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&raw)) return std::nullopt;
    ProxySettings settings;
    settings.autoDetect = raw.fAutoDetect != FALSE;
    // The caller owns these three strings, so each is taken exactly once; a null one becomes
    // empty.
    settings.configScript = takeText(raw.lpszAutoConfigUrl);
    settings.proxy = takeText(raw.lpszProxy);
    settings.bypass = takeText(raw.lpszProxyBypass);
    return settings;
}

std::expected<ProxyRoute, ProxyDetectFailure> SystemProxies::detect(const ProxyQuery& query) {
    if (m_session == nullptr) return std::unexpected(ProxyDetectFailure{false, ERROR_INVALID_HANDLE});
    WINHTTP_AUTOPROXY_OPTIONS automatic{};
    // `automatic` only points into this string, so it must outlive the WinHttpGetProxyForUrl call.
    const std::wstring script = platform::ToUtf16(query.configScript);
    if (!script.empty()) {
        automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        automatic.lpszAutoConfigUrl = script.c_str();
    } else {
        automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    automatic.fAutoLogonIfChallenged = query.withCredentials ? TRUE : FALSE;
    // Detection blocks; the session's limits bound it by the request's deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(query.deadline - std::chrono::steady_clock::now()).count();
    // WinHTTP reads a timeout of 0 as no limit, so a deadline already past must give 1 ms, not 0
    // or less. The upper bound keeps the cast to int from overflowing.
    const int limit = static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
    WinHttpSetTimeouts(m_session, limit, limit, limit, limit);
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(m_session, platform::ToUtf16(query.url).c_str(), &automatic, &info)) {
        // Read at once, before another system call can replace the thread's last error.
        const DWORD code = GetLastError();
        return std::unexpected(ProxyDetectFailure{code == ERROR_WINHTTP_LOGIN_FAILURE, code});
    }
    ProxyRoute route;
    // Both strings are taken before the access type is looked at, so that they are freed even when
    // the route stays at its default.
    std::string proxy = takeText(info.lpszProxy);
    std::string bypass = takeText(info.lpszProxyBypass);
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy.empty()) {
        route.proxy = std::move(proxy);
        route.bypass = std::move(bypass);
    }
    return route;
}

void UseRoute(HINTERNET request, const ProxyRoute& route) {
    const std::wstring proxy = platform::ToUtf16(route.proxy);
    const std::wstring bypass = platform::ToUtf16(route.bypass);
    const DWORD access = route.direct() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    // The structure wants non-const pointers, hence the casts. It borrows the two local strings,
    // which live until the option is set.
    WINHTTP_PROXY_INFO info{access, proxy.empty() ? nullptr : const_cast<wchar_t*>(proxy.c_str()),
                            bypass.empty() || route.direct() ? nullptr : const_cast<wchar_t*>(bypass.c_str())};
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

}  // namespace orvane::winhttp
