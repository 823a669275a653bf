#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <zlib.h>

#include "loopback_server.h"
#endif

#include "feed_portal.h"
#include "http_server.h"
#include "portal/api.h"
#include "portal/config.h"
#include "portal/create_alert.h"
#include "raw_server.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace orvane {
namespace {

using test::HttpReply;
using test::HttpServer;
using test::LogCapture;
using test::SeenRequest;
#ifndef _WIN32
using test::LoopbackServer;
#endif

// A portal whose every endpoint answers with a fixed status and body.
class FixedReplyPortal : public ::testing::Test {
protected:
    void serve(int status, std::string body, std::string contentType = "application/json") {
        m_server = std::make_unique<HttpServer>([=](const SeenRequest&) {
            return HttpReply{status, body, contentType, {}};
        });
    }
    Config config(std::string suffix = "") const {
        Config c = NewConfig(m_server->url() + suffix);
        c.Token = "tok-secret-123";
        c.DeviceID = 42;
        return c;
    }
    std::unique_ptr<HttpServer> m_server;
};

// ---------------------------------------------------------------- sign-in and session check

TEST_F(FixedReplyPortal, Login_SendsExactBodyAndHeaders) {
    serve(200, R"({"success":true,"token":"t","device_id":9,"user":{"id":3,"name":"Ann"}})");
    LogCapture log;
    auto reply = Login(config(), " ann@example.org", " ");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->Token, "t");
    EXPECT_EQ(reply->DeviceID, 9);
    EXPECT_EQ(reply->User.ID, 3);
    EXPECT_EQ(reply->User.Name, "Ann");

    const auto seen = m_server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/portal/api/login.php");
    EXPECT_EQ(seen[0].body, R"({"device_name":"Pellicor","email":" ann@example.org","password":" "})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_TRUE(log.contains("Login response received"));
}

TEST_F(FixedReplyPortal, ValidateSession_SendsOnlyTheBearerToken) {
    serve(200, R"({"success":true})");
    ASSERT_TRUE(ValidateSession(config("//")));
    const auto seen = m_server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/portal/api/heartbeat.php");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret-123");
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
    EXPECT_FALSE(seen[0].hasHeader("X-Device-ID"));
    EXPECT_TRUE(seen[0].body.empty());
}

struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    bool loginOk;
    bool validateOk;
    const char* messagePart;  // part of the error message, when failing
    bool refused;             // the error is the portal's refusal
};

