#pragma once

// URL parts (the platform's own parser: libcurl's, or WinHTTP's) and query escaping. Pure; any
// thread.

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, IPv6 without brackets
    std::string port;    // explicit or the scheme's default
};

// Parses an absolute URL; the parser's message is passed on on failure.
Result<UrlParts> ParseUrl(std::string_view url);

// Escapes a query component: letters, digits and - . _ ~ stay, a blank becomes +,
// every other byte becomes %XX with upper-case hex digits.
std::string QueryEscape(std::string_view text);

}  // namespace orvane
