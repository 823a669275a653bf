#include "portal/config.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "base/version.h"
#include "net/url.h"
#include "platform/platform.h"

namespace orvane {

std::string_view DefaultPortalURL() {
    return kDefaultPortalURL;
}

Config NewConfig(std::string portalUrl) {
    Config config;
    config.PortalURL = std::move(portalUrl);
    return config;
}

std::string TrimmedBase(std::string_view portalUrl) {
    while (!portalUrl.empty() && portalUrl.back() == '/') portalUrl.remove_suffix(1);
    return std::string(portalUrl);
}

bool IsLoopbackHost(std::string_view host) {
    std::string lower(host);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.size() >= 2 && lower.front() == '[' && lower.back() == ']') lower = lower.substr(1, lower.size() - 2);
    if (lower == "localhost") return true;  // exactly: "localhost." may resolve elsewhere
    return platform::IsLoopbackAddress(lower);
}

Result<void> CheckOrigin(const UrlParts& parts) {
    if (parts.scheme == "https") return {};
    if (parts.scheme == "http") {
        if (IsLoopbackHost(parts.host)) return {};
        return Fail(ErrorKind::Invalid, "refusing plain http to " + parts.host +
                                            ": the password and the session token would travel unencrypted; use https");
    }
    return Fail(ErrorKind::Invalid, "unsupported portal URL scheme \"" + parts.scheme + "\": use https");
}

Result<void> CheckPortalURL(std::string_view portalUrl) {
    auto parts = ParseUrl(TrimmedBase(portalUrl));
    if (!parts) return std::unexpected(parts.error());
    return CheckOrigin(*parts);
}

}  // namespace orvane
