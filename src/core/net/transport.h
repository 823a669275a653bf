#pragma once

// The wire under Perform: one exchange (a request out, its reply in) on a connection that stays
// open for the next one. One implementation per platform: libcurl (http_transport_curl.cpp) and
// WinHTTP (http_transport_winhttp.cpp). The rules of what may be sent where, redirects and the
// overall deadline are Perform's (http.cpp); a transport sends exactly what it is given.

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/url.h"

namespace orvane {

// One request as it goes out: a single hop, redirects are not followed.
struct WireRequest {
    std::string method;                 // "GET" or "POST"
    std::string url;                    // absolute, http or https
    UrlParts target;                    // the parts of `url`
    std::vector<std::string> headers;   // "Name: value", already checked
    const std::string* body = nullptr;  // null: none
    std::chrono::milliseconds timeLeft{0};
    std::stop_token stop;
    std::string caFile;
    std::size_t maxBody = 0;
    bool truncateAtCap = false;
    bool readErrorBody = true;
};

// What came back for one request.
struct WireReply {
    long status = 0;
    std::string statusLine;  // as sent: "HTTP/1.1 200 OK", possibly without a reason phrase
    std::string location;    // a redirect's target made absolute; empty when there is none
    std::string body;
    bool capped = false;           // cut at the cap, as asked
    bool stoppedAtStatus = false;  // ended at a non-2xx status line, as asked; no body
};

// Errors come back with their kind: Timeout, Cancelled (stop requested), Tls, Unreachable,
// BadReply ("reply larger than N bytes" among them) or Invalid. Use from one thread at a time.
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport() = default;
    virtual Result<WireReply> Exchange(const WireRequest& request) = 0;
};

// The platform's transport, with no connection open yet.
std::unique_ptr<Transport> MakeTransport();

// True for the statuses that Perform follows: 301, 302, 303, 307 and 308.
bool IsRedirectStatus(long status);

// The code of a status line ("HTTP/1.1 503 ..." or "HTTP/2 503"), or 0 when there is none.
long StatusCodeOf(std::string_view line);

// The "timeout" of a Keep-Alive header value ("timeout=75, max=100"), in seconds; 0 when absent.
long KeepAliveTimeoutOf(std::string_view value);

}  // namespace orvane
