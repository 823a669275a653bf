// The portal client's requests (sign-in, session check, alert feed, lockdown) and the decoders of
// their replies. The rules of the HTTP layer under them are tested in tests/core/net/http_test.cpp.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "feed_portal.h"
#include "fixed_reply_portal.h"
#include "http_server.h"
#include "portal/api.h"
#include "portal/config.h"
#include "portal/create_alert.h"
#include "test_support.h"

namespace orvane {
namespace {

using test::FixedReplyPortal;
using test::HttpReply;
using test::HttpServer;
using test::LogCapture;
using test::SeenRequest;

// ---------------------------------------------------------------- sign-in and session check

TEST_F(FixedReplyPortal, Login_SendsExactBodyAndHeaders) {
    // The reply is compact JSON with a nested user object, so the checks below also cover mapping
    // `device_id` and `user.id` to their fields.
    serve(200, R"({"success":true,"token":"t","device_id":9,"user":{"id":3,"name":"Ann"}})");
    LogCapture log;
    // The email starts with a blank and the password is a single blank. Both must arrive as typed,
    // because trimming a password would change it; the exact body below shows that neither was
    // touched.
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
    // The body is compared as text, not as parsed JSON, so member order and spacing count too:
    // device_name, email, password, with no blanks between them.
    EXPECT_EQ(seen[0].body, R"({"device_name":"Pellicor","email":" ann@example.org","password":" "})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // Signing in must not depend on an earlier session, so neither a bearer token nor a cookie
    // goes along with the credentials.
    EXPECT_FALSE(seen[0].hasHeader("Authorization"));
    EXPECT_FALSE(seen[0].hasHeader("Cookie"));
    EXPECT_TRUE(log.contains("Login response received"));
}

TEST_F(FixedReplyPortal, ValidateSession_SendsOnlyTheBearerToken) {
    serve(200, R"({"success":true})");
    // The configuration is made with "//", yet the path expected below has single slashes
    // throughout. A doubled slash in the request would fail that comparison.
    ASSERT_TRUE(ValidateSession(config("//")));
    const auto seen = m_server->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/portal/api/heartbeat.php");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret-123");
    // The session check is a GET with no body, so it names no content type. It also leaves out
    // X-Device-ID, which the alert feed and the lockdown request do send.
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
    EXPECT_FALSE(seen[0].hasHeader("X-Device-ID"));
    EXPECT_TRUE(seen[0].body.empty());
}

// One row is served to both Login and ValidateSession, with a separate expectation for each, since
// the two can judge the same reply differently.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    bool loginOk;
    bool validateOk;
    const char* messagePart;  // part of the error message, when failing
    // Compared for ValidateSession alone, and only when it fails; in a row where the check passes,
    // this value is not looked at.
    bool refused;             // the error is the portal's refusal
};

class LoginReplyTable : public FixedReplyPortal, public ::testing::WithParamInterface<ReplyCase> {};

// Runs both calls against the same fixed reply. The HTTP status does not decide success here: a
// 401 or 500 whose body says `success` true still passes, while a 200 without it fails.
TEST_P(LoginReplyTable, SuccessAloneDecides) {
    const ReplyCase& c = GetParam();
    serve(c.status, c.body);
    auto login = Login(config(), "a@b", "pw");
    auto check = ValidateSession(config());
    EXPECT_EQ(login.has_value(), c.loginOk) << (login ? "" : login.error().message);
    EXPECT_EQ(check.has_value(), c.validateOk) << (check ? "" : check.error().message);
    // The braced list compiles only while Login and ValidateSession return the same result type. A
    // call that succeeded is skipped, so in the trailingText row just the Login error is searched
    // for "parse error".
    for (const auto* result : {&login, &check}) {
        if (!result->has_value()) {
            EXPECT_NE(result->error().message.find(c.messagePart), std::string::npos) << result->error().message;
        }
    }
    if (!check) {
        EXPECT_EQ(check.error().refused(), c.refused);
    }
}

// In trailingText Login rejects the text after the object, while ValidateSession accepts it. The
// ID rows pin whole-number decoding: 1e3 equals 1000 but is refused for its notation, and
// 9223372036854775808 is one more than an int64 holds. In status403_html the status alone makes
// the refusal, as the body cannot be parsed. The row names become test names, so they must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Portal, LoginReplyTable,
    ::testing::Values(
        ReplyCase{"status401_successTrue", 401, R"({"success":true,"token":"x"})", true, true, "", false},
        ReplyCase{"status500_successTrue", 500, R"({"success":true})", true, true, "", false},
        ReplyCase{"status200_successFalse", 200, R"({"success":false,"message":"Invalid credentials"})", false, false,
                  "Invalid credentials", true},
        ReplyCase{"successFalseNoMessage", 200, R"({"success":false})", false, false, "", true},
        // Only `success` false is a verdict: a reply that says nothing is not.
        ReplyCase{"nullSaysNothing", 200, "null", false, false, "neither success nor failure", false},
        ReplyCase{"emptyObjectSaysNothing", 200, "{}", false, false, "neither success nor failure", false},
        ReplyCase{"successNull", 200, R"({"success":null,"message":"Maintenance"})", false, false, "Maintenance",
                  false},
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
        ReplyCase{"unknownMembersIgnored", 200, R"({"success":true,"extra":{"a":[1,2]}})", true, true, "", false},
        // Only 2xx, 401 and 403 turn a session down; a portal under strain says "no" in its body too.
        ReplyCase{"status401_successFalse", 401, R"({"success":false,"message":"Expired"})", false, false, "Expired",
                  true},
        ReplyCase{"status403_html", 403, "<html>Forbidden</html>", false, false, "parse error", true},
        ReplyCase{"status503_busy", 503, R"({"success":false,"message":"Server busy"})", false, false, "Server busy",
                  false},
        ReplyCase{"status429_busy", 429, R"({"success":false,"message":"Server busy"})", false, false, "Server busy",
                  false},
        ReplyCase{"status500_successFalse", 500, R"({"success":false,"message":"Oops"})", false, false, "Oops", false},
        ReplyCase{"status404_successFalse", 404, R"({"success":false,"message":"Not found"})", false, false,
                  "Not found", false},
        ReplyCase{"status503_html", 503, "<html>busy</html>", false, false, "parse error", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixedReplyPortal, Login_IdsAbove2To53ComeBackExact) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a decoder going through floating
    // point would give 9007199254740992. The user ID is the lowest int64, whose digits without the
    // sign would already overflow.
    serve(200, R"({"success":true,"device_id":9007199254740993,"user":{"id":-9223372036854775808}})");
    auto reply = Login(config(), "a", "b");
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->DeviceID, 9007199254740993LL);
    EXPECT_EQ(reply->User.ID, INT64_MIN);
}

