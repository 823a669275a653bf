#pragma once

// One HTTP(S) request with the program's rules (time limit, redirects, caps, loopback-only plain
// http, no proxy for loopback). Blocking; any thread, one request per call.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane {

class Transport;

// The connection of one background task, kept open between its requests (keep-alive) and not used
// again once it has been idle for longer than its server keeps one. Opened on first use, closed
// with the object. Use from one thread at a time.
class HttpConnection {
public:
    HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;
    HttpConnection(HttpConnection&&) noexcept;
    HttpConnection& operator=(HttpConnection&&) noexcept;
    ~HttpConnection();

    Transport& transport();

private:
    std::unique_ptr<Transport> m_transport;
};

// Limits and trust settings of one portal request. Verification of the peer's certificate and
// host name is always on; `caFile` only adds a bundle of trusted authorities.
struct HttpOptions {
    std::chrono::milliseconds timeout{15'000};  // wall-clock limit for the whole call, redirects included
    std::string caFile;                         // extra trusted CA bundle (PEM); empty: the system's
    std::stop_token stop;                       // aborts the transfer when stop is requested
    int maxRedirects = 10;
    HttpConnection* connection = nullptr;  // kept open for the next request; null: one for this call
};

// The most of a reply body that a request takes unless it says otherwise.
inline constexpr std::size_t kDefaultReplyLimit = 65'536;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"; a value must pass IsSafeHeaderValue
    std::optional<std::string> body;
    // The most of the reply body that is taken, counted after any content decoding. A longer body
    // fails the request ("reply larger than N bytes"), unless `truncateAtCap` is set: then the body
    // is cut at the cap and the rest is left unread.
    std::size_t maxBody = kDefaultReplyLimit;
    bool truncateAtCap = false;
    // When false, a final status outside 200-299 that is not a redirect ends the transfer after its
    // status line and headers: the reply comes back with an empty body, without waiting for it.
    bool readErrorBody = true;
};

struct HttpResponse {
    long status = 0;
    std::string statusText;  // "200 OK"
    std::string date;        // the Date header as sent ("Tue, 15 Dec 2026 08:12:31 GMT"); empty when none
    std::string retryAfter;  // the Retry-After header as sent; empty when none
    std::string body;
    bool truncated = false;  // the body was cut at the request's cap (only with truncateAtCap)
};

// Sends one request (libcurl on Linux, WinHTTP on Windows), on `options.connection` when given
// and on a connection of its own otherwise: no cookie engine, http and https only,
// redirects followed only to https (or, from a loopback http base, to the same scheme and host),
// Authorization never carried to another host, a request with a body never re-sent to another
// origin, and a loopback host always reached directly, never through a proxy. Every failure,
// an allocation failure included, comes back as an error.
Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options);

// True when a text may be put into a request header as it is: it holds no control character
// (no byte below 0x20, such as CR, LF, NUL or TAB, and no DEL).
bool IsSafeHeaderValue(std::string_view value);

}  // namespace orvane