class LoginReplyTable : public FixedReplyPortal, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoginReplyTable, SuccessAloneDecides) {
    const ReplyCase& c = GetParam();
    serve(c.status, c.body);
    auto login = Login(config(), "a@b", "pw");
    auto check = ValidateSession(config());
    EXPECT_EQ(login.has_value(), c.loginOk) << (login ? "" : login.error().message);
    EXPECT_EQ(check.has_value(), c.validateOk) << (check ? "" : check.error().message);
    for (const auto* result : {&login, &check}) {
        if (!result->has_value()) {
            EXPECT_NE(result->error().message.find(c.messagePart), std::string::npos) << result->error().message;
        }
    }
    if (!check) {
        EXPECT_EQ(check.error().refused(), c.refused);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Portal, LoginReplyTable,
    ::testing::Values(
        ReplyCase{"status401_successTrue", 401, R"({"success":true,"token":"x"})", true, true, "", false},
        ReplyCase{"status500_successTrue", 500, R"({"success":true})", true, true, "", false},
        ReplyCase{"status200_successFalse", 200, R"({"success":false,"message":"Invalid credentials"})", false, false,
                  "Invalid credentials", true},
        ReplyCase{"successFalseNoMessage", 200, R"({"success":false})", false, false, "", true},
        ReplyCase{"nullIsEmptyRecord", 200, "null", false, false, "", true},
        ReplyCase{"htmlErrorPage", 500, "<html>oops</html>", false, false, "parse error", false},
        ReplyCase{"emptyBody", 200, "", false, false, "unexpected end of input", false},
        ReplyCase{"trailingText", 200, R"({"success":true} trailing)", false, true, "parse error", false},
        ReplyCase{"whitespaceAround", 200, " \n{\"success\":true}\n ", true, true, "", false},
        ReplyCase{"wrongTypeSuccess", 200, R"({"success":"yes"})", false, false, "LoginResponse.success", false},
        ReplyCase{"wrongTypeUser", 200, R"({"success":true,"user":[]})", false, false, "LoginResponse.user", false},
        ReplyCase{"fractionalId", 200, R"({"success":true,"device_id":1.5})", false, false, "int64", false},
        ReplyCase{"exponentId", 200, R"({"success":true,"device_id":1e3})", false, false, "int64", false},
        ReplyCase{"idAboveInt64", 200, R"({"success":true,"device_id":9223372036854775808})", false, false, "int64",
                  false},
        ReplyCase{"unknownMembersIgnored", 200, R"({"success":true,"extra":{"a":[1,2]}})", true, true, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixedReplyPortal, Login_IdsAbove2To53ComeBackExact) {
    serve(200, R"({"success":true,"device_id":9007199254740993,"user":{"id":-9223372036854775808}})");
    auto reply = Login(config(), "a", "b");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->DeviceID, 9007199254740993LL);
    EXPECT_EQ(reply->User.ID, INT64_MIN);
}

TEST(PortalClient, NoPortal_FailsWithTheHttpClientsMessage) {
    std::string url;
    {
        HttpServer server([](const SeenRequest&) { return HttpReply{}; });
        url = server.url();
    }
    auto reply = ValidateSession(NewConfig(url));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::Unreachable) << reply.error().message;
}

TEST(PortalClient, SecretsNeverReachTheLog) {
    HttpServer server([](const SeenRequest& request) {
        return HttpReply{200, request.method == "POST" ? R"({"success":false,"message":"no"})" : "[]"};
    });
    LogCapture log;
    Config c = NewConfig(server.url());
    c.Token = "tok-secret-123";
    (void)Login(c, "a@b", "pw-secret-456");
    (void)ValidateSession(c);
    (void)GetAlerts(c, 0, SysTime{});
    (void)CreateLockdownAlert(c, "Student", 0);
    EXPECT_FALSE(log.contains("pw-secret-456"));
    EXPECT_FALSE(log.contains("tok-secret-123"));
}

TEST_F(FixedReplyPortal, Login_HostileInputGivesAClearResultAndNoCrash) {
    serve(200, R"({"success":false,"message":"Invalid email or password"})");
    struct Case {
        std::string email;
        std::string password;
        const char* error;
        bool sent;
    };
    const Case cases[] = {
        {std::string(1 << 20, 'e') + "@example.org", std::string(100000, 'p'), "Invalid email or password", true},
        {std::string("a\x01\x1f\"\\b\x7f", 8), "p\nw\t\r", "Invalid email or password", true},
        {std::string("nul\0inside", 10), "pw", "Invalid email or password", true},
        {"a\xff@b", "pw", "invalid UTF-8", false},
        {"a@b", "\xc3(", "invalid UTF-8", false},
    };
    for (const Case& c : cases) {
        const auto before = m_server->requestCount();
        auto reply = Login(config(), c.email, c.password);
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().message.find(c.error), std::string::npos) << reply.error().message;
        ASSERT_EQ(m_server->requestCount() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            const auto body = nlohmann::json::parse(m_server->requests().back().body);
            EXPECT_EQ(body["email"].get<std::string>(), c.email);
            EXPECT_EQ(body["password"].get<std::string>(), c.password);
        }
    }
}

// ---------------------------------------------------------------- base URL safety

struct UrlCase {
    const char* url;
    bool accepted;
};

class PortalUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PortalUrlTable, PlainHttpOnlyToLoopback) {
    EXPECT_EQ(CheckPortalURL(GetParam().url).has_value(), GetParam().accepted) << GetParam().url;
}

