/*
 * Picks the portal base URL for a run, checks it, and builds the Config that requests read.
 * TrimmedBase is shared so that a path beginning with "/" can be appended and two spellings of one
 * portal compare equal.
 */
#include "portal/config.h"

#include <utility>

#include "base/version.h"
#include "net/url.h"

namespace orvane {

std::string_view DefaultPortalURL() {
    return kDefaultPortalURL;
}

Config NewConfig(std::string portalUrl) {
    Config config;
    // Kept as given, slashes included; code that appends a path trims it first, as
    // CreateLockdownAlert does.
    config.PortalURL = std::move(portalUrl);
    return config;
}

std::string TrimmedBase(std::string_view portalUrl) {
    while (!portalUrl.empty() && portalUrl.back() == '/') portalUrl.remove_suffix(1);
    return std::string(portalUrl);
}

Result<void> CheckPortalURL(std::string_view portalUrl) {
    auto parts = ParseUrl(TrimmedBase(portalUrl));
    if (!parts) return std::unexpected(parts.error());
    return CheckOrigin(*parts);
}

PortalChoice ChoosePortalURL(const std::optional<std::string>& commandLine, const std::optional<std::string>& policy,
                             std::string_view builtIn) {
    if (commandLine) return {TrimmedBase(*commandLine), "the command line", {}};
    // Stays empty when there is no policy, so falling back to the default then reports nothing.
    std::string problem;
    if (policy) {
        auto ok = CheckPortalURL(*policy);
        if (ok) return {TrimmedBase(*policy), "the administrator's policy", {}};
        problem = "the administrator's portal URL is not used: " + ok.error().message;
    }
    return {TrimmedBase(builtIn), "the built-in default", std::move(problem)};
}

}  // namespace orvane
