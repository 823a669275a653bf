// The local portal honours the client's contract and answers bad input with a JSON error.
#include <gtest/gtest.h>

#include "api.h"
#include "create_alert.h"
#include "http.h"
#include "portal_server.h"
#include "test_support.h"

namespace orvane::portal {
namespace {

class LocalPortal : public ::testing::Test {
protected:
    void SetUp() override {
        auto db = PortalDb::Open((m_dir.path() / "p.db").string());
        ASSERT_TRUE(db);
        m_db = std::move(*db);
        ASSERT_TRUE(m_db->AddUser("Ann", "ann@example.org", "secret pw", "North"));
        ASSERT_TRUE(m_db->AddUser("Bob", "bob@example.org", "other pw", "South"));
        ServerOptions options;
        options.pageSize = 3;
        m_server = std::make_unique<PortalServer>(*m_db, options);
        ASSERT_TRUE(m_server->Start());
    }
    Config signIn(const char* email = "ann@example.org", const char* password = "secret pw") {
        auto reply = Login(NewConfig(m_server->url()), email, password);
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
        Config c = NewConfig(m_server->url());
        if (reply) {
            c.Token = reply->Token;
            c.DeviceID = reply->DeviceID;
            c.UserID = reply->User.ID;
        }
        return c;
    }
    HttpResponse raw(const std::string& method, const std::string& path, std::vector<std::string> headers = {},
                     std::optional<std::string> body = std::nullopt) {
        HttpRequest request;
        request.method = method;
        request.url = m_server->url() + path;
        request.headers = std::move(headers);
        request.body = std::move(body);
        auto response = Perform(request, {});
        EXPECT_TRUE(response) << (response ? "" : response.error().message);
        return response ? *response : HttpResponse{};
    }

    test::TempDir m_dir;
    std::unique_ptr<PortalDb> m_db;
    std::unique_ptr<PortalServer> m_server;
};

TEST_F(LocalPortal, SignInChecksBothWithoutSayingWhichWasWrong) {
    for (auto [email, password] :
         {std::pair{"ann@example.org", "wrong"}, std::pair{"nobody@example.org", "secret pw"}}) {
        auto reply = Login(NewConfig(m_server->url()), email, password);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, "Invalid email or password");
        EXPECT_TRUE(reply.error().refused());
    }
    const Config c = signIn();
    EXPECT_EQ(c.Token.size(), 64u);
    EXPECT_TRUE(ValidateSession(c));
    ASSERT_EQ(m_db->RevokeSessions("ann@example.org").value_or(0), 1);
    auto revoked = ValidateSession(c);
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().refused());
}

TEST_F(LocalPortal, FeedPagesTheSitesAlertsAfterIdAndSince) {
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_db->AddAlert("N" + std::to_string(i), "m", "Info", "North", "2024-03-05 10:00:00"));
    ASSERT_TRUE(m_db->AddAlert("S", "m", "Info", "South", "2024-03-05 10:00:00"));
    ASSERT_TRUE(m_db->AddAlert("old", "m", "Info", "North", "2024-03-04 23:59:59"));
    const Config c = signIn();
    const SysTime since = SysTime{std::chrono::sys_days{std::chrono::March / 5 / 2024}};
    auto first = GetAlerts(c, 0, since);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3u);  // the page size
    std::int64_t last = 0;
    for (const auto& a : *first) last = std::max(last, a.ID);
    auto rest = GetAlerts(c, last, since);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->size(), 2u);
    for (const auto& a : *rest) {
        EXPECT_EQ(a.SiteName, "North");
        EXPECT_NE(a.Title, "old");
    }
    Config otherDevice = c;
    otherDevice.DeviceID += 1000;
    auto refused = GetAlerts(otherDevice, 0, since);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("403"), std::string::npos) << refused.error().message;
}

TEST_F(LocalPortal, LockdownRecordsOneCriticalAlertForTheUsersSite) {
    const Config c = signIn("bob@example.org", "other pw");
    ASSERT_TRUE(CreateLockdownAlert(c, "Student", 0));
    auto all = m_db->AllAlerts();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].title, "Lockdown: Student");
    EXPECT_EQ((*all)[0].severity, "CRITICAL");
    EXPECT_EQ((*all)[0].site, "South");
}

struct BadCase {
    const char* name;
    const char* method;
    std::string path;
    bool auth;
    std::optional<std::string> body;
    long status;
};

class BadInput : public LocalPortal, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, AnsweredWithAJsonError) {
    const BadCase& b = GetParam();
    std::vector<std::string> headers = {"Content-Type: application/json"};
    if (b.auth) {
        const Config c = signIn();
        headers.push_back("Authorization: Bearer " + c.Token);
        headers.push_back("X-Device-ID: " + std::to_string(c.DeviceID));
    }
    const HttpResponse response = raw(b.method, b.path, headers, b.body);
    EXPECT_EQ(response.status, b.status) << response.body;
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << response.body;
    EXPECT_EQ(json.value("success", true), false);
    EXPECT_FALSE(json.value("message", "").empty());
    EXPECT_TRUE(ValidateSession(signIn()));  // still serving
}

INSTANTIATE_TEST_SUITE_P(
    Portal, BadInput,
    ::testing::Values(
        BadCase{"malformedJson", "POST", "/portal/api/login.php", false, "{\"email\":", 400},
        BadCase{"notAnObject", "POST", "/portal/api/login.php", false, "[1,2]", 400},
        BadCase{"missingPassword", "POST", "/portal/api/login.php", false, R"({"email":"a","device_name":"x"})", 400},
        BadCase{"wrongType", "POST", "/portal/api/login.php", false, R"({"email":1,"password":"x","device_name":"x"})",
                400},
        BadCase{"hugeBody", "POST", "/portal/api/login.php", false, std::string(200000, 'x'), 413},
        BadCase{"badSince", "GET", "/portal/api/alerts.php?after_id=0&since=yesterday", true, std::nullopt, 400},
        BadCase{"badAfterId", "GET", "/portal/api/alerts.php?after_id=-1&since=2024-03-05T00%3A00%3A00Z", true,
                std::nullopt, 400},
        BadCase{"noToken", "GET", "/portal/api/heartbeat.php", false, std::nullopt, 401},
        BadCase{"badReason", "POST", "/portal/api/create_alert.php", true, R"({"reason":"Fire"})", 422},
        BadCase{"badGroup", "POST", "/portal/api/create_alert.php", true,
                R"({"reason":"Student","device_group_id":"7"})", 400},
        BadCase{"unknownPath", "GET", "/portal/api/nothing.php", false, std::nullopt, 404}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalPortal, FaultModeMisbehavesInEachWayAndIsSeeded) {
    m_server->Stop();
    ServerOptions options;
    options.faults = {1.0, 3, 5};
    PortalServer faulty(*m_db, options);
    ASSERT_TRUE(faulty.Start());
    Config c = NewConfig(faulty.url());
    int failures = 0;
    for (int i = 0; i < 40; ++i) failures += GetAlerts(c, 0, SysTime{}).has_value() ? 0 : 1;
    EXPECT_EQ(failures, 40);  // late replies still refuse an unknown token
    const auto& f = faulty.faults();
    EXPECT_GT(f.late.load(), 0);
    EXPECT_GT(f.serverError.load(), 0);
    EXPECT_GT(f.notJson.load(), 0);
    EXPECT_GT(f.cutShort.load(), 0);
}

}  // namespace
}  // namespace orvane::portal
