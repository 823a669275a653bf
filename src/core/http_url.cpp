/*
 * Splits a URL into scheme, host and port with libcurl's own parser, and escapes text for use in a
 * query string. Parsing with the library that later sends the request means that checks on the
 * parts and the transfer agree on which host is meant. The parts come out in one normal form, so
 * callers can compare them as plain strings.
 */
#include "http_url.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace orvane {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Text from curl_url_get is allocated by libcurl and has to go back through curl_free.
struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

// The lambda takes unsigned char because std::tolower is undefined for negative values.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

Result<UrlParts> ParseUrl(std::string_view url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return Fail(ErrorKind::Invalid, "out of memory");
    // libcurl needs a terminated string, which a string_view does not promise.
    const std::string text(url);
    // With flags 0 no scheme is guessed: "example.com/x" is an error.
    if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    UrlParts parts;
    auto get = [&](CURLUPart part, unsigned flags, std::string& out) -> CURLUcode {
        char* raw = nullptr;
        CURLUcode rc = curl_url_get(handle.get(), part, &raw, flags);
        std::unique_ptr<char, CurlFree> owned(raw);
        if (rc == CURLUE_OK && raw) out = raw;
        return rc;
    };
    if (CURLUcode rc = get(CURLUPART_SCHEME, 0, parts.scheme); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    if (CURLUcode rc = get(CURLUPART_HOST, 0, parts.host); rc != CURLUE_OK) {
        return Fail(ErrorKind::Invalid, "parse \"" + text + "\": " + curl_url_strerror(rc));
    }
    get(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port);
    parts.scheme = lower(parts.scheme);
    parts.host = lower(parts.host);
    // "[::1]" becomes "::1". Code that builds a URL from the host must add the brackets again.
    if (parts.host.size() >= 2 && parts.host.front() == '[') parts.host = parts.host.substr(1, parts.host.size() - 2);
    return parts;
}

// Works byte by byte, in the form style: a blank becomes '+', a real '+' becomes "%2B", and '/'
// (0x2F) becomes "%2F". UTF-8 characters turn into one escape per byte.
std::string QueryEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace orvane
