/*
 * Builds the portal's JSON answers, with every refusal passing through Reply in the end, and reads
 * numbers strictly enough to judge whether a request announces a body. That judgement decides
 * whether an early answer must also end the connection.
 */
#include "portal_http.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "portal_sockets.h"

namespace orvane::portal {

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // dump() throws on a string that is not valid UTF-8, so text must be valid before it gets
    // here.
    res.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& message) {
    Reply(res, status, json{{"success", false}, {"message", message}});
}

long long WholeSeconds(std::chrono::steady_clock::duration wait) {
    // 1200 ms gives 2; a zero or negative wait gives 1.
    return std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(wait).count());
}

void RefuseFor(httplib::Response& res, int status, std::chrono::steady_clock::duration wait,
               const std::string& message) {
    res.set_header("Retry-After", std::to_string(WholeSeconds(wait)));
    Refuse(res, status, message);
}

std::string LowerAscii(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
    // from_chars would accept a leading minus, so "-5" has to be stopped here.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12a" parses as 12 but ends early, so it is refused.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool HasBody(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    if (!req.has_header("Content-Length")) return false;
    const auto length = WholeNumber(req.get_header_value("Content-Length"));
    // An unreadable length counts as a body, so AnsweredEarly closes the connection.
    return !length || *length > 0;
}

httplib::Server::HandlerResponse AnsweredEarly(const httplib::Request& req, httplib::Response& res) {
    if (HasBody(req)) {
        CloseAfterReply();
        res.set_header("Connection", "close");
    }
    return httplib::Server::HandlerResponse::Handled;
}

}  // namespace orvane::portal
