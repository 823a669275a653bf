#pragma once

// One session's connection to the portal, the default portal, and the rule for which base URLs
// may carry credentials. Values: shared read-only between threads once complete.

#include <cstdint>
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

}  // namespace orvane
