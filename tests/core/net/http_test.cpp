// The rules of the HTTP layer under every portal request (http.h over the platform's transport),
// seen through the portal client's calls: header checks, plain http and redirects, TLS, status
// lines and reason phrases, reply caps, a stalled or compressed body, and proxies. The TLS cases
// (httplib's TLS server), the compressed one (zlib) and the proxy variables (libcurl's) run on
// Linux only.

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <zlib.h>

#include "loopback_server.h"
#endif

#include "fixed_reply_portal.h"
#include "http_server.h"
#include "net/http.h"
#include "net/transport.h"
#include "portal/api.h"
#include "portal/config.h"
#include "portal/create_alert.h"
#include "raw_server.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace orvane {
namespace {

using test::FixedReplyPortal;
using test::HttpReply;
using test::HttpServer;
using test::SeenRequest;
#ifndef _WIN32
using test::LoopbackServer;
#endif

// ---------------------------------------------------------------- plain http and the time limit

TEST(HttpLayer, PlainHttpToAnotherHost_RefusedBeforeAnyRequest) {
    // The host is not a loopback one, and that is what brings the refusal: the other tests here
    // talk plain http to servers on loopback and are answered.
    Config c = NewConfig("http://portal.example.org");
    c.Token = "t";
    for (auto error : {Login(c, "a", "b").error(), ValidateSession(c).error(), GetAlerts(c, 0, SysTime{}).error(),
                       CreateLockdownAlert(c, "Intruder", 0).error()}) {
        EXPECT_NE(error.message.find("refusing plain http"), std::string::npos) << error.message;
    }
}

TEST(HttpLayer, StalledBody_FailsAtTheTimeLimit) {
    // A chunked body whose first chunk comes at once and the rest after 2 s (or never).
    test::RawServer server([](const std::string&, const test::RawServer::Connection& connection) {
        // The first chunk is the 9 bytes of [{"id":1, so headers and part of the body arrive well
        // within the limit. The limit must therefore cover the whole transfer, not just the wait
        // for a first byte.
        connection.send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            "9\r\n[{\"id\":1,\r\n");
        connection.hold(2s);
        connection.send("1\r\n}\r\n0\r\n\r\n");
    });
    HttpOptions options;
    // The limit lies far below the server's 2 s pause. A call that waited for the second chunk
    // would take at least 2 s and miss the 1900 ms bound below, which leaves slow machines plenty
    // of room.
    options.timeout = 300ms;
    const auto begin = std::chrono::steady_clock::now();
    auto alerts = GetAlerts(NewConfig(server.url()), 0, SysTime{}, options);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().kind, ErrorKind::Timeout) << alerts.error().message;
    EXPECT_LT(took, 1900ms);  // ended by the limit, not by the server giving up
}

// ---------------------------------------------------------------- TLS and redirects

#ifndef _WIN32
// Served by OpenSSL through httplib, which is at hand on Linux only.
class TlsPortal : public ::testing::Test {
protected:
    // The certificate comes first because the server is built from its files, and the handler is
    // in place before start(). Every GET path gets the same successful reply, so a failed call
    // points to the connection and not to the portal's answer.
    void SetUp() override {
        m_cert = test::MakeTestCertificate(m_dir.path());
        m_tls = std::make_unique<LoopbackServer>(m_cert.certFile, m_cert.keyFile);
        m_tls->server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"success":true})", "application/json");
        });
        m_tls->start();
    }
    // Members are destroyed in reverse order, so the server goes before the certificate and the
    // directory it was made in. Keep m_tls last.
    test::TempDir m_dir;
    test::TestCertificate m_cert;
    std::unique_ptr<LoopbackServer> m_tls;
};

// Both calls go to the same server under the same name and differ only in caFile. As the second
// succeeds, the first can only have failed for want of the CA, not because of the host name or the
// reply.
TEST_F(TlsPortal, VerificationFailsWithoutTheCaAndSucceedsWithIt) {
    Config c = NewConfig(m_tls->url("localhost"));
    auto untrusted = ValidateSession(c);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, ErrorKind::Tls) << untrusted.error().message;

    HttpOptions trusted;
    trusted.caFile = m_cert.certFile;
    EXPECT_TRUE(ValidateSession(c, trusted));
}

