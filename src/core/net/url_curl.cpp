// ParseUrl over libcurl's URL parser, the one that the libcurl transport sends to.

#include <curl/curl.h>

#include <memory>

#include "net/url.h"

namespace orvane {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

}  // namespace

Result<UrlParts> ParseUrl(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return Fail(ErrorKind::Invalid, "out of memory");
    // A string_view need not end in a null character, which libcurl's C interface requires; the
    // copy also serves the error messages.
    const std::string text(url);
    // With no flags set, libcurl refuses a URL without a scheme instead of guessing one.
    if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    // Copies one part into `out`. libcurl allocates the text, so `owned` frees it on return; on
    // failure `out` keeps its old value.
    auto get = [&](CURLUPart part, unsigned flags, std::string& out) -> CURLUcode {
        char* raw = nullptr;
        CURLUcode rc = curl_url_get(handle.get(), part, &raw, flags);
        std::unique_ptr<char, CurlFree> owned(raw);
        if (rc == CURLUE_OK && raw) out = raw;
        return rc;
    };
    std::string scheme;
    std::string host;
    std::string port;
    if (CURLUcode rc = get(CURLUPART_SCHEME, 0, scheme); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    // A URL without a host ends here with libcurl's own message.
    if (CURLUcode rc = get(CURLUPART_HOST, 0, host); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    get(CURLUPART_PORT, CURLU_DEFAULT_PORT, port);
    return CanonicalUrlParts(scheme, host, std::move(port));
}

}  // namespace orvane