const UrlCase kPortalUrls[] = {
#ifndef _WIN32
    // Wine's WinHttpCrackUrl ends an IPv6 host at its first colon.
    UrlCase{"http://[::1]:80/", true},
#endif
    UrlCase{"https://portal.example.org", true},
    UrlCase{"https://portal.example.org/", true},
    UrlCase{"http://127.0.0.1:8080", true},
    UrlCase{"http://127.8.9.10", true},
    UrlCase{"http://localhost:9", true},
    UrlCase{"http://portal.example.org", false},
    UrlCase{"http://10.0.0.1", false},
    UrlCase{"http://128.0.0.1", false},
    UrlCase{"http://localhost.example.org", false},
    UrlCase{"http://localhost.:9", false},
    UrlCase{"http://LOCALHOST:9", true},
    UrlCase{"http://[::ffff:127.0.0.1]:80", false},
    UrlCase{"http://127.0.0.1.example.org", false},
    UrlCase{"ftp://127.0.0.1", false},
    UrlCase{"file:///etc/passwd", false},
    UrlCase{"not a url", false},
    UrlCase{"", false}};

INSTANTIATE_TEST_SUITE_P(Portal, PortalUrlTable, ::testing::ValuesIn(kPortalUrls));

TEST(PortalClient, PlainHttpToAnotherHost_RefusedBeforeAnyRequest) {
    Config c = NewConfig("http://portal.example.org");
    c.Token = "t";
    for (auto error : {Login(c, "a", "b").error(), ValidateSession(c).error(), GetAlerts(c, 0, SysTime{}).error(),
                       CreateLockdownAlert(c, "Intruder", 0).error()}) {
        EXPECT_NE(error.message.find("refusing plain http"), std::string::npos) << error.message;
    }
}

// ---------------------------------------------------------------- alert feed

TEST_F(FixedReplyPortal, GetAlerts_UrlHeadersAndLogLines) {
    serve(200, R"([{"id":9007199254740993,"title":"Fire","message":"Out","created_at":"2024-03-05 14:07:09",)"
               R"("severity":"CRITICAL","site_name":"North","extra":1}] trailing text is not read)");
    test::ScopedTimeZone utc("UTC0");
    LogCapture log;
    auto alerts = GetAlerts(config("/"), 17, std::chrono::sys_days{std::chrono::March / 5 / 2024});
    ASSERT_TRUE(alerts) << alerts.error().message;
    ASSERT_EQ(alerts->size(), 1u);
    EXPECT_EQ((*alerts)[0].ID, 9007199254740993LL);
    EXPECT_EQ((*alerts)[0].Title, "Fire");
    EXPECT_EQ((*alerts)[0].CreatedAt, "2024-03-05 14:07:09");
    EXPECT_EQ((*alerts)[0].SiteName, "North");

    const auto seen = m_server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/portal/api/alerts.php?after_id=17&since=2024-03-05T00%3A00%3A00Z");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret-123");
    EXPECT_EQ(seen[0].header("X-Device-ID"), "42");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Alert response status: 200 OK", "Alerts received: 1"}));
}

struct SinceCase {
    const char* tz;
    const char* expected;
};

class SinceTable : public ::testing::TestWithParam<SinceCase> {};

TEST_P(SinceTable, LocalMidnightWrittenInUtc) {
    test::ScopedTimeZone zone(GetParam().tz);
    // Local midnight of 5 March 2024 in the zone.
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_isdst = -1;
    const auto midnight = std::chrono::system_clock::from_time_t(mktime(&local));
    EXPECT_EQ(SinceValue(midnight), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Portal, SinceTable,
                         ::testing::Values(SinceCase{"UTA-1", "2024-03-04T23%3A00%3A00Z"},
                                           SinceCase{"UTB5", "2024-03-05T05%3A00%3A00Z"},
                                           SinceCase{"UTC0", "2024-03-05T00%3A00%3A00Z"}));

struct FeedCase {
    const char* name;
    int status;
    const char* body;
    bool ok;
    const char* detail;                    // the error, or the log line on success
    ErrorKind kind = ErrorKind::BadReply;  // when failing
};

class FeedTable : public FixedReplyPortal, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTable, StatusAndBody) {
    const FeedCase& c = GetParam();
    serve(c.status, c.body);
    LogCapture log;
    auto alerts = GetAlerts(config(), 0, SysTime{});
    ASSERT_EQ(alerts.has_value(), c.ok) << (alerts ? "" : alerts.error().message);
    if (c.ok) {
        EXPECT_TRUE(log.contains(c.detail)) << log.joined();
    } else {
        EXPECT_NE(alerts.error().message.find(c.detail), std::string::npos) << alerts.error().message;
        EXPECT_EQ(alerts.error().kind, c.kind) << alerts.error().message;
    }
}

