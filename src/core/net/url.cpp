/*
 * Brings URL parts into one canonical form and judges from them whether credentials may travel to
 * an origin. The ParseUrl functions pass their parser's parts through CanonicalUrlParts, and
 * CheckOrigin relies on that, since it compares the scheme with lower-case literals. For plain
 * http the answer rests on IsLoopbackHost, which folds case and strips brackets itself and so also
 * takes a raw host.
 */
#include "net/url.h"

#include <algorithm>
#include <cctype>

#include "platform/platform.h"

namespace orvane {
namespace {

// std::tolower is undefined for negative values, so the lambda takes unsigned char: a byte above
// 0x7F may be negative as a plain char.
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

UrlParts CanonicalUrlParts(std::string_view scheme, std::string_view host, std::string port) {
    UrlParts parts{lower(scheme), lower(host), std::move(port)};
    // "[::1]" has 5 characters, so substr(1, 3) leaves "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[') parts.host = parts.host.substr(1, parts.host.size() - 2);
    return parts;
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

bool IsLoopbackHost(std::string_view host) {
    std::string name = lower(host);
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (name == "localhost") return true;  // exactly: "localhost." may resolve elsewhere
    return platform::IsLoopbackAddress(name);
}

std::string QueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Byte 0xE9 gives "%E9": the high nibble 14 picks E, the low nibble 9. A signed char
            // could make the index negative.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace orvane
