// The contract of the wire under every portal request, run against the platform's transport:
// libcurl on Linux, WinHTTP on Windows (under Wine in CI). The servers write raw bytes, so each
// case shows exactly what came over the connection.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "base/version.h"
#include "net/http.h"
#include "net/transport.h"
#include "raw_server.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace orvane {
namespace {

using test::RawServer;
using Connection = RawServer::Connection;

// Content-Length is counted from the body ("hello" gives 5), so the client can tell where the
// reply ends while the connection stays open. Each line passed in `headers` must bring its own
// CRLF, because the blank line that ends the head is appended straight after it.
std::string reply(std::string_view statusLine, std::string_view body, std::string_view headers = "") {
    return std::string(statusLine) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(headers) + "\r\n" + std::string(body);
}

// The path of a request head ("GET /next HTTP/1.1" -> "/next").
std::string pathOf(const std::string& request) {
    // In "GET /next HTTP/1.1" the spaces are at 3 and 9, so 9 - 3 - 1 = 5 characters are taken
    // from position 4. A query string stays part of the result, which the redirect case relies on.
    const auto first = request.find(' ');
    return request.substr(first + 1, request.find(' ', first + 1) - first - 1);
}

// The CRLF on both sides makes this a match of the whole line: a longer value, or a name in other
// letter case, does not count. The last header still matches, since its own CRLF comes before the
// blank line.
bool hasHeader(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

struct Expected {
    long status = 0;
    std::string statusText;
    std::string body;
    bool truncated = false;
};

// The kind must match exactly, while the message is compared as a prefix, so a case can leave out
// a tail that varies, such as the elapsed time of a timeout.
struct ExpectedError {
    ErrorKind kind;
    std::string message;  // the start of the message; empty: any
};

// One row of the table, filled in by position. Exactly one of `expected` and `error` must be set:
// the test branches on `expected` and otherwise dereferences `error` without looking.
struct TransportCase {
    const char* name;
    // Writes the reply to each request; `port` is the server's own.
    std::function<void(const std::string& request, const Connection& connection, int port)> serve;
    // Changes the prepared request before it is sent; left empty when the default GET-style
    // request will do.
    std::function<void(HttpRequest&)> request;
    // Serves twice: as the limit handed to the request, and as the base of the upper bound on how
    // long the call may take.
    std::chrono::milliseconds timeout;
    std::optional<Expected> expected;
    std::optional<ExpectedError> error;
    int requestsSeen;  // by the server, redirects included
};

class TransportTable : public ::testing::TestWithParam<TransportCase> {};

TEST_P(TransportTable, Contract) {
    const TransportCase& c = GetParam();
    // Declared before the server because the handler refers to it, and filled in once the server
    // exists. No handler can need it earlier, as the first request is sent further down.
    int port = 0;
    RawServer server(
        [&c, &port](const std::string& request, const Connection& connection) { c.serve(request, connection, port); });
    port = server.port();

    HttpRequest request;
    request.url = server.url() + "/start";
    request.headers = {"Authorization: Bearer tok-1", "Accept: application/json"};
    // Runs after the defaults are in place, so a case may add to the headers or replace any field.
    // The check matters because calling an empty std::function throws.
    if (c.request) c.request(request);
    HttpOptions options;
    options.timeout = c.timeout;
    // A steady clock, so a change of the system time during the test cannot distort the measured
    // duration.
    const auto started = std::chrono::steady_clock::now();
    auto response = Perform(request, options);
    const auto took = std::chrono::steady_clock::now() - started;

    if (c.expected) {
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.expected->status);
        EXPECT_EQ(response->statusText, c.expected->statusText);
        EXPECT_EQ(response->body, c.expected->body);
        EXPECT_EQ(response->truncated, c.expected->truncated);
    } else {
        ASSERT_FALSE(response) << response->statusText;
        EXPECT_EQ(response.error().kind, c.error->kind) << response.error().message;
        // Every string starts with the empty string, so a case with an empty message checks the
        // kind alone.
        EXPECT_TRUE(response.error().message.starts_with(c.error->message)) << response.error().message;
    }
    // The two seconds are slack for a busy machine. A case with a 700 ms timeout must be back
    // within 2.7 s, so a client that ignores its timeout fails here.
    EXPECT_LT(took, c.timeout + 2s);
    // Shows that a refused redirect was stopped before another request reached this server, and
    // that a followed one cost exactly the expected number of requests.
    EXPECT_EQ(static_cast<int>(server.requests().size()), c.requestsSeen);
}

// Has the signature of `serve`, so it can stand in the table directly; the request and the port
// play no part in the answer.
void sendOk(const std::string&, const Connection& connection, int) {
    connection.send(reply("HTTP/1.1 200 OK", "hello"));
}

// The function at the end turns each row's name into the test's name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Wire, TransportTable,
    ::testing::Values(
        TransportCase{"Ok", sendOk, {}, 5s, Expected{200, "200 OK", "hello"}, {}, 1},
        TransportCase{"ServersPhraseKept",
                      [](const std::string&, const Connection& connection, int) {
                          // The registered phrase for 404 is "Not Found". A different one shows
                          // that the text is taken from the wire and not from a table of codes.
                          connection.send(reply("HTTP/1.1 404 Nowhere To Be Found", "[]"));
                      },
                      {},
                      5s,
                      Expected{404, "404 Nowhere To Be Found", "[]"},
                      {},
                      1},
        TransportCase{"MissingPhraseIsTheRegisteredOne",
                      [](const std::string&, const Connection& connection, int) {
                          // The status line ends after the space, leaving the phrase empty, so the
                          // client has to supply the text for 503 itself.
                          connection.send(reply("HTTP/1.1 503 ", "{}"));
                      },
                      {},
                      5s,
                      Expected{503, "503 Service Unavailable", "{}"},
                      {},
                      1},
        TransportCase{"OverTheCapFails",
                      [](const std::string&, const Connection& connection, int) {
                          // 300 bytes against a cap of 100: without truncateAtCap the whole
                          // request fails, and no partial body is handed back.
                          connection.send(reply("HTTP/1.1 200 OK", std::string(300, 'x')));
                      },
                      [](HttpRequest& r) { r.maxBody = 100; },
                      5s,
                      {},
                      ExpectedError{ErrorKind::BadReply, "reply larger than 100 bytes"},
                      1},
        TransportCase{"CutAtTheCapWhenAsked",
                      [](const std::string&, const Connection& connection, int) {
                          connection.send(reply("HTTP/1.1 200 OK", std::string(300, 'x')));
                      },
                      [](HttpRequest& r) {
                          r.maxBody = 100;
                          // The same 300-byte reply now counts as a success: the first 100 bytes
                          // are kept and `truncated` tells the caller that the rest is missing.
                          r.truncateAtCap = true;
                      },
                      5s,
                      Expected{200, "200 OK", std::string(100, 'x'), true},
                      {},
                      1},
        TransportCase{"ErrorStatusEndsAtItsStatusLine",
                      [](const std::string&, const Connection& connection, int) {
                          // The head promises 100 bytes but a single one is sent before the
                          // connection is held. A client that waited for the rest would run into
                          // its timeout, so a success proves it settled on the status, and the
                          // body stays empty despite the "[" on the wire.
                          connection.send("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\n[");
                          connection.hold();
                      },
                      [](HttpRequest& r) { r.readErrorBody = false; },
                      8s,
                      Expected{503, "503 Service Unavailable", ""},
                      {},
                      1},
        TransportCase{"StalledBodyTimesOut",
                      [](const std::string&, const Connection& connection, int) {
                          // Here the head arrives complete and the body stops after 1 of 100
                          // bytes, so the timeout has to cover the reading of the body as well as
                          // the wait for the status.
                          connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n[");
                          connection.hold();
                      },
                      {},
                      700ms,
                      {},
                      ExpectedError{ErrorKind::Timeout, "Operation timed out after"},
                      1},
        TransportCase{"SilentServerTimesOut",
                      [](const std::string&, const Connection& connection, int) { connection.hold(); },
                      {},
                      700ms,
                      {},
                      ExpectedError{ErrorKind::Timeout, "Operation timed out after"},
                      1},
        TransportCase{"RedirectOnTheSameLoopbackOriginIsFollowedWithItsAuthorization",
                      [](const std::string& request, const Connection& connection, int) {
                          if (pathOf(request) == "/start") {
                              connection.send(reply("HTTP/1.1 302 Found", "", "Location: /next?x=1\r\n"));
                          } else {
                              // The second reply echoes the path it was asked for and adds " auth"
                              // if the header came along, so one body comparison checks both the
                              // Location with its query and the kept Authorization.
                              const bool auth = hasHeader(request, "Authorization: Bearer tok-1");
                              connection.send(reply("HTTP/1.1 200 OK", pathOf(request) + (auth ? " auth" : "")));
                          }
                      },
                      {},
                      5s,
                      Expected{200, "200 OK", "/next?x=1 auth"},
                      {},
                      2},
        TransportCase{"SeeOtherAfterAPostIsAGetWithoutTheBody",
                      [](const std::string& request, const Connection& connection, int) {
                          if (pathOf(request) == "/start") {
                              connection.send(reply("HTTP/1.1 303 See Other", "", "Location: /done\r\n"));
                          } else {
                              // Answers with the method of the second request, which the client
                              // must have changed from POST to GET.
                              connection.send(reply("HTTP/1.1 200 OK", request.substr(0, request.find(' '))));
                          }
                      },
                      [](HttpRequest& r) {
                          r.method = "POST";
                          r.body = "{\"password\":\"pw\"}";
                          r.headers.push_back("Content-Type: application/json");
                      },
                      5s,
                      Expected{200, "200 OK", "GET"},
                      {},
                      2},
        TransportCase{"RedirectLoopStops",
                      [](const std::string&, const Connection& connection, int) {
                          // Points back at the path just requested. Ten redirects are followed,
                          // which makes 11 requests with the first one; the redirect in the
                          // eleventh reply is the one that ends it.
                          connection.send(reply("HTTP/1.1 302 Found", "", "Location: /start\r\n"));
                      },
                      {},
                      5s,
                      {},
                      ExpectedError{ErrorKind::Invalid, "stopped after 10 redirects"},
                      11},
        TransportCase{"PlainHttpRedirectToAnotherHostIsRefused",
                      [](const std::string&, const Connection& connection, int port) {
                          // Same scheme and port, and still a loopback address, but a different
                          // host. That is enough to lose the plain-http allowance that the
                          // same-origin redirect enjoys.
                          connection.send(reply("HTTP/1.1 302 Found", "",
                                                "Location: http://127.0.0.2:" + std::to_string(port) + "/\r\n"));
                      },
                      {},
                      5s,
                      {},
                      ExpectedError{ErrorKind::Invalid,
                                    "refusing redirect to http://127.0.0.2: only https is followed"},
                      1},
        TransportCase{"BodyNeverFollowsToAnotherOrigin",
                      [](const std::string&, const Connection& connection, int) {
                          // A 307 keeps the method and the body, unlike the 303 above. The target
                          // is https, so the scheme rule lets it pass and the refusal has to come
                          // from the rule about bodies.
                          connection.send(reply("HTTP/1.1 307 Temporary Redirect", "",
                                                "Location: https://127.0.0.1:9/collect\r\n"));
                      },
                      [](HttpRequest& r) {
                          r.method = "POST";
                          r.body = "{\"password\":\"pw\"}";
                      },
                      5s,
                      {},
                      ExpectedError{ErrorKind::Invalid,
                                    "refusing redirect to https://127.0.0.1:9: a request body is "
                                    "never sent to another origin"},
                      1},
        TransportCase{"NotHttpIsABadReply",
                      [](const std::string&, const Connection& connection,
                         int) { connection.send("SSH-2.0-OpenSSH_9.2\r\n\r\n"); },
                      {},
                      5s,
                      {},
                      ExpectedError{ErrorKind::BadReply, ""},
                      1}),
    [](const ::testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

TEST(Wire, TheRequestCarriesItsMethodHeadersAndBodyAsGiven) {
    RawServer server([](const std::string&, const Connection& connection) { sendOk("", connection, 0); });
    HttpRequest request;
    request.method = "POST";
    // The escaped space must reach the server as %20, neither decoded nor escaped a second time.
    request.url = server.url() + "/portal/api/login.php?x=a%20b";
    request.headers = {"Content-Type: application/json", "Authorization: Bearer tok-1"};
    request.body = R"({"email":"a@b","password":"p w"})";
    ASSERT_TRUE(Perform(request, {}));
    const auto seen = server.requests();
    // An ASSERT, not an EXPECT, because the next line indexes the list and must not run when it is
    // empty.
    ASSERT_EQ(seen.size(), 1u);
    const std::string& head = seen[0];
    EXPECT_TRUE(head.starts_with("POST /portal/api/login.php?x=a%20b HTTP/1.1\r\n")) << head;
    EXPECT_TRUE(hasHeader(head, "Content-Type: application/json")) << head;
    EXPECT_TRUE(hasHeader(head, "Authorization: Bearer tok-1")) << head;
    // The version as the project declares it (the top CMakeLists.txt, through the generated header).
    EXPECT_TRUE(hasHeader(head, std::string("User-Agent: Orvane/") + kVersion)) << head;
    // What the server recorded includes the body. It must follow the blank line directly and end
    // the request, with no chunk framing around it and nothing after it.
    EXPECT_TRUE(head.ends_with("\r\n\r\n" + *request.body)) << head;
}

TEST(Wire, NothingListeningIsUnreachable) {
    int port = 0;
    {
        // Borrows a port from a live server. The inner scope destroys that server before the
        // request is made, so the request goes to a port that has just been given up.
        RawServer closed([](const std::string&, const Connection&) {});
        port = closed.port();
    }
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto response = Perform(request, {});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Unreachable) << response.error().message;
}

TEST(Wire, StopEndsARequestInFlightAsCancelled) {
    RawServer server([](const std::string&, const Connection& connection) { connection.hold(); });
    std::stop_source stop;
    std::thread stopper([&stop] {
        // Gives the request time to get under way, so that the stop meets it while it waits on a
        // server that never answers.
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    HttpRequest request;
    request.url = server.url() + "/";
    HttpOptions options;
    options.stop = stop.get_token();
    const auto started = std::chrono::steady_clock::now();
    auto response = Perform(request, options);
    // Joined before the first ASSERT: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    stopper.join();
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, ErrorKind::Cancelled) << response.error().message;
    EXPECT_EQ(response.error().message, "request cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// ---------------------------------------------------------------- connections kept open

// A server that keeps every connection open and says, in each reply, how long it keeps one idle.
class KeptOpen : public ::testing::Test {
protected:
    // The handler takes its own copy of `keepAlive`, since the parameter is gone by the time
    // requests arrive. Derived fixtures pass another header value.
    explicit KeptOpen(std::string keepAlive = "timeout=30")
        : m_server([keepAlive](const std::string&, const Connection& connection) {
              // The body is the connection's number, which lets a test see from the reply alone
              // whether a connection was reused or a new one was opened.
              connection.send(reply("HTTP/1.1 200 OK", std::to_string(connection.number()),
                                    "Connection: keep-alive\r\nKeep-Alive: " + keepAlive + "\r\n"));
              connection.keepOpen();
          }) {}

    // The number of the connection that carried the request.
    int get(HttpConnection* connection) {
        HttpRequest request;
        request.url = m_server.url() + "/portal/api/alerts.php";
        HttpOptions options;
        options.connection = connection;
        auto response = Perform(request, options);
        // An EXPECT, because ASSERT macros return without a value and cannot be used in a function
        // returning int. On failure the caller gets -1, which matches no connection number.
        EXPECT_TRUE(response) << response.error().message;
        return response ? std::stoi(response->body) : -1;
    }

    // Belongs to the fixture, so it outlives the HttpConnection objects that the test bodies hold
    // as locals.
    RawServer m_server;
};

TEST_F(KeptOpen, OneConnectionCarriesEveryRequestOfATask) {
    HttpConnection task;
    const int first = get(&task);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(get(&task), first);
    // A request without a HttpConnection goes in between. Which connection carries it is left
    // open; the two checks after it show that the task's own one is neither lost nor replaced.
    EXPECT_EQ(get(nullptr) > 0, true);
    EXPECT_EQ(get(&task), first);
    EXPECT_EQ(get(&task), first);
}

TEST_F(KeptOpen, AConnectionClosedByTheServerIsReplacedWithoutAnError) {
    RawServer closing([](const std::string&, const Connection& connection) {
        // HTTP/1.1 connections persist by default, so the server has to announce the close. Each
        // request through the same HttpConnection must then arrive on a new connection, numbered
        // 1, 2 and 3.
        connection.send(reply("HTTP/1.1 200 OK", std::to_string(connection.number()), "Connection: close\r\n"));
    });
    HttpConnection task;
    HttpRequest request;
    request.url = closing.url() + "/";
    HttpOptions options;
    options.connection = &task;
    for (const char* expected : {"1", "2", "3"}) {
        auto response = Perform(request, options);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->body, expected);
    }
}

class ShortKeepAlive : public KeptOpen {
protected:
    // The extra `max` makes this also a check that the timeout is found when another parameter
    // follows it.
    ShortKeepAlive() : KeptOpen("timeout=2, max=100") {}
};

TEST_F(ShortKeepAlive, AConnectionIdleLongerThanTheServerKeepsOneIsNotUsedAgain) {
#ifdef _WIN32
    // Closing the session ends its connections on Windows; Wine's WinHTTP keeps one pool per
    // process instead, so this is left to a real Windows desktop.
    if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll"); GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        GTEST_SKIP() << "Wine pools WinHTTP connections per process";
    }
#endif
    HttpConnection task;
    EXPECT_EQ(get(&task), 1);
    // Sent at once, well inside the 2 s, so the first connection is still good. This shows that
    // the later change comes from the idle time and not from a lack of reuse.
    EXPECT_EQ(get(&task), 1);
    // The server still holds the connection open, but said it would keep it idle for 2 s only.
    std::this_thread::sleep_for(2500ms);
    // After 2.5 s idle the client must drop connection 1 by its own reckoning and open number 2.
    // The request after that shows the replacement is kept and reused in turn.
    EXPECT_EQ(get(&task), 2);
    EXPECT_EQ(get(&task), 2);
}

TEST(KeepAliveHeader, TimeoutIsReadFromTheHeaderValue) {
    // The parameter may stand anywhere in the list, in any letter case and with spaces around it.
    // A value that is missing, negative or followed by other characters, such as "7s", gives 0,
    // the same as no timeout at all.
    const std::pair<const char*, long> cases[] = {{"timeout=75", 75},
                                                  {"timeout=5, max=1000", 5},
                                                  {"max=100, Timeout=30", 30},
                                                  {" timeout=12 ", 12},
                                                  {"timeout=", 0},
                                                  {"timeout=-1", 0},
                                                  {"timeout=7s", 0},
                                                  {"max=5", 0},
                                                  {"", 0}};
    for (const auto& [value, seconds] : cases) EXPECT_EQ(KeepAliveTimeoutOf(value), seconds) << value;
}

}  // namespace
}  // namespace orvane