const FeedCase kFeedCases[] = {
// 1xx is an interim status to libcurl, a final one to WinHTTP; a 199 fails either way.
#ifdef _WIN32
    FeedCase{"s199", 199, "[]", false, "alerts API returned HTTP 199", ErrorKind::HttpStatus},
#else
    FeedCase{"s199", 199, "[]", false, "HTTP"},
#endif
    FeedCase{"s299", 299, "[]", true, "Alerts received: 0"},
    FeedCase{"s300", 300, "[]", false, "alerts API returned HTTP 300 Multiple Choice", ErrorKind::HttpStatus},
    FeedCase{"s304", 304, "", false, "alerts API returned HTTP 304 Not Modified", ErrorKind::HttpStatus},
    FeedCase{"s503", 503, "[]", false, "alerts API returned HTTP 503 Service Unavailable", ErrorKind::HttpStatus},
    FeedCase{"nullBody", 200, "null", true, "Alerts received: 0"},
    FeedCase{"emptyArray", 200, "[]", true, "Alerts received: 0"},
    FeedCase{"emptyBody", 200, "", false, "unexpected end of input"},
    FeedCase{"object", 200, R"({"id":1})", false, "cannot unmarshal object"},
    FeedCase{"stringId", 200, R"([{"id":"7"}])", false, "Alert.id"},
    FeedCase{"nullElement", 200, R"([null,{"id":2}])", true, "Alerts received: 2"},
    FeedCase{"notJson", 200, "<html>", false, "parse error"}};

INSTANTIATE_TEST_SUITE_P(Portal, FeedTable, ::testing::ValuesIn(kFeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortalClient, StalledBody_FailsAtTheTimeLimit) {
    // A chunked body whose first chunk comes at once and the rest after 2 s (or never).
    test::RawServer server([](const std::string&, const test::RawServer::Connection& connection) {
        connection.send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
            "9\r\n[{\"id\":1,\r\n");
        connection.hold(2s);
        connection.send("1\r\n}\r\n0\r\n\r\n");
    });
    HttpOptions options;
    options.timeout = 300ms;
    const auto begin = std::chrono::steady_clock::now();
    auto alerts = GetAlerts(NewConfig(server.url()), 0, SysTime{}, options);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().kind, ErrorKind::Timeout) << alerts.error().message;
    EXPECT_LT(took, 1900ms);  // ended by the limit, not by the server giving up
}

// ---------------------------------------------------------------- lockdown request

struct CreateCase {
    const char* name;
    int status;
    std::string body;
    const char* error;  // nullptr: success
};

