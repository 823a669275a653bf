/*
 * Sends one HTTP request through libcurl and follows its redirects by hand, so that each new
 * target can be checked before anything goes to it. Perform wraps the internal perform, which
 * validates the URL and the headers, then loops: one turn of the loop is one hop with its own
 * Transfer. The callbacks run inside curl_easy_perform and report back through that Transfer,
 * because libcurl sees no more than a short count. After each hop perform reads those flags first,
 * then the curl code, then the status, and either returns or goes round again with a changed URL,
 * method, body or Authorization setting. One deadline covers all hops.
 */
#include "http.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

#include <curl/curl.h>

#include "config.h"
#include "http_url.h"
#include "version.h"

namespace orvane {
namespace {

// Ties the handle's lifetime to perform, which has many early returns.
struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// Frees the whole list from its head, so a HeaderList must hold the first node and own it alone.
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl's global state must be set up before the first easy handle exists. Threads that arrive
// together wait in call_once until the one doing the setup has finished.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one hop shares with the callbacks: limits go in, and the body, status line and flags come
// out. A callback can stop libcurl just by returning a short count, which surfaces as a bare
// CURLE_WRITE_ERROR, so the flags are what tells perform the reason. A new Transfer is made for
// each hop, so the body of a redirect does not count against the cap of the reply after it.
struct Transfer {
    std::string body;
    std::size_t maxBody = 0;
    bool truncateAtCap = false;
    bool readErrorBody = true;
    bool capped = false;           // cut at the cap, as asked
    bool overCap = false;          // longer than the cap: the request fails
    bool outOfMemory = false;      // an allocation failed inside a callback
    bool stoppedAtStatus = false;  // ended at a non-2xx status line, as asked
    long lineStatus = 0;           // the status of the last status line seen
    std::string statusLine;
    // A default-constructed token never reports a stop, so a request without one simply runs on.
    std::stop_token stop;
};

// The statuses perform may follow. 300 and 304 are left out, so they are treated as final replies.
bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The code of a status line ("HTTP/1.1 503 ..." or "HTTP/2 503"), or 0 when there is none.
long statusCodeOf(std::string_view line) {
    // In "HTTP/1.1 503 Busy" the first blank is at 8, the digits are at 9 to 11 and the next blank
    // is at 12. The line needs at least blank + 4 characters, which "HTTP/2 503" (blank at 6,
    // length 10) just meets.
    const auto blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4) return 0;
    long code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + (line[i] - '0');
    }
    // A fourth digit or a letter right after the code makes it no code at all: "HTTP/1.1 2000"
    // gives 0.
    if (line.size() > blank + 4 && line[blank + 4] != ' ') return 0;
    return code;
}

// Callbacks run inside libcurl: nothing may be thrown through it.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Cannot wrap below zero, since the body never grows past maxBody. With maxBody 10 and 8 bytes
    // held, room is 2: a chunk of 5 is either cut to 2 or fails the request, while a chunk of 2
    // fits and sets no flag.
    const std::size_t room = transfer->maxBody - transfer->body.size();
    try {
        if (bytes > room) {
            if (transfer->truncateAtCap) {
                transfer->body.append(data, room);
                transfer->capped = true;
            } else {
                transfer->overCap = true;
            }
            // A count that differs from the one offered makes libcurl end the transfer with
            // CURLE_WRITE_ERROR.
            return 0;  // stop reading
        }
        transfer->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    return bytes;
}

// Called once per header line. Lines other than status lines are passed over; a later status line
// replaces an earlier one, so after an interim 100 the final status is what remains.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (!line.starts_with("HTTP/")) return bytes;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    try {
        // Copied because libcurl's buffer is valid just for the duration of the call.
        transfer->statusLine = std::string(line);
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    // An unreadable status line gives 0, which is below 300 and so does not end the transfer
    // early. Redirects go on as well, since their Location header is still to come.
    const long status = statusCodeOf(line);
    transfer->lineStatus = status;
    // 1xx lines are interim; the final status follows them.
    if (!transfer->readErrorBody && status > 299 && !isRedirect(status)) {
        transfer->stoppedAtStatus = true;
        return 0;  // the caller has no use for this body: do not wait for it
    }
    return bytes;
}

// libcurl calls this regularly, also while no data moves, so a stop request takes effect during a
// stalled transfer too. A nonzero return ends it with CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->stop.stop_requested() ? 1 : 0;
}

// "HTTP/1.1 200 OK" -> "200 OK"; a line without a reason phrase (as over HTTP/2) gets the
// registered one.
std::string statusTextOf(const std::string& statusLine, long status) {
    // For "HTTP/1.1 503 Try later" the second blank is at 12, and the text from there on, blank
    // included, is joined to the number: "503 Try later". A second blank followed by nothing but
    // blanks counts as no phrase.
    const auto firstBlank = statusLine.find(' ');
    if (firstBlank != std::string::npos) {
        const auto secondBlank = statusLine.find(' ', firstBlank + 1);
        if (secondBlank != std::string::npos && statusLine.find_first_not_of(' ', secondBlank) != std::string::npos) {
            return std::to_string(status) + statusLine.substr(secondBlank);
        }
    }
    // A code without a registered phrase, such as 599, is given as the bare number.
    const auto reason = ReasonPhrase(status);
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
}

