// The wire over libcurl: one easy handle per transport, so that its connection cache keeps the
// connection open between requests.

#include <cctype>
#include <memory>
#include <mutex>
#include <new>

#include <curl/curl.h>

#include "base/version.h"
#include "net/transport.h"
#include "net/url.h"

namespace orvane {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    explicit Transfer(const WireRequest& request) : request(request), body(request) {}

    const WireRequest& request;
    CappedBody body;
    bool outOfMemory = false;      // an allocation failed inside a callback
    bool stoppedAtStatus = false;  // ended after a non-2xx status line and its headers, as asked
    long lineStatus = 0;           // the status of the last status line seen
    long keepAlive = 0;            // the Keep-Alive timeout of the last reply, seconds
    std::string statusLine;
    std::string date;        // of the last reply
    std::string retryAfter;  // of the last reply
};

bool startsWithFolded(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Callbacks run inside libcurl: nothing may be thrown through it.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    try {
        if (!transfer->body.take(std::string_view(data, bytes))) return 0;  // stop reading
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    const auto valueOf = [line](std::size_t nameLength) {
        std::string_view value = line.substr(nameLength);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        return std::string(value);
    };
    try {
        if (line.empty()) {
            // The end of a head: a status that wants no body ends the transfer here, with its
            // headers read and without waiting for the body.
            if (EndsAtStatusLine(transfer->request, transfer->lineStatus)) {
                transfer->stoppedAtStatus = true;
                return 0;
            }
            return bytes;
        }
        if (startsWithFolded(line, "keep-alive:")) {
            transfer->keepAlive = KeepAliveTimeoutOf(line.substr(11));
        } else if (startsWithFolded(line, "date:")) {
            transfer->date = valueOf(5);
        } else if (startsWithFolded(line, "retry-after:")) {
            transfer->retryAfter = valueOf(12);
        } else if (line.starts_with("HTTP/")) {
            transfer->statusLine = std::string(line);
            transfer->lineStatus = StatusCodeOf(line);
            // Each reply says its own.
            transfer->keepAlive = 0;
            transfer->date.clear();
            transfer->retryAfter.clear();
        }
    } catch (const std::bad_alloc&) {
        transfer->outOfMemory = true;
        return 0;
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->request.stop.stop_requested() ? 1 : 0;
}

// The kind of a transfer that libcurl could not complete.
ErrorKind kindOf(CURLcode rc) {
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

class CurlTransport final : public Transport {
public:
    Result<WireReply> Exchange(const WireRequest& request) override {
        globalInit();
        if (!m_easy) m_easy.reset(curl_easy_init());
        if (!m_easy) return Fail(ErrorKind::Invalid, "unable to create an HTTP handle");

        Transfer transfer(request);

        HeaderList headers;
        for (const auto& header : request.headers) {
            curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
            if (!grown) return Fail(ErrorKind::Invalid, "out of memory");
            (void)headers.release();
            headers.reset(grown);
        }

        // Resetting the options keeps the handle's open connections for reuse.
        CURL* h = m_easy.get();
        curl_easy_reset(h);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        configure(h, request, headers.get(), transfer);

        const CURLcode rc = curl_easy_perform(h);
        if (transfer.outOfMemory) return Fail(ErrorKind::BadReply, "out of memory while reading the reply");
        if (transfer.body.overCap()) return ReplyTooLarge(request.maxBody);
        WireReply reply;
        if (transfer.stoppedAtStatus) {
            reply.status = transfer.lineStatus;
            reply.statusLine = std::move(transfer.statusLine);
            reply.date = std::move(transfer.date);
            reply.retryAfter = std::move(transfer.retryAfter);
            reply.stoppedAtStatus = true;
            return reply;
        }
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.body.capped())) {
            if (rc == CURLE_ABORTED_BY_CALLBACK) return RequestCancelled();
            return Fail(kindOf(rc),
                        errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
        }
        m_idleLimit.follow(transfer.keepAlive);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
        if (IsRedirectStatus(reply.status)) {
            char* location = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) reply.location = location;
        }
        reply.statusLine = std::move(transfer.statusLine);
        reply.date = std::move(transfer.date);
        reply.retryAfter = std::move(transfer.retryAfter);
        reply.body = std::move(transfer.body.text());
        reply.capped = transfer.body.capped();
        return reply;
    }

private:
    // The options of one exchange: the request itself, the program's limits and trust settings, and
    // the callbacks that fill `transfer`.
    void configure(CURL* h, const WireRequest& request, curl_slist* headers, Transfer& transfer) const {
        curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLeft.count()));
        // A connection idle for longer than its server keeps one open is not used again.
        curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(m_idleLimit.value().count()));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
        // This machine is reached directly: a proxy from the environment never sees a loopback request.
        if (IsLoopbackHost(request.target.host)) curl_easy_setopt(h, CURLOPT_PROXY, "");
        curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        // Compressed replies are welcome: the cap counts the decoded bytes, and decoding stops there.
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (request.method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            const std::string empty;
            const std::string& payload = request.body ? *request.body : empty;
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, payload.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
    }

    EasyHandle m_easy;
    IdleLimit m_idleLimit;
};

}  // namespace

std::unique_ptr<Transport> MakeTransport() {
    return std::make_unique<CurlTransport>();
}

}  // namespace orvane