class CreateReplyTable : public FixedReplyPortal, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateReplyTable, Outcome) {
    const CreateCase& c = GetParam();
    serve(c.status, c.body);
    auto result = CreateLockdownAlert(config(), "Intruder", 0);
    if (c.error == nullptr) {
        EXPECT_TRUE(result) << result.error().message;
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Portal, CreateReplyTable,
    ::testing::Values(CreateCase{"s201true", 201, R"({"success":true,"alert_id":5})", nullptr},
                      CreateCase{"s400true", 400, R"({"success":true,"message":"Bad site"})", "Bad site"},
                      CreateCase{"s200falseNoMessage", 200, R"({"success":false})", "Unable to create lockdown alert"},
                      CreateCase{"s500html", 500, "<html>Fatal error</html>",
                                 "server returned HTTP 500 with an invalid JSON response; check the PHP error log"},
                      CreateCase{"s200empty", 200, "",
                                 "server returned HTTP 200 with an invalid JSON response; check the PHP error log"},
                      CreateCase{"trailingText", 200, R"({"success":true} x)",
                                 "server returned HTTP 200 with an invalid JSON response; check the PHP error log"},
                      CreateCase{"valueEndsWithinCap", 200, R"({"success":true})" + std::string(70000, ' '), nullptr},
                      CreateCase{"valueCutByCap", 200,
                                 R"({"success":true,"message":")" + std::string(70000, 'x') + "\"}",
                                 "server returned HTTP 200 with an invalid JSON response; check the PHP error log"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BodyCase {
    const char* reason;
    std::int64_t group;
    const char* body;
};

class CreateBodyTable : public FixedReplyPortal, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(CreateBodyTable, BodyAndHeaders) {
    serve(200, R"({"success":true})");
    ASSERT_TRUE(CreateLockdownAlert(config("//"), GetParam().reason, GetParam().group));
    const auto seen = m_server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/portal/api/create_alert.php");
    EXPECT_EQ(seen[0].body, GetParam().body);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret-123");
    EXPECT_EQ(seen[0].header("X-Device-ID"), "42");
}

INSTANTIATE_TEST_SUITE_P(Portal, CreateBodyTable,
                         ::testing::Values(BodyCase{"Intruder", 7, R"({"device_group_id":7,"reason":"Intruder"})"},
                                           BodyCase{"Student", 0, R"({"reason":"Student"})"},
                                           BodyCase{"Student", -3, R"({"reason":"Student"})"}));

TEST_F(FixedReplyPortal, CreateLockdownAlert_InvalidReasonSendsNothing) {
    serve(200, R"({"success":true})");
    for (const char* reason : {"intruder", "Intruder ", "", "Fire"}) {
        auto result = CreateLockdownAlert(config(), reason, 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "invalid lockdown reason");
    }
    EXPECT_EQ(m_server->requestCount(), 0u);
}

// ---------------------------------------------------------------- TLS and redirects

#ifndef _WIN32
// Served by OpenSSL through httplib, which is at hand on Linux only.
class TlsPortal : public ::testing::Test {
protected:
    void SetUp() override {
        m_cert = test::MakeTestCertificate(m_dir.path());
        m_tls = std::make_unique<LoopbackServer>(m_cert.certFile, m_cert.keyFile);
        m_tls->server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"success":true})", "application/json");
        });
        m_tls->start();
    }
    test::TempDir m_dir;
    test::TestCertificate m_cert;
    std::unique_ptr<LoopbackServer> m_tls;
};

TEST_F(TlsPortal, VerificationFailsWithoutTheCaAndSucceedsWithIt) {
    Config c = NewConfig(m_tls->url("localhost"));
    auto untrusted = ValidateSession(c);
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(untrusted.error().kind, ErrorKind::Tls) << untrusted.error().message;

    HttpOptions trusted;
    trusted.caFile = m_cert.certFile;
    EXPECT_TRUE(ValidateSession(c, trusted));
}

TEST_F(TlsPortal, RedirectToAnotherHost_DropsAuthorization) {
    const std::string target = m_tls->url("localhost") + "/portal/api/heartbeat.php";
    HttpServer origin([&target](const SeenRequest&) { return test::Redirect(target, 302); });
    Config c = NewConfig(origin.url());
    c.Token = "tok-secret-123";
    HttpOptions options;
    options.caFile = m_cert.certFile;
    ASSERT_TRUE(ValidateSession(c, options));
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_EQ(origin.requests()[0].header("Authorization"), "Bearer tok-secret-123");
    ASSERT_EQ(m_tls->requests().size(), 1u);
    EXPECT_FALSE(m_tls->requests()[0].hasHeader("Authorization"));
}

#endif

TEST(PortalClient, Redirects_SameLoopbackOriginFollowedPlainHttpElsewhereRefused) {
    HttpServer server([](const SeenRequest& request) {
        if (request.target == "/portal/api/heartbeat.php") return test::Redirect("/moved", 307);
        if (request.target == "/moved") return HttpReply{200, R"({"success":true})"};
        if (request.target == "/away") return test::Redirect("http://portal.example.org/x", 302);
        if (request.target == "/loop") return test::Redirect("/loop", 302);
        return HttpReply{404, "{}"};
    });
    Config c = NewConfig(server.url());
    c.Token = "t";
    ASSERT_TRUE(ValidateSession(c));
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer t");

    HttpRequest away;
    away.url = server.url() + "/away";
    auto refused = Perform(away, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("refusing redirect"), std::string::npos) << refused.error().message;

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
    return open + std::string(size - open.size() - close.size(), ' ') + close;
}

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
    serve(200, endpoint == "feed" ? paddedJson(c.size, "[", "]") : paddedJson(c.size, R"({"success":true)", "}"));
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

