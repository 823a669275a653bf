#include "http.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "config.h"
#include "http_url.h"
#include "version.h"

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
    std::string body;
    std::size_t maxBody = 0;
    bool capped = false;
    std::string statusLine;
    std::stop_token stop;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::size_t room = transfer->maxBody - transfer->body.size();
    if (bytes > room) {
        transfer->body.append(data, room);
        transfer->capped = true;
        return 0;  // stop reading; the cap is not an error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        transfer->statusLine = std::string(line);
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->stop.stop_requested() ? 1 : 0;
}

// "HTTP/1.1 200 OK" -> "200 OK"; a line without a reason phrase gets the standard one.
std::string statusTextOf(const std::string& statusLine, long status) {
    const auto firstBlank = statusLine.find(' ');
    if (firstBlank != std::string::npos) {
        const auto secondBlank = statusLine.find(' ', firstBlank + 1);
        if (secondBlank != std::string::npos && secondBlank + 1 < statusLine.size()) {
            return std::to_string(status) + statusLine.substr(secondBlank);
        }
    }
    const auto reason = ReasonPhrase(status);
    return reason.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string(reason);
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

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

}  // namespace

Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options) {
    globalInit();
    auto origin = ParseUrl(request.url);
    if (!origin) return std::unexpected(origin.error());
    if (auto checked = CheckOrigin(*origin); !checked) return std::unexpected(checked.error());

    EasyHandle easy(curl_easy_init());
    if (!easy) return Fail(ErrorKind::Invalid, "unable to create an HTTP handle");
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;

    std::string method = request.method;
    std::optional<std::string> body = request.body;
    std::string url = request.url;
    UrlParts current = *origin;
    bool sendAuthorization = true;

    for (int hop = 0;; ++hop) {
        Transfer transfer;
        transfer.maxBody = request.maxBody;
        transfer.stop = options.stop;

        HeaderList headers;
        for (const auto& header : request.headers) {
            if (!sendAuthorization && header.starts_with("Authorization:")) continue;
            if (!body && header.starts_with("Content-Type:")) continue;
            curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
            if (!grown) return Fail(ErrorKind::Invalid, "out of memory");
            (void)headers.release();
            headers.reset(grown);
        }

        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return Fail(ErrorKind::Timeout,
                        "Operation timed out after " + std::to_string(options.timeout.count()) + " milliseconds");
        }

        CURL* h = easy.get();
        curl_easy_reset(h);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        if (method == "POST") {
            curl_easy_setopt(h, CURLOPT_POST, 1L);
            const std::string& payload = body ? *body : std::string();
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, payload.c_str());
        } else {
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }

        const CURLcode rc = curl_easy_perform(h);
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.capped)) {
            if (rc == CURLE_ABORTED_BY_CALLBACK) return Fail(ErrorKind::Cancelled, "request cancelled");
            return Fail(kindOf(rc),
                        errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);

        if (isRedirect(status)) {
            char* location = nullptr;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr) {
                if (hop >= options.maxRedirects)
                    return Fail(ErrorKind::Invalid, "stopped after " + std::to_string(hop) + " redirects");
                std::string next = location;
                auto target = ParseUrl(next);
                if (!target) return std::unexpected(target.error());
                if (auto allowed = redirectAllowed(current, *target); !allowed) return std::unexpected(allowed.error());
                if (target->host != origin->host || target->port != origin->port || target->scheme != origin->scheme) {
                    sendAuthorization = false;
                }
                if ((status == 301 || status == 302 || status == 303) && method == "POST") {
                    method = "GET";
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
        response.body = std::move(transfer.body);
        return response;
    }
}

std::string_view ReasonPhrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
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
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Request Entity Too Large";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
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
        default:
            return {};
    }
}

}  // namespace orvane