// The origin is a plain http server on loopback and the target an https server on another port, so
// the redirect leaves the origin. It is followed, since the session check succeeds, but without
// the token.
TEST_F(TlsPortal, RedirectToAnotherHost_DropsAuthorization) {
    const std::string target = m_tls->url("localhost") + "/portal/api/heartbeat.php";
    // The handler holds target by reference, so target is declared before the server and outlives
    // it.
    HttpServer origin([&target](const SeenRequest&) { return test::Redirect(target, 302); });
    Config c = NewConfig(origin.url());
    c.Token = "tok-secret-123";
    HttpOptions options;
    options.caFile = m_cert.certFile;
    ASSERT_TRUE(ValidateSession(c, options));
    ASSERT_EQ(origin.requests().size(), 1u);
    // The first hop must carry the token. Otherwise its absence at the second server would prove
    // nothing.
    EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer tok-secret-123");
    ASSERT_EQ(m_tls->requests().size(), 1u);
    EXPECT_FALSE(m_tls->requests()[0].hasHeader("Authorization"));
}

#endif

TEST(HttpLayer, Redirects_SameLoopbackOriginFollowedPlainHttpElsewhereRefused) {
    HttpServer server([](const SeenRequest& request) {
        // The target is a bare path, which keeps the redirect on this server's own origin.
        if (request.target == "/portal/api/heartbeat.php") return test::Redirect("/moved", 307);
        if (request.target == "/moved") return HttpReply{200, R"({"success":true})"};
        if (request.target == "/away") return test::Redirect("http://portal.example.org/x", 302);
        if (request.target == "/loop") return test::Redirect("/loop", 302);
        return HttpReply{404, "{}"};
    });
    Config c = NewConfig(server.url());
    c.Token = "t";
    ASSERT_TRUE(ValidateSession(c));
    // The last request seen is the one to /moved, so this shows that the token stays with a
    // redirect inside the origin.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer t");

    HttpRequest away;
    away.url = server.url() + "/away";
    // Perform is called directly because the portal client has no call that asks for /away or
    // /loop.
    auto refused = Perform(away, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("refusing redirect"), std::string::npos) << refused.error().message;

    // The server has already counted the requests above, so the loop is measured as a difference.
    // The bound of 11 allows the first request and ten followed redirects; without a limit in the
    // client the loop would not end by itself.
    const auto before = server.requestCount();
    HttpRequest loop;
    loop.url = server.url() + "/loop";
    auto looped = Perform(loop, {});
    ASSERT_FALSE(looped);
    EXPECT_LE(server.requestCount() - before, 11u);
}

// ---------------------------------------------------------------- reply size caps

// A reply of `size` bytes of JSON: `open`, blanks, `close`.
std::string paddedJson(std::size_t size, const std::string& open, const std::string& close) {
    // The blanks are whitespace between JSON tokens, so the reply stays valid at any length. With
    // size 65536, an open part of 15 bytes and a close of 1, there are 65520 blanks. The size must
    // be at least that of open and close together, as the subtraction is unsigned and would wrap.
    return open + std::string(size - open.size() - close.size(), ' ') + close;
}

// One reply size for one portal call. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits or underscores.
struct CapCase {
    const char* name;
    const char* endpoint;  // "login", "check" or "feed"
    std::size_t size;
    const char* error;  // nullptr: success
};

class ReplyCapTable : public FixedReplyPortal, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ReplyCapTable, OverTheCapIsOneBadReply) {
    const CapCase& c = GetParam();
    const std::string endpoint = c.endpoint;
    // Each endpoint gets JSON of the shape it expects, an array for the feed and an object with
    // success for the others, so that the size is the only thing that can make the reply bad.
    serve(200, endpoint == "feed" ? paddedJson(c.size, "[", "]") : paddedJson(c.size, R"({"success":true)", "}"));
    // The error keeps its default, with an empty message, when the call succeeds. That lets the
    // three branches share the checks below.
    Error error;
    if (endpoint == "login") {
        auto reply = Login(config(), "a@b", "pw");
        if (!reply) error = reply.error();
    } else if (endpoint == "check") {
        auto reply = ValidateSession(config());
        if (!reply) error = reply.error();
    } else {
        auto reply = GetAlerts(config(), 0, SysTime{});
        if (!reply) error = reply.error();
    }
    if (c.error == nullptr) {
        EXPECT_EQ(error.message, "");
    } else {
        EXPECT_EQ(error.message, c.error);
        EXPECT_EQ(error.kind, ErrorKind::BadReply);
    }
}