// The kind of a transfer that libcurl could not complete.
ErrorKind kindOf(CURLcode rc) {
    // CURLE_WRITE_ERROR has no case here: perform deals with the stops made by the callbacks
    // before it asks for a kind.
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::Timeout;
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorKind::Cancelled;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return ErrorKind::Tls;
        case CURLE_URL_MALFORMAT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_BAD_FUNCTION_ARGUMENT:
            return ErrorKind::Invalid;
        case CURLE_UNSUPPORTED_PROTOCOL:  // URLs are checked before; here: a reply in HTTP/0.9
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return ErrorKind::BadReply;
        default:
            // Names that do not resolve, refused or reset connections, and replies cut short.
            return ErrorKind::Unreachable;
    }
}

bool sameOrigin(const UrlParts& a, const UrlParts& b) {
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

std::string originText(const UrlParts& parts) {
    // ParseUrl strips the brackets of an IPv6 host, so they are put back here; without them the
    // colons of the address would run into the port.
    const bool v6 = parts.host.find(':') != std::string::npos;
    return parts.scheme + "://" + (v6 ? "[" + parts.host + "]" : parts.host) + ":" + parts.port;
}

// Checks every header line before anything is sent; the message names the header, never its value.
Result<void> checkHeaders(const std::vector<std::string>& headers) {
    for (const auto& header : headers) {
        if (IsSafeHeaderValue(header)) continue;
        const std::string_view line(header);
        // Without a colon, find gives npos and min makes the whole line the name. That line has
        // already failed the check, so the next test replaces it and its text does not reach the
        // message.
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
    // Here `from` is the hop just answered, not the first URL, so a chain that has once moved to
    // https cannot drop back to http.
    if (to.scheme == "https") return {};
    if (to.scheme == "http" && from.scheme == "http" && to.host == from.host && to.port == from.port &&
        IsLoopbackHost(to.host)) {
        return {};
    }
    return Fail(ErrorKind::Invalid, "refusing redirect to " + to.scheme + "://" + to.host + ": only https is followed");
}

// Does the work behind Perform. URL, origin and headers are all checked before a handle is made,
// so a bad request fails without touching the network. Failures come back as an Error with a kind;
// a reply with an error status is still a response, and judging it is left to the caller.
Result<HttpResponse> perform(const HttpRequest& request, const HttpOptions& options) {
    globalInit();
    auto origin = ParseUrl(request.url);
    if (!origin) return std::unexpected(origin.error());
    if (auto checked = CheckOrigin(*origin); !checked) return std::unexpected(checked.error());
    if (auto checked = checkHeaders(request.headers); !checked) return std::unexpected(checked.error());

    EasyHandle easy(curl_easy_init());
    if (!easy) return Fail(ErrorKind::Invalid, "unable to create an HTTP handle");
    // Fixed once, before the first hop, so a chain of slow redirects cannot stretch the call
    // beyond options.timeout. The steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;

    // Working copies that redirects may change from hop to hop; request itself stays as it was
    // given.
    std::string method = request.method;
    std::optional<std::string> body = request.body;
    std::string url = request.url;
    UrlParts current = *origin;
    bool sendAuthorization = true;

    // `hop` is the number of redirects followed so far. The loop has no condition of its own: it
    // ends through a return, and the redirect limit and the deadline keep it finite.
    for (int hop = 0;; ++hop) {
        Transfer transfer;
        transfer.maxBody = request.maxBody;
        transfer.truncateAtCap = request.truncateAtCap;
        transfer.readErrorBody = request.readErrorBody;
        transfer.stop = options.stop;

        // Rebuilt for each hop, since a redirect can take away the Authorization header or,
        // together with the body, the Content-Type.
        HeaderList headers;
        for (const auto& header : request.headers) {
            if (!sendAuthorization && header.starts_with("Authorization:")) continue;
            if (!body && header.starts_with("Content-Type:")) continue;
            // Appending returns the head of the list: a new node for the first header, the same
            // pointer afterwards. Ownership is therefore released before the reset, which would
            // otherwise free the very list it is about to hold. On failure null comes back and the
            // old list is still owned by `headers`.
            curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
            if (!grown) return Fail(ErrorKind::Invalid, "out of memory");
            (void)headers.release();
            headers.reset(grown);
        }

        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Less than a millisecond rounds down to 0, and libcurl takes a timeout of 0 as no limit
        // at all, so this must return before the value is set below.
        if (left.count() <= 0) {
            return Fail(ErrorKind::Timeout,
                        "Operation timed out after " + std::to_string(options.timeout.count()) + " milliseconds");
        }

        CURL* h = easy.get();
        // Clears the options of the previous hop, among them pointers to its Transfer, header list
        // and error buffer, which no longer exist. Open connections stay with the handle and can
        // be used again. Every option must therefore be set anew below.
        curl_easy_reset(h);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // Left off so that a redirect comes back here as an ordinary reply and passes the checks
        // below before it is followed.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program
        // with several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        // 2 demands that the certificate match the host name asked for, in addition to the chain
        // check above.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
        // This machine is reached directly: a proxy from the environment never sees a loopback request.
        if (IsLoopbackHost(current.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
        // Through a tunnelling proxy, the proxy's own status line would otherwise reach onHeader
        // and could be taken for the server's.
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // libcurl keeps the pointer and does not copy the list, so `headers` has to live until the
        // transfer is over.
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        // Compressed replies are welcome: the cap counts the decoded bytes, and decoding stops there.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        // Progress reporting is off by default; without this line onProgress is never called and a
        // stop request goes unnoticed.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            // A POST without a body sends an empty one. With no data set at all, libcurl would try
            // to read the body from its read callback.
            const std::string& payload = body ? *body : std::string();
            // The size has to be set before COPYPOSTFIELDS, which copies that many bytes. In the
            // other order libcurl would measure the text up to its first NUL and cut the payload
            // there.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, payload.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode rc = curl_easy_perform(h);
        // The flags come before rc: a stop made in onBody or onHeader shows up in rc as the same
        // write error, which kindOf would report as Unreachable.
        if (transfer.outOfMemory) return Fail(ErrorKind::BadReply, "out of memory while reading the reply");
        if (transfer.overCap) {
            return Fail(ErrorKind::BadReply, "reply larger than " + std::to_string(request.maxBody) + " bytes");
        }
        // Ended on purpose by onHeader, so this is a reply and not a failure. The body stays
        // empty, and the status comes from the line that onHeader parsed.
        if (transfer.stoppedAtStatus) {
            HttpResponse response;
            response.status = transfer.lineStatus;
            response.statusText = statusTextOf(transfer.statusLine, transfer.lineStatus);
            return response;
        }
        // A write error with `capped` set is the cut the caller asked for and counts as success.
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.capped)) {
            if (rc == CURLE_ABORTED_BY_CALLBACK) return Fail(ErrorKind::Cancelled, "request cancelled");
            return Fail(kindOf(rc),
                        errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

        // A redirect status without a Location header is not followed; it falls through and is
        // returned as the final response.
        if (isRedirect(status)) {
            char* location = nullptr;
            // libcurl gives the absolute address, with a relative Location already resolved
            // against the current URL. The text belongs to the handle, so it is copied into `next`
            // before the handle is used again.
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                // With maxRedirects 10, hops 0 to 9 may each follow one, and an eleventh redirect
                // fails with "stopped after 10 redirects". With 0 the first one already fails.
                if (hop >= options.maxRedirects)
                    return Fail(ErrorKind::Invalid, "stopped after " + std::to_string(hop) + " redirects");
                std::string next = location;
                auto target = ParseUrl(next);
                if (!target) return std::unexpected(target.error());
                if (auto allowed = redirectAllowed(current, *target); !allowed) return std::unexpected(allowed.error());
                // 307 and 308 repeat the request as it was. After 301, 302 or 303 a POST turns
                // into a GET without its body, so such a redirect may lead to another origin where
                // a 307 with a body may not.
                const bool keepsBody = status == 307 || status == 308 || method != "POST";
                if (body && keepsBody && !sameOrigin(current, *target)) {
                    // The body (a password, say) goes only where it was meant to go.
                    return Fail(ErrorKind::Invalid, "refusing redirect to " + originText(*target) +
                                                        ": a request body is never sent to another origin");
                }
                // Compared with the first URL rather than the current one. Once cleared, the flag
                // is not set again, so Authorization stays off even if a later hop leads back to
                // the first origin.
                if (target->host != origin->host || target->port != origin->port || target->scheme != origin->scheme) {
                    sendAuthorization = false;
                }
                if (!keepsBody) {
                    method = "GET";
                    // An empty `body` also makes the next hop leave out the Content-Type header.
                    body.reset();
                }
                url = std::move(next);
                current = *target;
                continue;
            }
        }

        HttpResponse response;
        response.status = status;
        response.statusText = statusTextOf(transfer.statusLine, status);
        // Moved out, which is fine because this Transfer ends with the return.
        response.body = std::move(transfer.body);
        response.truncated = transfer.capped;
        return response;
    }
}

}  // namespace

// perform builds strings and lists throughout without catching std::bad_alloc itself; just the two
// data callbacks do, as they must not throw through libcurl.
Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&] { return perform(request, options); });
}

bool IsSafeHeaderValue(std::string_view value) {
    for (const char ch : value) {
        // Through a signed char, bytes from 0x80 up would be negative and fail the test below. As
        // unsigned they pass, so UTF-8 text is accepted, while CR, LF, NUL and tab are refused. An
        // empty value passes.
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
        // Empty tells statusTextOf to give the number alone. The views point to string literals,
        // so callers may keep them.
        default:
            return {};
    }
}

}  // namespace orvane