TEST(PortalClient, NoPortal_FailsWithTheHttpClientsMessage) {
    // Declared outside the block so that the address outlives the server it came from.
    std::string url;
    {
        // This server exists just to obtain an address. It is destroyed at the closing brace, so
        // the request below goes to a port where it no longer listens and must end as Unreachable,
        // not as a bad reply.
        HttpServer server([](const SeenRequest&) { return HttpReply{}; });
        url = server.url();
    }
    auto reply = ValidateSession(NewConfig(url));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, ErrorKind::Unreachable) << reply.error().message;
}

TEST(PortalClient, SecretsNeverReachTheLog) {
    // POST requests, which are the sign-in and the lockdown, get a refusal; GET requests get an
    // empty JSON array. That takes the calls below through failing replies as well as a successful
    // feed, since error paths may log too.
    HttpServer server([](const SeenRequest& request) {
        return HttpReply{200, request.method == "POST" ? R"({"success":false,"message":"no"})" : "[]"};
    });
    // Must exist before the first request, or lines logged earlier would escape the checks at the
    // end.
    LogCapture log;
    Config c = NewConfig(server.url());
    // The token is set by hand because NewConfig is given just the URL. Without it the search for
    // the token at the end would prove nothing.
    c.Token = "tok-secret-123";
    (void)Login(c, "a@b", "pw-secret-456");
    (void)ValidateSession(c);
    (void)GetAlerts(c, 0, SysTime{});
    (void)CreateLockdownAlert(c, "Student", 0);
    EXPECT_FALSE(log.contains("pw-secret-456"));
    EXPECT_FALSE(log.contains("tok-secret-123"));
}

