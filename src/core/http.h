#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "error.h"

namespace orvane {

// Limits and trust settings of one portal request. Verification of the peer's certificate and
// host name is always on; `caFile` only adds a bundle of trusted authorities.
struct HttpOptions {
    std::chrono::milliseconds timeout{15'000};  // wall-clock limit for the whole call, redirects included
    std::string caFile;                         // extra trusted CA bundle (PEM); empty: the system's
    std::stop_token stop;                       // aborts the transfer when stop is requested
    int maxRedirects = 10;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::optional<std::string> body;
    std::size_t maxBody = std::numeric_limits<std::size_t>::max();  // read no more than this
};

struct HttpResponse {
    long status = 0;
    std::string statusText;  // "200 OK"
    std::string body;
};

// Sends one request with a fresh libcurl handle: no cookie engine, http and https only,
// redirects followed only to https (or, from a loopback http base, to the same scheme and host),
// and Authorization never carried to another host.
Result<HttpResponse> Perform(const HttpRequest& request, const HttpOptions& options);

// The reason phrase for a status code ("Not Found"), or empty when unknown.
std::string_view ReasonPhrase(long status);

}  // namespace orvane