INSTANTIATE_TEST_SUITE_P(
    Portal, ReplyCapTable,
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
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string chunk(deflateBound(&z, mib.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(mib.data()));
    z.avail_in = static_cast<uInt>(mib.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(chunk.size());
    deflate(&z, Z_FULL_FLUSH);
    chunk.resize(chunk.size() - z.avail_out);
    deflateEnd(&z);

    const uLong crcMib = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(mib.size()));
    uLong crc = 0;
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    for (int i = 0; i < chunks; ++i) {
        out += chunk;
        crc = i == 0 ? crcMib : crc32_combine(crc, crcMib, static_cast<z_off_t>(mib.size()));
    }
    out += std::string("\x03\x00", 2);  // the last block, empty
    const auto size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(chunks) << 20);
    for (const std::uint32_t word : {static_cast<std::uint32_t>(crc), size}) {
        for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
    }
    return out;
}

TEST(PortalClient, GzipBombFeed_FailsAtTheCapWithBoundedMemory) {
    const std::string bomb = gzipOfBlanks(1024);  // about 1 MB that expands to 1 GiB
    ASSERT_LT(bomb.size(), 2u << 20);
    test::RawServer portal([&bomb](const std::string&, const test::RawServer::Connection& connection) {
        connection.send(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
            "Content-Length: " +
            std::to_string(bomb.size()) + "\r\n\r\n");
        connection.send(bomb);
    });
    Config c = NewConfig(portal.url());
    (void)GetAlerts(c, 0, SysTime{});  // warm up: the first request sets up libcurl's own state
    test::ResetPeakResident();
    const double before = test::ResidentMiB();
    auto alerts = GetAlerts(c, 0, SysTime{});
    const double grown = test::PeakResidentMiB() - before;
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().message, "reply larger than 4194304 bytes");
    EXPECT_EQ(alerts.error().kind, ErrorKind::BadReply);
    EXPECT_LT(grown, 48.0) << "peak resident memory grew by " << grown << " MiB";
}

// ---------------------------------------------------------------- proxies from the environment

// libcurl takes proxies from these variables; WinHTTP takes them from the system's settings.
TEST(PortalClient, LoopbackPortalIsNeverReachedThroughAProxy) {
    test::RawServer trap([](const std::string&, const test::RawServer::Connection& connection) {
        connection.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        env.push_back(std::make_unique<test::ScopedEnv>(name, trap.url().c_str()));
    }
    for (const char* name : {"no_proxy", "NO_PROXY"}) env.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));

    HttpServer portal([](const SeenRequest& request) {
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
    const Case cases[] = {
        {"tok-4f1d9a7c", true}, {"", true},      {"with blank and caf\xc3\xa9", true}, {"a\r\nX-Injected: 1", false},
        {"a\nb", false},        {"a\rb", false}, {std::string("a\0b", 3), false},      {"a\tb", false},
        {"a\x1b[2J", false},    {"a\x7f", false}};
    for (const Case& c : cases) EXPECT_EQ(IsSafeHeaderValue(c.value), c.safe) << testing::PrintToString(c.value);
}

TEST_F(FixedReplyPortal, UnsafeToken_NoRequestIsSentAndTheMessageHidesIt) {
    serve(200, R"({"success":true})");
    for (const std::string& token : {std::string("tok\r\nX-Injected: 1"), std::string("tok\n"),
                                     std::string("tok\0x", 5), std::string("tok\x1b")}) {
        Config c = config();
        c.Token = token;
        for (const Error& error : {ValidateSession(c).error(), GetAlerts(c, 0, SysTime{}).error(),
                                   CreateLockdownAlert(c, "Intruder", 0).error()}) {
            EXPECT_EQ(error.kind, ErrorKind::Invalid) << error.message;
            EXPECT_EQ(error.message, "refusing to send the Authorization header: its value holds a control character");
        }
    }
    EXPECT_EQ(m_server->requestCount(), 0u);
}

TEST_F(FixedReplyPortal, Login_ReplyTokenWithAControlCharacterFailsTheSignIn) {
    serve(200, R"({"success":true,"token":"tok\r\nX-Injected: 1","device_id":9})");
    auto reply = Login(config(), "a@b", "pw");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::BadReply);
    EXPECT_EQ(reply.error().message, "the sign-in reply holds a token with a control character");
}

