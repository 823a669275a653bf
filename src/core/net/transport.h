#pragma once

// The wire under Perform: one exchange (a request out, its reply in) on a connection that stays
// open for the next one. One implementation per platform: libcurl (transport_curl.cpp) and
// WinHTTP (transport_winhttp.cpp). The rules of what may be sent where, redirects and the overall
// deadline are Perform's (http.cpp); a transport sends exactly what it is given. The rules that
// both transports follow in the same way are here (transport.cpp): the reply cap, the end at an
// error's status line, the idle limit of a kept connection, and the words of their errors.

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
    std::string date;        // the Date header as sent; empty when there is none
    std::string retryAfter;  // the Retry-After header as sent; empty when there is none
    std::string body;
    bool capped = false;           // cut at the cap, as asked
    bool stoppedAtStatus = false;  // ended after a non-2xx status line and its headers, as asked; no body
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

// True when the reply to `request` ends at a status line of `status` and its headers, without its
// body: the request does not want the body of a final status outside 200-299 that is not a redirect.
bool EndsAtStatusLine(const WireRequest& request, long status);

// The code of a status line ("HTTP/1.1 503 ..." or "HTTP/2 503"), or 0 when there is none.
long StatusCodeOf(std::string_view line);

// The reason phrase for a status code ("Not Found"), or empty when the code is not registered.
std::string_view ReasonPhrase(long status);

// A reply's body as it comes in, held to the request's cap. A longer body fails the request,
// unless the request asks for it to be cut at the cap.
class CappedBody {
public:
    explicit CappedBody(const WireRequest& request) : m_cap(request.maxBody), m_cutAtCap(request.truncateAtCap) {}

    // Takes the next piece of the body. False when the body ends here: cut at the cap, or over it
    // (overCap()). May throw std::bad_alloc.
    bool take(std::string_view piece);

    bool capped() const { return m_capped; }    // cut at the cap, as asked
    bool overCap() const { return m_overCap; }  // longer than the cap: the request fails
    std::string& text() { return m_text; }

private:
    std::string m_text;
    std::size_t m_cap;
    bool m_cutAtCap;
    bool m_capped = false;
    bool m_overCap = false;
};

// The error of a reply longer than `cap`: "reply larger than N bytes".
std::unexpected<Error> ReplyTooLarge(std::size_t cap);

// The error of a request ended by a stop: "request cancelled".
std::unexpected<Error> RequestCancelled();

// The error of a request that ran out of time after `elapsed`, in libcurl's words.
std::unexpected<Error> TimedOutAfter(std::chrono::milliseconds elapsed);

// How long a connection kept open may lie idle and still be used again, until a server says how
// long it keeps one: libcurl's own limit on the idle time of a connection it reuses.
inline constexpr std::chrono::seconds kDefaultIdleLimit{118};

// The "timeout" of a Keep-Alive header value ("timeout=75, max=100"), in seconds; 0 when absent.
long KeepAliveTimeoutOf(std::string_view value);

// How long a connection kept open may lie idle and still be used again: kDefaultIdleLimit, then a
// second less than the last server that said so keeps one, so that a connection is not reused
// just as its server closes it.
class IdleLimit {
public:
    std::chrono::seconds value() const { return m_value; }
    // Follows the Keep-Alive timeout of a reply, in seconds; 0 (none given) changes nothing.
    void follow(long keepAliveSeconds);

private:
    std::chrono::seconds m_value = kDefaultIdleLimit;
};

}  // namespace orvane
