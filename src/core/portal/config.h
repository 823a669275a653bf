#pragma once

// One session's connection to the portal, the default portal, and the rule for which base URLs
// may carry credentials. Values: shared read-only between threads once complete.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

// One session's connection to the portal. Complete before it is shared; only read afterwards.
struct Config {
    std::string PortalURL;  // base URL, e.g. https://portal.example.org
    std::string Token;      // bearer token of the session
    std::int64_t DeviceID = 0;
    std::string DeviceToken;  // unused by the portal today; kept empty
    std::int64_t UserID = 0;
};

// The portal base URL compiled into the build.
std::string_view DefaultPortalURL();

// A new Config holding only the base URL.
Config NewConfig(std::string portalUrl = std::string(DefaultPortalURL()));

// The base URL with every trailing "/" removed.
std::string TrimmedBase(std::string_view portalUrl);

// Checks that a base URL may carry credentials: https anywhere, plain http only to a loopback
// host (127.0.0.0/8, ::1, localhost; see CheckOrigin). Any other URL is refused with a message
// saying why.
Result<void> CheckPortalURL(std::string_view portalUrl);

// The portal a run uses, and where it was set: the command line (for a test run) before the
// administrator's policy, the policy before the default compiled in. A policy URL that
// CheckPortalURL refuses is left out, the reason in `problem`.
struct PortalChoice {
    std::string url;
    std::string source;   // "the command line", "the administrator's policy", "the built-in default"
    std::string problem;  // empty unless the policy's URL was refused
};
PortalChoice ChoosePortalURL(const std::optional<std::string>& commandLine, const std::optional<std::string>& policy,
                             std::string_view builtIn = DefaultPortalURL());

}  // namespace orvane