// ---------------------------------------------------------------- redirects of requests with a body

struct BodyRedirectCase {
    const char* name;
    int status;
    bool login;        // else the lockdown request
    bool otherOrigin;  // to the second server, else to the same server
};

#ifndef _WIN32
// Two https servers on loopback: different ports, so different origins.
class BodyRedirectTable : public ::testing::TestWithParam<BodyRedirectCase> {
protected:
    void SetUp() override { m_cert = test::MakeTestCertificate(m_dir.path()); }
    test::TempDir m_dir;
    test::TestCertificate m_cert;
};

TEST_P(BodyRedirectTable, BodyNeverFollowsToAnotherOrigin) {
    const BodyRedirectCase& c = GetParam();
    LoopbackServer other(m_cert.certFile, m_cert.keyFile);
    other.server().Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"success":true})", "application/json");
    });
    other.start();
    LoopbackServer first(m_cert.certFile, m_cert.keyFile);
    first.server().Post(
        "/portal/api/(login|create_alert).php", [&](const httplib::Request& req, httplib::Response& res) {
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
        EXPECT_EQ(error.message, "refusing redirect to " + other.url("localhost") +
                                     ": a request body is never sent to another origin");
        EXPECT_EQ(other.requestCount(), 0u);
    } else {
        EXPECT_TRUE(ok) << error.message;
        ASSERT_EQ(first.requestCount(), 2u);
        EXPECT_EQ(first.requests()[1].body, first.requests()[0].body);  // the same body, to the same origin
    }
}

