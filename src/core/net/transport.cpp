/*
 * Holds the small rules that transports share: reading a status line and a Keep-Alive value,
 * deciding when a reply ends early, holding a body to its cap, and wording the errors. Most are
 * pure functions; CappedBody and IdleLimit carry state from one call to the next. A body is passed
 * to take piece by piece until it returns false, and then capped and overCap tell a wanted cut
 * from a failure.
 */
#include "net/transport.h"

#include <algorithm>
#include <cctype>

namespace orvane {

bool IsRedirectStatus(long status) {
    // 300, 304 and 305 are left out, so Perform hands them to its caller as final responses.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long StatusCodeOf(std::string_view line) {
    const auto blank = line.find(' ');
    // There must be room for three digits after the blank. "HTTP/2 503" has its blank at 6 and a
    // size of 10, which just fits.
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    long code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    // A fourth digit or a letter right after the code makes the line invalid: "HTTP/1.1 2000"
    // gives 0, not 200.
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return code;
}

long KeepAliveTimeoutOf(std::string_view value) {
    // Parameters separated by commas, each "name=value"; only a whole number of seconds is taken.
    while (!value.empty()) {
        const auto comma = value.find(',');
        // Without a comma the count is npos, which takes the rest of the text as the last item.
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        constexpr std::string_view kName = "timeout=";
        // An item no longer than the name has no value, so a bare "timeout=" is skipped. The check
        // also keeps the index below within the item.
        if (item.size() <= kName.size()) continue;
        bool named = true;
        for (std::size_t i = 0; i < kName.size(); ++i) {
            // Only the item is lowered, so kName must stay in lower case.
            if (std::tolower(static_cast<unsigned char>(item[i])) != kName[i]) named = false;
        }
        if (!named) continue;
        long seconds = 0;
        for (const char c : item.substr(kName.size())) {
            // The size is tested before the next digit is added, which keeps the sum far from
            // overflow: 86400 may still take one more digit, so the largest result is 864009. A
            // value such as "75s" gives 0 at once, and later items are not looked at.
            if (c < '0' || c > '9' || seconds > 86'400) return 0;
            seconds = seconds * 10 + (c - '0');
        }
        // The first well-formed timeout wins: "timeout=75, max=100" gives 75.
        return seconds;
    }
    return 0;
}

bool EndsAtStatusLine(const WireRequest& request, long status) {
    // 1xx lines are interim; the final status follows them.
    return !request.readErrorBody && status > 299 && !IsRedirectStatus(status);
}

bool CappedBody::take(std::string_view piece) {
    // Cannot wrap around, because take never lets the text grow beyond the cap.
    const std::size_t room = m_cap - m_text.size();
    // A body that fills the cap exactly is whole. With a cap of 10 and 8 bytes held, a piece of 2
    // is taken and true returned; a piece of 3 is either cut to 2 or, without truncateAtCap, not
    // added at all.
    if (piece.size() <= room) {
        m_text.append(piece);
        return true;
    }
    if (m_cutAtCap) {
        m_text.append(piece.substr(0, room));
        m_capped = true;
    } else {
        m_overCap = true;
    }
    return false;
}

std::unexpected<Error> ReplyTooLarge(std::size_t cap) {
    return Fail(ErrorKind::BadReply, "reply larger than " + std::to_string(cap) + " bytes");
}

std::unexpected<Error> RequestCancelled() {
    return Fail(ErrorKind::Cancelled, "request cancelled");
}

std::unexpected<Error> TimedOutAfter(std::chrono::milliseconds elapsed) {
    return Fail(ErrorKind::Timeout, "Operation timed out after " + std::to_string(elapsed.count()) + " milliseconds");
}

void IdleLimit::follow(long keepAliveSeconds) {
    // A server that keeps connections for 75 s gives 74. The floor of one second keeps a timeout
    // of 1 from giving a limit of zero. Without a timeout, the limit learned from an earlier reply
    // stays.
    if (keepAliveSeconds > 0) m_value = std::chrono::seconds(std::max(1L, keepAliveSeconds - 1));
}

// Every code of the IANA status code registry. 413 and 422 keep their earlier names ("Content Too
// Large" and "Unprocessable Content" today); 306 and 418 are registered as unused.
std::string_view ReasonPhrase(long status) {
    // The views point to string literals, so callers may keep them for as long as they like.
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 306:
            return "Unused";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "Unused";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            // An unregistered code is no error: statusTextOf then shows the number alone, such as
            // "299".
            return {};
    }
}

}  // namespace orvane