// The login and feed limits are tried at the exact size, which passes, and at one byte more, which
// fails. The session check gets 1048576 bytes, and its expected message shows that its cap is
// 65536 too, not the larger one of the feed.
INSTANTIATE_TEST_SUITE_P(
    Http, ReplyCapTable,
    ::testing::Values(CapCase{"loginAtCap", "login", kLoginReplyLimit, nullptr},
                      CapCase{"loginOverCap", "login", kLoginReplyLimit + 1, "reply larger than 65536 bytes"},
                      CapCase{"checkOverCap", "check", 1 << 20, "reply larger than 65536 bytes"},
                      CapCase{"feedAtCap", "feed", kAlertFeedLimit, nullptr},
                      CapCase{"feedOverCap", "feed", kAlertFeedLimit + 1, "reply larger than 4194304 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A gzip stream of `chunks` MiB of blanks, made from one compressed MiB repeated: a full flush
// after each MiB makes every chunk's compressed form the same.
std::string gzipOfBlanks(int chunks) {
    const std::string mib(1 << 20, ' ');
    z_stream z{};
    // The negative window size asks for raw deflate data without a header or trailer, since both
    // are written by hand below around the repeated chunk.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound reckons with a single finishing call, so a few bytes are added for the marker
    // that a full flush writes.
    std::string chunk(deflateBound(&z, mib.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
    z.avail_in = static_cast<uInt>(mib.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    // A full flush ends the output on a byte boundary and clears the compressor's history. The
    // chunk therefore refers to nothing before it and can be appended to itself any number of
    // times.
    deflate(&z, Z_FULL_FLUSH);
    // avail_out is the space left unused, so what remains is exactly the compressed bytes.
    chunk.resize(chunk.size() - z.avail_out);
    deflateEnd(&z);

    // The checksum in a gzip trailer covers the uncompressed data. It is computed once for one MiB
    // and then combined in the loop, so the whole expanded text is never built or read.
    const uLong crcMib = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
    uLong crc = 0;
    // The length is given because the header holds zero bytes, at which a plain C string would
    // end.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    for (int i = 0; i < chunks; ++i) {
        out += chunk;
        crc = i == 0 ? crcMib : crc32_combine(crc, crcMib, static_cast<z_off_t>(mib.size()));
    }
    out += std::string("\x03\x00", 2);  // the last block, empty
    // The trailer stores the uncompressed size modulo 2^32, so the shift is done in 64 bits and
    // then cut down. 1024 chunks give 1073741824, which still fits; 4096 would give 0.
    const auto size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(chunks) << 20);
    for (const std::uint32_t word : {static_cast<std::uint32_t>(crc), size}) {
        // Both trailer words are written lowest byte first, as gzip requires: the size 0x40000000
        // becomes 00 00 00 40.
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
    }
    return out;
}

TEST(HttpLayer, GzipBombFeed_FailsAtTheCapWithBoundedMemory) {
    const std::string bomb = gzipOfBlanks(1024);  // about 1 MB that expands to 1 GiB
    // The compressed reply must stay well under the feed's cap of 4194304 bytes. Only then does
    // the failure below show that the expanded bytes are counted and not those on the wire.
    ASSERT_LT(bomb.size(), 2u << 20);
    test::RawServer portal([&bomb](const std::string&, const test::RawServer::Connection& connection) {
        // Content-Length gives the compressed size truthfully, so the headers offer no hint of how
        // large the body will grow.
        connection.send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
            "Content-Length: " +
            std::to_string(bomb.size()) + "\r\n\r\n");
        connection.send(bomb);
    });
    Config c = NewConfig(portal.url());
    (void)GetAlerts(c, 0, SysTime{});  // warm up: the first request sets up libcurl's own state
    // The peak is reset after the warm-up and the current size taken as the base, so the growth
    // measured belongs to the second request alone.
    test::ResetPeakResident();
    const double before = test::ResidentMiB();
    auto alerts = GetAlerts(c, 0, SysTime{});
    const double grown = test::PeakResidentMiB() - before;
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().message, "reply larger than 4194304 bytes");
    EXPECT_EQ(alerts.error().kind, ErrorKind::BadReply);
    // The bound leaves room for the 4 MiB that may be kept and for buffers, but is far below the
    // 1024 MiB that full expansion would need.
    EXPECT_LT(grown, 48.0) << "peak resident memory grew by " << grown << " MiB";
}

// ---------------------------------------------------------------- proxies from the environment

// libcurl takes proxies from these variables; WinHTTP takes them from the system's settings.
TEST(HttpLayer, LoopbackPortalIsNeverReachedThroughAProxy) {
    // Stands in for the proxy. A request sent through it would get a 502 and be counted, so a
    // detour shows both in the failed call and in the connection count.
    test::RawServer trap([](const std::string&, const test::RawServer::Connection& connection) {
        connection.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    // The vector keeps the settings in force until the test ends; objects local to the loop would
    // be gone before the first request. Both spellings of each variable are set so that the result
    // does not depend on which one is read.
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        env.push_back(std::make_unique<test::ScopedEnv>(name, trap.url().c_str()));
    }
    // These name the hosts to be reached without a proxy. A list inherited from the environment
    // that held localhost would let the test pass whatever the client did.
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));

    HttpServer portal([](const SeenRequest& request) {
        // The feed is read as an array and the other replies as an object with success, so each of
        // the four calls needs its own shape to succeed.
        return HttpReply{200, request.target == "/portal/api/alerts.php" ? "[]" : R"({"success":true})"};
    });
    for (const char* host : {"127.0.0.1", "localhost"}) {
        Config c = NewConfig(portal.url(host));
        c.Token = "t";
        EXPECT_TRUE(Login(c, "a@b", "pw")) << host;
        EXPECT_TRUE(ValidateSession(c)) << host;
        EXPECT_TRUE(GetAlerts(c, 0, SysTime{})) << host;
        EXPECT_TRUE(CreateLockdownAlert(c, "Intruder", 0)) << host;
    }
    // Two host names times four calls make 8 requests, so each call reached the portal exactly
    // once.
    EXPECT_EQ(portal.requestCount(), 8u);
    EXPECT_EQ(trap.connections(), 0);
}
#endif

// ---------------------------------------------------------------- header values

TEST(HeaderValues, ControlCharactersAreUnsafe) {
    struct Case {
        std::string value;
        bool safe;
    };
    // Blanks, an empty value and bytes above 0x7F, such as the UTF-8 letter, are allowed. Control
    // characters are not, and that includes the tab and 0x7F. The value with a NUL is built with
    // its length, or it would end after the first letter and count as safe.
    const Case cases[] = {
        {"tok-4f1d9a7c", true}, {"", true},      {"with blank and caf\xc3\xa9", true}, {"a\r\nX-Injected: 1", false},
        {"a\nb", false},        {"a\rb", false}, {std::string("a\0b", 3), false},      {"a\tb", false},
        {"a\x1b[2J", false},    {"a\x7f", false}};
    // PrintToString escapes the control characters, so a failure message stays readable and does
    // not act on the terminal.
    for (const Case& c : cases) EXPECT_EQ(IsSafeHeaderValue(c.value), c.safe) << testing::PrintToString(c.value);
}

// The portal's requests, whose headers are checked before anything is sent.
class PortalHeaders : public FixedReplyPortal {};

TEST_F(PortalHeaders, UnsafeToken_NoRequestIsSentAndTheMessageHidesIt) {
    // The server would accept any of these requests, so an error can only come from the client's
    // own check.
    serve(200, R"({"success":true})");
    // The control character stands in the middle or at the end of the token, and the length of 5
    // keeps the NUL and the letter after it. A check that stopped at a NUL would miss that one.
    for (const std::string& token : {std::string("tok\r\nX-Injected: 1"), std::string("tok\n"),
                                     std::string("tok\0x", 5), std::string("tok\x1b")}) {
        Config c = config();
        c.Token = token;
        for (const Error& error : {ValidateSession(c).error(), GetAlerts(c, 0, SysTime{}).error(),
                                   CreateLockdownAlert(c, "Intruder", 0).error()}) {
            EXPECT_EQ(error.kind, ErrorKind::Invalid) << error.message;
            // The message is compared whole, so no part of the token can be in it.
            EXPECT_EQ(error.message, "refusing to send the Authorization header: its value holds a control character");
        }
    }
    // Four tokens times three calls are 12 attempts, and none reached the server.
    EXPECT_EQ(m_server->requestCount(), 0u);
}

// ---------------------------------------------------------------- redirects of requests with a body

struct BodyRedirectCase {
    const char* name;
    // 307 and 308 oblige a client to repeat the method and the body, while after a 302 many turn a
    // POST into a GET. These two therefore decide whether a password could travel on.
    int status;
    bool login;        // else the lockdown request
    bool otherOrigin;  // to the second server, else to the same server
};

#ifndef _WIN32
// Two https servers on loopback: different ports, so different origins.
class BodyRedirectTable : public ::testing::TestWithParam<BodyRedirectCase> {
protected:
    // One certificate serves both servers of a test, so a single caFile covers them and TLS cannot
    // be the reason for a refusal.
    void SetUp() override { m_cert = test::MakeTestCertificate(m_dir.path()); }
    test::TempDir m_dir;
    test::TestCertificate m_cert;
};

TEST_P(BodyRedirectTable, BodyNeverFollowsToAnotherOrigin) {
    const BodyRedirectCase& c = GetParam();
    LoopbackServer other(m_cert.certFile, m_cert.keyFile);
    // The second server would answer with success, so a body that did follow the redirect would
    // make the call succeed and fail the test.
    other.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"success":true})", "application/json");
    });
    other.start();
    // Declared after the other server and so destroyed before it, because the handler below refers
    // to both by reference.
    LoopbackServer first(m_cert.certFile, m_cert.keyFile);
    first.server().Post(
        "/portal/api/(login|create_alert).php", [&](const httplib::Request& req, httplib::Response& res) {
            // The request's own path is appended, so a login goes on to
            // /moved/portal/api/login.php, which the second handler of this server matches when
            // the origin stays the same.
            res.set_redirect((c.otherOrigin ? other.url("localhost") : first.url("localhost")) + "/moved" + req.path,
                             c.status);
        });
    first.server().Post("/moved/.*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"success":true})", "application/json");
    });
    first.start();
    Config config = NewConfig(first.url("localhost"));
    config.Token = "t";
    HttpOptions options;
    options.caFile = m_cert.certFile;
    Error error;
    bool ok = false;
    if (c.login) {
        auto reply = Login(config, "a@b", "pw-secret-456", options);
        ok = reply.has_value();
        if (!ok) error = reply.error();
    } else {
        auto reply = CreateLockdownAlert(config, "Intruder", 0, options);
        ok = reply.has_value();
        if (!ok) error = reply.error();
    }
    if (c.otherOrigin) {
        ASSERT_FALSE(ok);
        EXPECT_EQ(error.kind, ErrorKind::Invalid);
        // The expected text names only the target's origin: the path /moved/... from the redirect
        // is left out.
        EXPECT_EQ(error.message, "refusing redirect to " + other.url("localhost") +
                                     ": a request body is never sent to another origin");
        // The refusal must come before the second server is contacted, not after it has received
        // the body.
        EXPECT_EQ(other.requestCount(), 0u);
    } else {
        EXPECT_TRUE(ok) << error.message;
        // The two requests are the original and the one that followed the redirect; their bodies
        // are compared next.
        ASSERT_EQ(first.requestCount(), 2u);
        EXPECT_EQ(first.requests()[1].body, first.requests()[0].body);  // the same body, to the same origin
    }
}

