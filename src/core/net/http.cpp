#include "net/http.h"

#include <algorithm>
#include <cctype>

#include "net/transport.h"
#include "net/url.h"

namespace orvane {
namespace {

// "HTTP/1.1 200 OK" -> "200 OK"; a line without a reason phrase (as over HTTP/2) gets the
// registered one.
std::string statusTextOf(const std::string& statusLine, long status) {
    const auto firstBlank = statusLine.find(' ');
    if (firstBlank != std::string::npos) {
        const auto secondBlank = statusLine.find(' ', firstBlank + 1);
        if (secondBlank != std::string::npos && statusLine.find_first_not_of(' ', secondBlank) != std::string::npos) {
            return std::to_string(status) + statusLine.substr(secondBlank);
        }
    }
    const auto reason = ReasonPhrase(status);
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string originText(const UrlParts& parts) {
    const bool v6 = parts.host.find(':') != std::string::npos;
    return parts.scheme + "://" + (v6 ? "[" + parts.host + "]" : parts.host) + ":" + parts.port;
}

// Checks every header line before anything is sent; the message names the header, never its value.
Result<void> checkHeaders(const std::vector<std::string>& headers) {
    for (const auto& header : headers) {
        if (IsSafeHeaderValue(header)) continue;
        const std::string_view line(header);
        std::string_view name = line.substr(0, std::min(line.find(':'), line.size()));
        if (!IsSafeHeaderValue(name)) name = "a";
        return Fail(ErrorKind::Invalid,
                    "refusing to send the " + std::string(name) + " header: its value holds a control character");
    }
    return {};
}

// Where a redirect may lead: https anywhere; from a loopback http origin, also back to the same
// scheme, host and port.
Result<void> redirectAllowed(const UrlParts& from, const UrlParts& to) {
    if (to.scheme == "https") return {};
    if (to.scheme == "http" && from.scheme == "http" && to.host == from.host && to.port == from.port &&
        IsLoopbackHost(to.host)) {
        return {};
    }
    return Fail(ErrorKind::Invalid, "refusing redirect to " + to.scheme + "://" + to.host + ": only https is followed");
}

Result<HttpResponse> perform(const HttpRequest& request, const HttpOptions& options) {
    auto origin = ParseUrl(request.url);
    if (!origin) return std::unexpected(origin.error());
    if (auto checked = CheckOrigin(*origin); !checked) return std::unexpected(checked.error());
    if (auto checked = checkHeaders(request.headers); !checked) return std::unexpected(checked.error());

    HttpConnection ownConnection;
    Transport& transport = (options.connection != nullptr ? *options.connection : ownConnection).transport();
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;

    std::string method = request.method;
    std::optional<std::string> body = request.body;
    std::string url = request.url;
    UrlParts current = *origin;
    bool sendAuthorization = true;

    for (int hop = 0;; ++hop) {
        WireRequest wire;
        for (const auto& header : request.headers) {
            if (!sendAuthorization && header.starts_with("Authorization:")) continue;
            if (!body && header.starts_with("Content-Type:")) continue;
            wire.headers.push_back(header);
        }
        wire.timeLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (wire.timeLeft.count() <= 0) {
            return Fail(ErrorKind::Timeout,
                        "Operation timed out after " + std::to_string(options.timeout.count()) + " milliseconds");
        }
        wire.method = method;
        wire.url = url;
        wire.target = current;
        wire.body = body ? &*body : nullptr;
        wire.stop = options.stop;
        wire.caFile = options.caFile;
        wire.maxBody = request.maxBody;
        wire.truncateAtCap = request.truncateAtCap;
        wire.readErrorBody = request.readErrorBody;

        auto reply = transport.Exchange(wire);
        if (!reply) return std::unexpected(reply.error());
        if (reply->stoppedAtStatus) {
            HttpResponse response;
            response.status = reply->status;
            response.statusText = statusTextOf(reply->statusLine, reply->status);
            return response;
        }

        if (IsRedirectStatus(reply->status) && !reply->location.empty()) {
            if (hop >= options.maxRedirects)
                return Fail(ErrorKind::Invalid, "stopped after " + std::to_string(hop) + " redirects");
            std::string next = std::move(reply->location);
            auto target = ParseUrl(next);
            if (!target) return std::unexpected(target.error());
            if (auto allowed = redirectAllowed(current, *target); !allowed) return std::unexpected(allowed.error());
            const bool keepsBody = reply->status == 307 || reply->status == 308 || method != "POST";
            if (body && keepsBody && !sameOrigin(current, *target)) {
                // The body (a password, say) goes only where it was meant to go.
                return Fail(ErrorKind::Invalid, "refusing redirect to " + originText(*target) +
                                                    ": a request body is never sent to another origin");
            }
            if (target->host != origin->host || target->port != origin->port || target->scheme != origin->scheme) {
                sendAuthorization = false;
            }
            if (!keepsBody) {
                method = "GET";
                body.reset();
            }
            url = std::move(next);
            current = *target;
            continue;
        }

        HttpResponse response;
        response.status = reply->status;
        response.statusText = statusTextOf(reply->statusLine, reply->status);
        response.body = std::move(reply->body);
        response.truncated = reply->capped;
        return response;
    }
}

}  // namespace

HttpConnection::HttpConnection() = default;
HttpConnection::HttpConnection(HttpConnection&&) noexcept = default;
HttpConnection& HttpConnection::operator=(HttpConnection&&) noexcept = default;
HttpConnection::~HttpConnection() = default;

Transport& HttpConnection::transport() {
    if (!m_transport) m_transport = MakeTransport();
    return *m_transport;
}

bool IsRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long StatusCodeOf(std::string_view line) {
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    long code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return code;
}

long KeepAliveTimeoutOf(std::string_view value) {
    // Parameters separated by commas, each "name=value"; only a whole number of seconds is taken.
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        constexpr std::string_view kName = "timeout=";
        if (item.size() <= kName.size()) continue;
        bool named = true;
        for (std::size_t i = 0; i < kName.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(item[i])) != kName[i]) named = false;
        }
        if (!named) continue;
        long seconds = 0;
        for (const char c : item.substr(kName.size())) {
            if (c < '0' || c > '9' || seconds > 86'400) return 0;
            seconds = seconds * 10 + (c - '0');
        }
        return seconds;
    }
    return 0;
}

Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&] { return perform(request, options); });
}

bool IsSafeHeaderValue(std::string_view value) {
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Every code of the IANA status code registry. 413 and 422 keep their earlier names ("Content Too
// Large" and "Unprocessable Content" today); 306 and 418 are registered as unused.
std::string_view ReasonPhrase(long status) {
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
            return {};
    }
}

}  // namespace orvane