INSTANTIATE_TEST_SUITE_P(Portal, BodyRedirectTable,
                         ::testing::Values(BodyRedirectCase{"login307", 307, true, true},
                                           BodyRedirectCase{"login308", 308, true, true},
                                           BodyRedirectCase{"lockdown307", 307, false, true},
                                           BodyRedirectCase{"lockdown308", 308, false, true},
                                           BodyRedirectCase{"login307SameOrigin", 307, true, false},
                                           BodyRedirectCase{"lockdown308SameOrigin", 308, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

// The same-origin rows above, on a plain http loopback portal: the body is sent again, unchanged.
TEST(PortalClient, BodyFollowsATemporaryOrPermanentRedirectWithinTheOrigin) {
    HttpServer server([](const SeenRequest& request) {
        if (request.target.starts_with("/moved/")) return HttpReply{200, R"({"success":true})"};
        return test::Redirect("/moved" + request.target, request.target == "/portal/api/login.php" ? 307 : 308);
    });
    Config config = NewConfig(server.url());
    config.Token = "t";
    ASSERT_TRUE(Login(config, "a@b", "pw-secret-456"));
    ASSERT_TRUE(CreateLockdownAlert(config, "Intruder", 0));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    for (const std::size_t first : {0u, 2u}) {
        const SeenRequest& moved = seen[first + 1];
        EXPECT_EQ(moved.method, "POST");
        EXPECT_EQ(moved.path, "/moved" + seen[first].path);
        EXPECT_EQ(moved.body, seen[first].body);
        EXPECT_FALSE(moved.body.empty());
        EXPECT_EQ(moved.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(seen[3].header("Authorization"), "Bearer t");
}

// ---------------------------------------------------------------- status lines

TEST(PortalClient, FeedFailureIsReportedAtTheStatusLine_OtherRepliesReadTheirBody) {
    // A 503 whose body never comes.
    test::RawServer portal([](const std::string&, const test::RawServer::Connection& connection) {
        connection.send(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
            "Content-Length: 100\r\n\r\n[");
        connection.hold();
    });
    HttpOptions options;
    options.timeout = 8s;
    auto alerts = GetAlerts(NewConfig(portal.url()), 0, SysTime{}, options);
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().kind, ErrorKind::HttpStatus) << alerts.error().message;
    EXPECT_EQ(alerts.error().message, "alerts API returned HTTP 503 Service Unavailable");

    // The session check decides by the body of any status, so it waits for it.
    options.timeout = 300ms;
    auto check = ValidateSession(NewConfig(portal.url()), options);
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, ErrorKind::Timeout) << check.error().message;
}

struct StatusLineCase {
    const char* line;
    const char* text;
};

class StatusLineTable : public ::testing::TestWithParam<StatusLineCase> {};

TEST_P(StatusLineTable, ServerPhraseOrTheRegisteredOne) {
    const std::string line = GetParam().line;
    test::RawServer portal([&line](const std::string&, const test::RawServer::Connection& connection) {
        connection.send(line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n[]");
    });
    test::LogCapture log;
    auto alerts = GetAlerts(NewConfig(portal.url()), 0, SysTime{});
    ASSERT_FALSE(alerts);
    EXPECT_EQ(alerts.error().message, std::string("alerts API returned HTTP ") + GetParam().text);
    EXPECT_TRUE(log.contains(std::string("Alert response status: ") + GetParam().text)) << log.joined();
}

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

INSTANTIATE_TEST_SUITE_P(Portal, StatusLineTable, ::testing::ValuesIn(kStatusLines));

TEST(PortalClient, ReasonPhrases_EveryRegisteredCode) {
    const long registered[] = {100, 101, 102, 103, 200, 201, 202, 203, 204, 205, 206, 207, 208, 226, 300, 301,
                               302, 303, 304, 305, 306, 307, 308, 400, 401, 402, 403, 404, 405, 406, 407, 408,
                               409, 410, 411, 412, 413, 414, 415, 416, 417, 418, 421, 422, 423, 424, 425, 426,
                               428, 429, 431, 451, 500, 501, 502, 503, 504, 505, 506, 507, 508, 510, 511};
    std::set<long> known(std::begin(registered), std::end(registered));
    for (long code = 0; code < 1000; ++code) {
        EXPECT_EQ(!ReasonPhrase(code).empty(), known.contains(code)) << code;
    }
    EXPECT_EQ(ReasonPhrase(208), "Already Reported");
    EXPECT_EQ(ReasonPhrase(425), "Too Early");
    EXPECT_EQ(ReasonPhrase(511), "Network Authentication Required");
}

// ---------------------------------------------------------------- invalid UTF-8 in replies

struct EncodingCase {
    const char* name;
    std::string title;     // as sent, inside the JSON string
    std::string expected;  // as delivered
};

class FeedEncodingTable : public FixedReplyPortal, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(FeedEncodingTable, EachBadByteBecomesAReplacementCharacter) {
    serve(200, "[" + test::AlertJsonWithTitle(7, GetParam().title) + "," + test::AlertJsonWithTitle(8, "ok") + "]");
    auto alerts = GetAlerts(config(), 0, SysTime{});
    ASSERT_TRUE(alerts) << alerts.error().message;
    ASSERT_EQ(alerts->size(), 2u);
    EXPECT_EQ((*alerts)[0].Title, GetParam().expected);
    EXPECT_EQ((*alerts)[1].Title, "ok");
}

const std::string kReplacement = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Portal, FeedEncodingTable,
    ::testing::Values(EncodingCase{"loneFF", "Fire \xff alarm", "Fire " + kReplacement + " alarm"},
                      EncodingCase{"truncatedSequence", "ab\xe2\x80", "ab" + kReplacement + kReplacement},
                      EncodingCase{"encodedSurrogate", "\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
                      EncodingCase{"overlongSlash", "\xc0\xaf", kReplacement + kReplacement},
                      EncodingCase{"loneSurrogateEscape", "a\\ud800b", "a" + kReplacement + "b"},
                      EncodingCase{"loneLowSurrogateEscape", "\\uDC00", kReplacement},
                      EncodingCase{"pairedSurrogatesKept", "\\ud83d\\udd25", "\xf0\x9f\x94\xa5"},
                      EncodingCase{"escapedBackslashThenU", "\\\\ud800", "\\ud800"},
                      EncodingCase{"validTextUnchanged", "caf\xc3\xa9 \xf0\x9f\x94\xa5",
                                   "caf\xc3\xa9 \xf0\x9f\x94\xa5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixedReplyPortal, RefusalMessageWithABadByteIsPassedOnReadable) {
    serve(200, "{\"success\":false,\"message\":\"Mot de passe \xe9rron\xe9\"}");
    auto reply = Login(config(), "a@b", "pw");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().refused());
    EXPECT_EQ(reply.error().message, "Mot de passe " + kReplacement + "rron" + kReplacement);
}

}  // namespace
}  // namespace orvane