// Leaving the origin is tried with both statuses for both calls. The two rows within the origin
// cover each status and each call once.
INSTANTIATE_TEST_SUITE_P(Http, BodyRedirectTable,
                         ::testing::Values(BodyRedirectCase{"login307", 307, true, true},
                                           BodyRedirectCase{"login308", 308, true, true},
                                           BodyRedirectCase{"lockdown307", 307, false, true},
                                           BodyRedirectCase{"lockdown308", 308, false, true},
                                           BodyRedirectCase{"login307SameOrigin", 307, true, false},
                                           BodyRedirectCase{"lockdown308SameOrigin", 308, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// The same-origin rows above, on a plain http loopback portal: the body is sent again, unchanged.
TEST(HttpLayer, BodyFollowsATemporaryOrPermanentRedirectWithinTheOrigin) {
    HttpServer server([](const SeenRequest& request) {
        if (request.target.starts_with("/moved/")) return HttpReply{200, R"({"success":true})"};
        // Login is answered with 307 and the lockdown request with 308, so the two calls together
        // cover both statuses.
        return test::Redirect("/moved" + request.target, request.target == "/portal/api/login.php" ? 307 : 308);
    });
    Config config = NewConfig(server.url());
    config.Token = "t";
    ASSERT_TRUE(Login(config, "a@b", "pw-secret-456"));
    ASSERT_TRUE(CreateLockdownAlert(config, "Intruder", 0));
    // The requests come in pairs: login at 0 and its repeat at 1, the lockdown request at 2 and
    // its repeat at 3. The loop below starts at the first of each pair.
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const std::size_t first : {0u, 2u}) {
        const SeenRequest& moved = seen[first + 1];
        EXPECT_EQ(moved.method, "POST");
        EXPECT_EQ(moved.path, "/moved" + seen[first].path);
        EXPECT_EQ(moved.body, seen[first].body);
        // Two empty bodies would also be equal, so the comparison above counts only together with
        // this check.
        EXPECT_FALSE(moved.body.empty());
        EXPECT_EQ(moved.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(seen[3].header("Authorization"), "Bearer t");
}

// ---------------------------------------------------------------- status lines

TEST(HttpLayer, FeedFailureIsReportedAtTheStatusLine_OtherRepliesReadTheirBody) {
    // A 503 whose body never comes; its headers are read all the same.
    test::RawServer portal([](const std::string&, const test::RawServer::Connection& connection) {
        // The headers promise 100 bytes, but only one is sent and the connection is then held
        // open, so a client that insists on the body can end only at its time limit.
        connection.send(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 20\r\n"
            "Content-Length: 100\r\n\r\n[");
        connection.hold();
    });
    HttpOptions options;
    // The limit is generous here. An answer of Busy and not Timeout shows that the call ended on
    // the headers alone, with the wait taken from Retry-After.
    options.timeout = 8s;
    auto alerts = GetAlerts(NewConfig(portal.url()), 0, SysTime{}, options);
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().kind, ErrorKind::Busy) << alerts.error().message;
    EXPECT_EQ(alerts.error().message, "alerts API returned HTTP 503 Service Unavailable");
    EXPECT_EQ(alerts.error().retryAfter, 20s);

    // The session check decides by the body of any status, so it waits for it.
    options.timeout = 300ms;
    auto check = ValidateSession(NewConfig(portal.url()), options);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, ErrorKind::Timeout) << check.error().message;
}

// The line is sent as it stands, with or without a blank after the code; the text is the code and
// phrase expected in both the error and the log.
struct StatusLineCase {
    const char* line;
    const char* text;
};

class StatusLineTable : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTable, ServerPhraseOrTheRegisteredOne) {
    const std::string line = GetParam().line;
    test::RawServer portal([&line](const std::string&, const test::RawServer::Connection& connection) {
        // The body is a valid empty feed, so the status line alone makes the call fail.
        connection.send(line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
    });
    test::LogCapture log;
    auto alerts = GetAlerts(NewConfig(portal.url()), 0, SysTime{});
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().message, std::string("alerts API returned HTTP ") + GetParam().text);
    EXPECT_TRUE(log.contains(std::string("Alert response status: ") + GetParam().text)) << log.joined();
}

// A phrase sent by the server is kept even when it differs from the registered one. Without one,
// the registered phrase is filled in, and a code that has none, such as 599, stands alone with no
// blank after it.
const StatusLineCase kStatusLines[] = {
#ifndef _WIN32
    // Wine's WinHTTP refuses a status line that ends at the code.
    StatusLineCase{"HTTP/1.1 503", "503 Service Unavailable"},
    StatusLineCase{"HTTP/1.1 451", "451 Unavailable For Legal Reasons"},
    StatusLineCase{"HTTP/1.1 599", "599"},
#endif
    StatusLineCase{"HTTP/1.1 429 ", "429 Too Many Requests"},
    StatusLineCase{"HTTP/1.1 451 ", "451 Unavailable For Legal Reasons"},
    StatusLineCase{"HTTP/1.1 599 ", "599"},
    StatusLineCase{"HTTP/1.1 503 Slow Down", "503 Slow Down"},
    StatusLineCase{"HTTP/1.0 404 Nope", "404 Nope"}};

// The rows have no name generator, so googletest numbers them from 0 in table order. On Windows
// the first three are left out and the numbers shift.
INSTANTIATE_TEST_SUITE_P(Http, StatusLineTable, ::testing::ValuesIn(kStatusLines));

TEST(HttpLayer, ReasonPhrases_EveryRegisteredCode) {
    const long registered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301,
                               302, 303, 304, 305, 306, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408,
                               409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 425, 426,
                               428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
    std::set<long> known(std::begin(registered), std::end(registered));
    // Each code from 0 to 999 is tried, so the test fails both when a listed code lacks a phrase
    // and when an unlisted one, such as 419, has one. A code added to the table must be added to
    // the list above too.
    for (long code = 0; code < 1000; ++code) {
        EXPECT_EQ(!ReasonPhrase(code).empty(), known.contains(code)) << code;
    }
    // The loop sees only whether a phrase exists, so a few texts are compared in full.
    EXPECT_EQ(ReasonPhrase(208), "Already Reported");
    EXPECT_EQ(ReasonPhrase(425), "Too Early");
    EXPECT_EQ(ReasonPhrase(511), "Network Authentication Required");
}

}  // namespace
}  // namespace orvane
