#pragma once

// What every part of the portal's request handling shares: its JSON answers and the numbers and
// bodies it reads from requests. Any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace orvane::portal {

using json = nlohmann::json;

void Reply(httplib::Response& res, int status, const json& body);
// The portal's error answer, {"success":false,"message":...}.
void Refuse(httplib::Response& res, int status, const std::string& message);
// The error answer with a Retry-After header: `wait` in whole seconds, at least one.
void RefuseFor(httplib::Response& res, int status, std::chrono::steady_clock::duration wait,
               const std::string& message);
// `wait` in whole seconds, rounded up, at least one.
long long WholeSeconds(std::chrono::steady_clock::duration wait);

std::string LowerAscii(std::string text);
// A decimal number from 0 to 2^63-1, all digits; anything else (sign, blank, overflow) is nothing.
std::optional<std::int64_t> WholeNumber(std::string_view text);
// Whether the request announces a body (chunked, or a length that is not zero).
bool HasBody(const httplib::Request& req);

// Ends a request in the pre-routing stage, before its body (if any) was read: the connection is
// then closed after the answer, or the body would be taken for the next request. (The TLS server
// keeps its own connection loop: there the unread body is answered as a malformed request.)
httplib::Server::HandlerResponse AnsweredEarly(const httplib::Request& req, httplib::Response& res);

}  // namespace orvane::portal