TEST_F(FixedReplyPortal, Login_HostileInputGivesAClearResultAndNoCrash) {
    // A refusal is served throughout, so the error text tells how far a case got: the portal's
    // message means the request was sent, "invalid UTF-8" means it was stopped before sending.
    serve(200, R"({"success":false,"message":"Invalid email or password"})");
    struct Case {
        std::string email;
        std::string password;
        const char* error;
        bool sent;
    };
    // The first email has 1,048,576 letters before its domain. "nul\0inside" is given its length
    // of 10, because a plain C string would end at the NUL after three characters. The last two
    // cases are not UTF-8: 0xFF never occurs in it, and 0xC3 needs a continuation byte, which "("
    // is not. JSON text must be UTF-8, so these fail locally.
    const Case cases[] = {
        {std::string(1 << 20, 'e') + "@example.org", std::string(100000, 'p'), "Invalid email or password", true},
        {std::string("a\x01\x1f\"\\b\x7f", 8), "p\nw\t\r", "Invalid email or password", true},
        {std::string("nul\0inside", 10), "pw", "Invalid email or password", true},
        {"a\xff@b", "pw", "invalid UTF-8", false},
        {"a@b", "\xc3(", "invalid UTF-8", false},
    };
    for (const Case& c : cases) {
        // The server is shared by all cases and its count keeps growing, so each case looks at the
        // difference.
        const auto before = m_server->requestCount();
        auto reply = Login(config(), c.email, c.password);
        ASSERT_FALSE(reply);
        EXPECT_NE(reply.error().message.find(c.error), std::string::npos) << reply.error().message;
        // An ASSERT, because `back()` below needs at least one recorded request.
        ASSERT_EQ(m_server->requestCount() - before, c.sent ? 1u : 0u);
        if (c.sent) {
            // Parsed rather than compared as text: how control characters are escaped is left
            // open, but decoding must give back the very bytes passed in, including the NUL.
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
    // Just acceptance is compared, not the wording of the error.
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

// No name generator is given, so googletest numbers these tests by position; adding or removing a
// row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Portal, PortalUrlTable, ::testing::ValuesIn(kPortalUrls));

// ---------------------------------------------------------------- alert feed

TEST_F(FixedReplyPortal, GetAlerts_UrlHeadersAndLogLines) {
    // The text after the closing bracket must not fail the feed, whereas Login rejects a reply
    // with trailing text. The ID is 2^53 + 1 again, to catch decoding through a double.
    serve(200, R"([{"id":9007199254740993,"title":"Fire","message":"Out","created_at":"2024-03-05 14:07:09",)"
               R"("severity":"CRITICAL","site_name":"North","extra":1}] trailing text is not read)");
    // With this zone local midnight and UTC midnight are the same instant, so the `since` value
    // expected below does not depend on the machine's own zone.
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
    // 17 comes through as `after_id`, and the colons of the timestamp are percent-encoded as %3A.
    EXPECT_EQ(seen[0].path, "/portal/api/alerts.php?after_id=17&since=2024-03-05T00%3A00%3A00Z");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret-123");
    EXPECT_EQ(seen[0].header("X-Device-ID"), "42");
    // The whole log is compared, so one more line, or the same two in another order, fails the
    // test.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Alert response status: 200 OK", "Alerts received: 1"}));
}

// The zone strings follow POSIX, where the offset is what must be added to local time to get UTC.
// "UTA-1" is therefore one hour ahead of UTC and "UTB5" five hours behind.
struct SinceCase {
    const char* tz;
    const char* expected;
};

class SinceTable : public ::testing::TestWithParam<SinceCase> {};

TEST_P(SinceTable, LocalMidnightWrittenInUtc) {
    // Must be set before mktime, which reads the process's time zone, and stay in force until the
    // value has been formatted.
    test::ScopedTimeZone zone(GetParam().tz);
    // Local midnight of 5 March 2024 in the zone.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from zero, so 124 and 2 stand for March 2024.
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    // A negative value lets mktime work out whether daylight saving time applies.
    local.tm_isdst = -1;
    const auto midnight = std::chrono::system_clock::from_time_t(mktime(&local));
    // For "UTA-1", midnight on 5 March is 23:00 UTC on 4 March, so the date changes as well as the
    // hour. For "UTB5" it is 05:00 UTC on the same day.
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
    // Rows that name no kind expect BadReply, which suits those whose status is fine but whose
    // body is not a list.
    ErrorKind kind = ErrorKind::BadReply;  // when failing
};

class FeedTable : public FixedReplyPortal, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTable, StatusAndBody) {
    const FeedCase& c = GetParam();
    serve(c.status, c.body);
    LogCapture log;
    auto alerts = GetAlerts(config(), 0, SysTime{});
    // An ASSERT, because the branches below read the error, which exists only if the call failed.
    ASSERT_EQ(alerts.has_value(), c.ok) << (alerts ? "" : alerts.error().message);
    if (c.ok) {
        EXPECT_TRUE(log.contains(c.detail)) << log.joined();
    } else {
        EXPECT_NE(alerts.error().message.find(c.detail), std::string::npos) << alerts.error().message;
        EXPECT_EQ(alerts.error().kind, c.kind) << alerts.error().message;
    }
}

// The status is judged before the body: the rows from 300 up fail although most carry a valid
// empty list, while 299 passes. 401 and 403 give Refused, 429 and 503 give Busy, and the other
// statuses from 300 up give HttpStatus. With status 200, `null` counts as an empty list, but an
// empty body is an error.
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
    FeedCase{"s401", 401, "[]", false, "alerts API returned HTTP 401 Unauthorized", ErrorKind::Refused},
    FeedCase{"s403", 403, "[]", false, "alerts API returned HTTP 403 Forbidden", ErrorKind::Refused},
    FeedCase{"s503", 503, "[]", false, "alerts API returned HTTP 503 Service Unavailable", ErrorKind::Busy},
    FeedCase{"s429", 429, "[]", false, "alerts API returned HTTP 429 Too Many Requests", ErrorKind::Busy},
    FeedCase{"s500", 500, "[]", false, "alerts API returned HTTP 500 Internal Server Error", ErrorKind::HttpStatus},
    FeedCase{"nullBody", 200, "null", true, "Alerts received: 0"},
    FeedCase{"emptyArray", 200, "[]", true, "Alerts received: 0"},
    FeedCase{"emptyBody", 200, "", false, "unexpected end of input"},
    FeedCase{"object", 200, R"({"id":1})", false, "cannot unmarshal object"},
    // A record that cannot be read whole is kept, for the poller to pass or skip; only a reply
    // that is no list fails.
    FeedCase{"stringId", 200, R"([{"id":"7"},{"id":"x"},{"id":8}])", true, "Alerts received: 3"},
    FeedCase{"numberElement", 200, R"([5,{"id":8}])", true, "Alerts received: 2"},
    FeedCase{"nullElement", 200, R"([null,{"id":2}])", true, "Alerts received: 2"},
    FeedCase{"notJson", 200, "<html>", false, "parse error"}};

// A portal that writes its IDs as text still names its alerts; anything else is no ID.
TEST(PortalClient, AnIdWrittenAsDecimalTextIsRead) {
    // Calls the decoder directly, without a server. "7" is read as 7; "7x" has a letter after the
    // digit, {} is no text at all, and 99999999999999999999 is beyond int64.
    auto alerts = DecodeAlertList(R"([{"id":"7"},{"id":"7x"},{"id":""},{"id":{}},{"id":"99999999999999999999"}])");
    ASSERT_TRUE(alerts) << alerts.error().message;
    ASSERT_EQ(alerts->size(), 5u);
    EXPECT_EQ((*alerts)[0].ID, 7);
    EXPECT_TRUE((*alerts)[0].Unreadable.empty());
    // Starts after the one readable record. The others stay in the list with ID 0, and
    // `Unreadable` names the field at fault, so a caller can tell them from a real alert.
    for (std::size_t i = 1; i < alerts->size(); ++i) {
        EXPECT_EQ((*alerts)[i].ID, 0) << i;
        EXPECT_NE((*alerts)[i].Unreadable.find("Alert.id"), std::string::npos) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Portal, FeedTable, ::testing::ValuesIn(kFeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- lockdown request

struct CreateCase {
    const char* name;
    int status;
    // A std::string, unlike in the other reply tables, because some rows build bodies of 70,000
    // characters and more.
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
        // The whole message is compared, not a part of it, so changing the wording in the client
        // means changing the table.
        EXPECT_EQ(result.error().message, c.error);
    }
}

// Here status and `success` must both be good: the 400 reply fails although it says true, and its
// own message is passed on. The last two rows probe the limit on how much is read. With 70,000
// blanks after a complete 16-character object, the cut loses nothing that matters; with 70,000
// letters inside a string, it leaves the JSON unfinished and the reply invalid.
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
    // Sent as `device_group_id` when positive. For 0 and -3 the member is left out altogether, not
    // sent as zero or null.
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
    // An exact text match, so the member order, `device_group_id` before `reason`, is fixed too.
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
    // A success reply is ready, so a reason that slipped past the check would make the call
    // succeed and fail the test.
    serve(200, R"({"success":true})");
    // The match is exact: a lower-case first letter or a blank at the end is enough to refuse a
    // reason that is otherwise accepted.
    for (const char* reason : {"intruder", "Intruder ", "", "Fire"}) {
        auto result = CreateLockdownAlert(config(), reason, 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "invalid lockdown reason");
    }
    // Counted once after the loop, which covers all four reasons.
    EXPECT_EQ(m_server->requestCount(), 0u);
}

TEST_F(FixedReplyPortal, Login_ReplyTokenWithAControlCharacterFailsTheSignIn) {
    // In this raw string \r\n are JSON escapes, so they turn into a real line break only when the
    // reply is decoded. The check therefore has to look at the decoded token. Later requests put
    // the token in the Authorization header, where a line break would start a header of its own.
    serve(200, R"({"success":true,"token":"tok\r\nX-Injected: 1","device_id":9})");
    auto reply = Login(config(), "a@b", "pw");
    ASSERT_FALSE(reply);
    // BadReply rather than a refusal: the portal said yes, but its answer cannot be used.
    EXPECT_EQ(reply.error().kind, ErrorKind::BadReply);
    EXPECT_EQ(reply.error().message, "the sign-in reply holds a token with a control character");
}

// ---------------------------------------------------------------- invalid UTF-8 in replies

struct EncodingCase {
    const char* name;
    std::string title;     // as sent, inside the JSON string
    std::string expected;  // as delivered
};

class FeedEncodingTable : public FixedReplyPortal, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(FeedEncodingTable, EachBadByteBecomesAReplacementCharacter) {
    // The second alert has a plain title, to show that bad bytes in one record leave its neighbour
    // intact.
    serve(200, "[" + test::AlertJsonWithTitle(7, GetParam().title) + "," + test::AlertJsonWithTitle(8, "ok") + "]");
    auto alerts = GetAlerts(config(), 0, SysTime{});
    ASSERT_TRUE(alerts) << alerts.error().message;
    ASSERT_EQ(alerts->size(), 2u);
    EXPECT_EQ((*alerts)[0].Title, GetParam().expected);
    EXPECT_EQ((*alerts)[1].Title, "ok");
}

// The UTF-8 encoding of U+FFFD, the Unicode replacement character.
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
    // The byte 0xE9 is "é" in Latin-1 but is not valid UTF-8 here. Repairing it must neither lose
    // the rest of the message nor turn the refusal into a decoding error.
    serve(200, "{\"success\":false,\"message\":\"Mot de passe \xe9rron\xe9\"}");
    auto reply = Login(config(), "a@b", "pw");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().refused());
    EXPECT_EQ(reply.error().message, "Mot de passe " + kReplacement + "rron" + kReplacement);
}

}  // namespace
}  // namespace orvane
