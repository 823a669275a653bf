/*
 * Runs one request as a chain of single exchanges. Perform wraps perform, which checks the URL and
 * the headers once, then loops: it builds a WireRequest from the current method, URL and body,
 * hands it to the Transport, and either returns the reply or changes that state for the redirect's
 * target. One deadline, fixed before the first hop, bounds the whole chain. The Transport belongs
 * to an HttpConnection, either the caller's or a local one that ends with the call.
 */
#include "net/http.h"

#include <algorithm>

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
        // The text is cut from the second blank on, blank included: " OK" is put after "200". A
        // line that ends in blanks only has no phrase and falls through to the registered one.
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
        // The name itself may hold the control character, or the line may have no colon and so be
        // all name; a neutral word then keeps it out of the message.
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
    // Fixed once for all hops: with a limit of 15 s, a first hop that takes 10 s leaves 5 s for
    // the rest.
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
            // A redirect that turned a POST into a GET dropped the body, so the header describing
            // it goes too.
            if (!body && header.starts_with("Content-Type:")) continue;
            wire.headers.push_back(header);
        }
        wire.timeLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so less than one whole millisecond left counts as timed out.
        if (wire.timeLeft.count() <= 0) {
            return TimedOutAfter(options.timeout);
        }
        wire.method = method;
        wire.url = url;
        wire.target = current;
        // Points into the local body, which must stay unchanged until Exchange returns; each hop
        // builds a new WireRequest.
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
            response.date = std::move(reply->date);
            response.retryAfter = std::move(reply->retryAfter);
            return response;
        }

        // A redirect status without a location is not an error: it falls through and is returned
        // as the final response.
        if (IsRedirectStatus(reply->status) && !reply->location.empty()) {
            // hop equals the redirects followed so far. With a limit of 10, hops 0 to 9 may each
            // follow one and a redirect at hop 10 fails; a limit of 0 refuses the first.
            if (hop >= options.maxRedirects)
                return Fail(ErrorKind::Invalid, "stopped after " + std::to_string(hop) + " redirects");
            std::string next = std::move(reply->location);
            auto target = ParseUrl(next);
            if (!target) return std::unexpected(target.error());
            if (auto allowed = redirectAllowed(current, *target); !allowed) return std::unexpected(allowed.error());
            // 307 and 308 repeat the request as it was; 301, 302 and 303 turn a POST into a GET
            // without a body. So a POST answered by 302 may go on to another https origin, while
            // the same POST answered by 307 is refused there.
            const bool keepsBody = reply->status == 307 || reply->status == 308 || method != "POST";
            if (body && keepsBody && !sameOrigin(current, *target)) {
                // The body (a password, say) goes only where it was meant to go.
                return Fail(ErrorKind::Invalid, "refusing redirect to " + originText(*target) +
                                                    ": a request body is never sent to another origin");
            }
            // Compared with the first origin, not the previous hop, and never set back: a chain
            // that leaves and then returns goes on without the header.
            if (target->host != origin->host || target->port != origin->port || target->scheme != origin->scheme) {
                sendAuthorization = false;
            }
            if (!keepsBody) {
                method = "GET";
                body.reset();
            }
            url = std::move(next);
            // The next redirect is judged from this hop, so a chain that has moved to https cannot
            // go back to loopback http.
            current = *target;
            continue;
        }

        HttpResponse response;
        response.status = reply->status;
        response.statusText = statusTextOf(reply->statusLine, reply->status);
        response.date = std::move(reply->date);
        response.retryAfter = std::move(reply->retryAfter);
        response.body = std::move(reply->body);
        response.truncated = reply->capped;
        return response;
    }
}

}  // namespace

// These are defined here, where Transport is a complete type, because the unique_ptr member needs
// that to destroy it.
HttpConnection::HttpConnection() = default;
HttpConnection::HttpConnection(HttpConnection&&) noexcept = default;
HttpConnection& HttpConnection::operator=(HttpConnection&&) noexcept = default;
HttpConnection::~HttpConnection() = default;

Transport& HttpConnection::transport() {
    // Also serves an object that was moved from: its pointer is null, so the next use makes a new
    // transport.
    if (!m_transport) m_transport = MakeTransport();
    return *m_transport;
}

Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&] { return perform(request, options); });
}

bool IsSafeHeaderValue(std::string_view value) {
    for (const char ch : value) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the test below; the
        // cast lets UTF-8 text through.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace orvane
