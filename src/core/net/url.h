#pragma once

// URL parts (the platform's own parser: libcurl's in url_curl.cpp, or WinHTTP's in
// url_winhttp.cpp), the rule for which origins may carry credentials, and query escaping. Pure;
// any thread.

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

// The parts as ParseUrl gives them, from a parser's own: the scheme and the host in lower case,
// an IPv6 host ("[::1]") without its brackets.
UrlParts CanonicalUrlParts(std::string_view scheme, std::string_view host, std::string port);

// Checks that an origin may carry credentials: https anywhere, plain http only to a loopback
// host. Any other origin is refused with a message saying why.
Result<void> CheckOrigin(const UrlParts& parts);

// True for a host that always means this machine: an address of 127.0.0.0/8, ::1, or the exact
// name "localhost" (letter case aside; not "localhost." with a trailing dot).
bool IsLoopbackHost(std::string_view host);

// Escapes a query component: letters, digits and - . _ ~ stay, a blank becomes +,
// every other byte becomes %XX with upper-case hex digits.
std::string QueryEscape(std::string_view text);

}  // namespace orvane
