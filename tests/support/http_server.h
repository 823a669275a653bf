#pragma once

// A small HTTP server on 127.0.0.1 for tests that need no TLS: on Linux and on Windows (under
// Wine in CI). Built on RawServer, so it reads each request whole and keeps connections open.

#include <algorithm>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/transport.h"
#include "raw_server.h"

namespace orvane::test {

// What the server saw of one request.
struct SeenRequest {
    std::string method;
    std::string path;    // with the query, as sent
    std::string target;  // path without query
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Header names are compared without regard to case; the first of several is returned.
    bool hasHeader(std::string_view name) const { return find(name) != headers.end(); }
    std::string header(std::string_view name) const {
        const auto it = find(name);
        return it == headers.end() ? std::string() : it->second;
    }

private:
    auto find(std::string_view name) const -> decltype(headers.cbegin()) {
        return std::find_if(headers.cbegin(), headers.cend(), [name](const auto& header) {
            return std::ranges::equal(header.first, name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            });
        });
    }
};

// A request as the server read it: "METHOD target HTTP/1.1", header lines, a blank line, the body.
inline SeenRequest ParseRequest(const std::string& raw) {
    SeenRequest seen;
    const auto headEnd = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, headEnd);
    seen.body = headEnd == std::string::npos ? std::string() : raw.substr(headEnd + 4);
    auto lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    seen.method = requestLine.substr(0, firstSpace);
    seen.path = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    seen.target = seen.path.substr(0, seen.path.find('?'));
    while (lineEnd != std::string::npos) {
        const auto start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t");
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        seen.headers.emplace_back(line.substr(0, colon), std::move(value));
    }
    return seen;
}

// The reply a handler gives: the status line's phrase is the registered one.
struct HttpReply {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    HttpReply(int status = 200, std::string body = {}, std::string contentType = "application/json",
              Headers headers = {})
        : status(status), body(std::move(body)), contentType(std::move(contentType)), headers(std::move(headers)) {}

    int status;
    std::string body;
    std::string contentType;  // no header when empty
    Headers headers;          // more header lines
};

// A redirect to `location` with `status` (301, 302, 303, 307 or 308) and no body.
inline HttpReply Redirect(std::string location, int status = 302) {
    return {status, "", "", {{"Location", std::move(location)}}};
}

// Serves every request with `handler` and records what it saw. Each connection is served on its
// own thread and kept open after each reply, as a web server does; everything ends with the object.
class HttpServer {
public:
    using Handler = std::function<HttpReply(const SeenRequest&)>;

    explicit HttpServer(Handler handler)
        : m_handler(std::move(handler)),
          m_server([this](const std::string& request, const RawServer::Connection& connection) {
              serve(request, connection);
          }) {}
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return m_server.port(); }
    std::string url(const std::string& host = "127.0.0.1") const {
        return "http://" + host + ":" + std::to_string(m_server.port());
    }
    bool stopping() const { return m_server.stopping(); }
    int connections() const { return m_server.connections(); }

    std::vector<SeenRequest> requests() const {
        std::scoped_lock lock(m_mutex);
        return m_seen;
    }
    std::size_t requestCount() const {
        std::scoped_lock lock(m_mutex);
        return m_seen.size();
    }

private:
    void serve(const std::string& request, const RawServer::Connection& connection) {
        SeenRequest seen = ParseRequest(request);
        const HttpReply reply = m_handler(seen);
        {
            std::scoped_lock lock(m_mutex);
            m_seen.push_back(std::move(seen));
        }
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(ReasonPhrase(reply.status)) +
                          "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
        if (!reply.contentType.empty()) out += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
        out += "\r\n" + reply.body;
        connection.send(out);
        connection.keepOpen();
    }

    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
    RawServer m_server;  // last: stopped first
};

}  // namespace orvane::test
