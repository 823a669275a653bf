#include "net/winhttp_proxy.h"

#include <algorithm>
#include <climits>

#include "net/url.h"
#include "platform/utf16.h"

namespace orvane::winhttp {
namespace {

// Frees the strings that WinHTTP hands over in a proxy configuration.
void freeText(wchar_t* text) {
    if (text != nullptr) GlobalFree(text);
}

}  // namespace

void SystemProxies::apply(HINTERNET session, HINTERNET request, const WireRequest& wire,
                          std::chrono::milliseconds left) {
    if (IsLoopbackHost(wire.target.host)) {
        WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
        return;
    }
    const std::string key = wire.target.scheme + "://" + wire.target.host + ":" + wire.target.port;
    auto known = m_known.find(key);
    if (known == m_known.end()) {
        // Discovery blocks; the session's limits bound it by the request's deadline.
        const int limit = static_cast<int>(std::clamp<long long>(left.count(), 1, INT_MAX));
        WinHttpSetTimeouts(session, limit, limit, limit, limit);
        known = m_known.emplace(key, discover(session, wire.url)).first;
    }
    const Choice& choice = known->second;
    WINHTTP_PROXY_INFO info{choice.accessType,
                            choice.proxy.empty() ? nullptr : const_cast<wchar_t*>(choice.proxy.c_str()),
                            choice.bypass.empty() ? nullptr : const_cast<wchar_t*>(choice.bypass.c_str())};
    WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
}

SystemProxies::Choice SystemProxies::discover(HINTERNET session, const std::string& url) {
    Choice choice;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return choice;
    bool found = false;
    if (settings.fAutoDetect || settings.lpszAutoConfigUrl != nullptr) {
        WINHTTP_AUTOPROXY_OPTIONS automatic{};
        if (settings.lpszAutoConfigUrl != nullptr) {
            automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            automatic.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
        } else {
            automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        automatic.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        if (WinHttpGetProxyForUrl(session, platform::ToUtf16(url).c_str(), &automatic, &info)) {
            choice.accessType = info.dwAccessType;
            if (info.lpszProxy != nullptr) choice.proxy = info.lpszProxy;
            if (info.lpszProxyBypass != nullptr) choice.bypass = info.lpszProxyBypass;
            freeText(info.lpszProxy);
            freeText(info.lpszProxyBypass);
            found = true;
        }
    }
    if (!found && settings.lpszProxy != nullptr) {
        choice.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        choice.proxy = settings.lpszProxy;
        if (settings.lpszProxyBypass != nullptr) choice.bypass = settings.lpszProxyBypass;
    }
    freeText(settings.lpszAutoConfigUrl);
    freeText(settings.lpszProxy);
    freeText(settings.lpszProxyBypass);
    return choice;
}

}  // namespace orvane::winhttp
