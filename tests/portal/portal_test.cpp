// The local portal honours the client's contract, answers bad input with a JSON error, and holds
// its ground against guessing, slow clients, foreign web pages and hostile text.
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api.h"
#include "create_alert.h"
#include "http.h"
#include "portal_server.h"
#include "test_support.h"

namespace orvane::portal {
namespace {

using namespace std::chrono_literals;

// A TCP connection to 127.0.0.1, for requests the HTTP client would not send.
class RawConnection {
public:
    explicit RawConnection(int port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // All the server sends until it closes the connection; nothing when it is still open after `limit`.
    std::optional<std::string> readToClose(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        std::string all;
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) return all;  // closed, or reset
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

private:
    int m_fd;
    bool m_connected = false;
};

struct RawReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json body;
    int replies = 0;  // responses in the whole stream
};

RawReply parseReply(const std::string& text) {
    RawReply reply;
    for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) {
        ++reply.replies;
    }
    const auto headEnd = text.find("\r\n\r\n");
    if (!text.starts_with("HTTP/1.1 ") || headEnd == std::string::npos) return reply;
    reply.status = std::stoi(text.substr(9, 3));
    std::istringstream head(text.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    while (std::getline(head, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        reply.headers[name] = value;
    }
    const std::string body = text.substr(headEnd + 4);
    reply.body = nlohmann::json::parse(body.substr(0, body.find("HTTP/1.1 ")), nullptr, false);
    return reply;
}

// One request on its own connection, the header lines exactly as given.
std::string requestText(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                        const std::optional<std::string>& body = std::nullopt) {
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& header : headers) text += header + "\r\n";
    if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    text += "Connection: close\r\n\r\n";
    if (body) text += *body;
    return text;
}

std::string loginBody(const std::string& email, const std::string& password, const std::string& device = "Pellicor") {
    return nlohmann::json{{"email", email}, {"password", password}, {"device_name", device}}.dump();
}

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
        adjust(options);
        m_server = std::make_unique<PortalServer>(*m_db, options);
        ASSERT_TRUE(m_server->Start());
    }
    virtual void adjust(ServerOptions&) {}
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(m_server->port()); }
    RawReply rawExchange(const std::string& request) {
        RawConnection connection(m_server->port());
        EXPECT_TRUE(connection.connected());
        EXPECT_TRUE(connection.send(request));
        const auto text = connection.readToClose(10s);
        EXPECT_TRUE(text) << "the server kept the connection open";
        return parseReply(text.value_or(""));
    }
    RawReply rawLogin(const std::string& email, const std::string& password, const std::string& device = "Pellicor") {
        return rawExchange(requestText("POST", "/portal/api/login.php", {host(), "Content-Type: application/json"},
                                       loginBody(email, password, device)));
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
        const long verified = m_db->PasswordVerifications();
        auto reply = Login(NewConfig(m_server->url()), email, password);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, "Invalid email or password");
        EXPECT_TRUE(reply.error().refused);
        // An unknown email costs a password hash check too, so the time taken does not tell.
        EXPECT_EQ(m_db->PasswordVerifications(), verified + 1) << email;
    }
    const Config c = signIn();
    EXPECT_EQ(c.Token.size(), 64u);
    EXPECT_TRUE(ValidateSession(c));
    ASSERT_EQ(m_db->RevokeSessions("ann@example.org").value_or(0), 1);
    auto revoked = ValidateSession(c);
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().refused);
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

// ---------------------------------------------------------------- failed sign-ins

enum class Outcome { SignedIn, Refused, TooMany };

struct SignInStep {
    const char* email;
    const char* password;
    Outcome outcome;
};

struct LimitCase {
    const char* name;
    std::vector<SignInStep> steps;
};

// Three failures per email and five per client address within ten minutes.
class SignInLimit : public LocalPortal, public ::testing::WithParamInterface<LimitCase> {
protected:
    void adjust(ServerOptions& options) override { options.signIn = {3, 5, std::chrono::minutes(10)}; }
};

TEST_P(SignInLimit, RefusesWith429AndRetryAfterOnceUsedUp) {
    int step = 0;
    for (const auto& [email, password, outcome] : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++step) + ": " + email);
        const RawReply reply = rawLogin(email, password);
        ASSERT_TRUE(reply.body.is_object());
        switch (outcome) {
            case Outcome::SignedIn:
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body.value("success", false), true);
                break;
            case Outcome::Refused:
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body.value("message", ""), "Invalid email or password");
                break;
            case Outcome::TooMany: {
                EXPECT_EQ(reply.status, 429);
                EXPECT_EQ(reply.body.value("success", true), false);
                EXPECT_FALSE(reply.body.value("message", "").empty());
                ASSERT_TRUE(reply.headers.contains("retry-after"));
                const int seconds = std::stoi(reply.headers.at("retry-after"));
                EXPECT_GE(seconds, 1);
                EXPECT_LE(seconds, 600);
                break;
            }
        }
    }
}

constexpr const char* kAnn = "ann@example.org";
constexpr const char* kBob = "bob@example.org";

INSTANTIATE_TEST_SUITE_P(
    Portal, SignInLimit,
    ::testing::Values(
        // A success clears the email's failures: two more do not reach the limit.
        LimitCase{"underTheLimit",
                  {{kAnn, "bad", Outcome::Refused},
                   {kAnn, "bad", Outcome::Refused},
                   {kAnn, "secret pw", Outcome::SignedIn},
                   {kAnn, "bad", Outcome::Refused},
                   {kAnn, "bad", Outcome::Refused},
                   {kAnn, "secret pw", Outcome::SignedIn}}},
        // At the limit even the right password waits; the email is matched in any case; others go on.
        LimitCase{"atTheLimit",
                  {{kAnn, "bad", Outcome::Refused},
                   {kAnn, "bad", Outcome::Refused},
                   {kAnn, "bad", Outcome::Refused},
                   {kAnn, "secret pw", Outcome::TooMany},
                   {"ANN@Example.org", "secret pw", Outcome::TooMany},
                   {kBob, "other pw", Outcome::SignedIn}}},
        LimitCase{"unknownEmail",
                  {{"nobody@example.org", "x", Outcome::Refused},
                   {"nobody@example.org", "x", Outcome::Refused},
                   {"nobody@example.org", "x", Outcome::Refused},
                   {"nobody@example.org", "x", Outcome::TooMany}}},
        // One failure each for five emails uses up the address.
        LimitCase{"perAddressAcrossEmails",
                  {{"a1@example.org", "x", Outcome::Refused},
                   {"a2@example.org", "x", Outcome::Refused},
                   {"a3@example.org", "x", Outcome::Refused},
                   {"a4@example.org", "x", Outcome::Refused},
                   {kAnn, "bad", Outcome::Refused},
                   {kBob, "other pw", Outcome::TooMany},
                   {"a6@example.org", "x", Outcome::TooMany}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignInLimit, AttemptsAtTheSameTimeCannotPassTheLimitTogether) {
    std::vector<std::thread> clients;
    std::vector<int> statuses(6);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        clients.emplace_back([&, i] { statuses[i] = rawLogin(kAnn, "bad").status; });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(std::ranges::count(statuses, 200), 3);
    EXPECT_EQ(std::ranges::count(statuses, 429), 3);
}

TEST(AttemptLimiter, AnAttemptLeavesTheWindowAfterItsTime) {
    using Clock = AttemptLimiter::Clock;
    AttemptLimiter limiter(2, 60s);
    const Clock::time_point t0{};
    EXPECT_EQ(limiter.Attempt("k", t0), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 10s), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 20s), Clock::duration(40s));  // until the first one leaves
    EXPECT_EQ(limiter.Attempt("other", t0 + 20s), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 60s), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 61s), Clock::duration(9s));
    limiter.Release("k");
    EXPECT_EQ(limiter.Attempt("k", t0 + 61s), Clock::duration::zero());
    limiter.Reset("k");
    EXPECT_EQ(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
    EXPECT_GT(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
}

// ---------------------------------------------------------------- slow clients

class SlowClients : public LocalPortal {
protected:
    // Two workers, both of which the slow clients below take.
    void adjust(ServerOptions& options) override {
        options.connections.readTimeout = 300ms;
        options.connections.requestTimeout = 1s;
        options.connections.workers = 2;
    }
};

TEST_F(SlowClients, LoseTheirConnectionWhileOthersAreServed) {
    const Config c = signIn();
    // Half a request line, then nothing.
    RawConnection stalled(m_server->port());
    ASSERT_TRUE(stalled.send("GET /portal/api/heart"));
    // A request line that never ends, one byte at a time, each well within the read time-out.
    std::atomic<bool> dripCut{false};
    std::thread dripper([&] {
        RawConnection dripping(m_server->port());
        if (!dripping.send("GET /portal/api/alerts.php?after_id=")) return;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            if (!dripping.send("1") || dripping.readToClose(50ms)) {
                dripCut = true;
                return;
            }
        }
    });

    EXPECT_TRUE(ValidateSession(c));  // served, by a worker the server took back
    EXPECT_TRUE(stalled.readToClose(10s)) << "a client that stalled kept its connection";
    dripper.join();
    EXPECT_TRUE(dripCut) << "a client that sent its request byte by byte kept its connection";
    EXPECT_TRUE(ValidateSession(c));
}

// ---------------------------------------------------------------- numbers in requests

enum class NumberAt { AfterId, DeviceId, GroupId };

struct NumberCase {
    const char* name;
    NumberAt at;
    std::string value;  // "{device}": the session's device ID
    int status;
};

class NumberInput : public LocalPortal, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberInput, OutOfRangeOrGarbageIsRefused) {
    const NumberCase& n = GetParam();
    const Config c = signIn();
    std::string device = std::to_string(c.DeviceID);
    std::string value = n.value;
    if (const auto at = value.find("{device}"); at != std::string::npos) value.replace(at, 8, device);
    std::vector<std::string> headers = {host(), "Authorization: Bearer " + c.Token};
    RawReply reply;
    switch (n.at) {
        case NumberAt::AfterId:
            headers.push_back("X-Device-ID: " + device);
            reply = rawExchange(requestText("GET", "/portal/api/alerts.php?after_id=" + value, headers));
            break;
        case NumberAt::DeviceId:
            headers.push_back("X-Device-ID: " + value);
            reply = rawExchange(requestText("GET", "/portal/api/alerts.php?after_id=0", headers));
            break;
        case NumberAt::GroupId:
            headers.push_back("X-Device-ID: " + device);
            headers.push_back("Content-Type: application/json");
            reply = rawExchange(requestText("POST", "/portal/api/create_alert.php", headers,
                                            R"({"reason":"Intruder","device_group_id":)" + value + "}"));
            break;
    }
    EXPECT_EQ(reply.status, n.status) << reply.body.dump();
    if (n.status != 200) {
        ASSERT_TRUE(reply.body.is_object()) << reply.body.dump();
        EXPECT_EQ(reply.body.value("success", true), false);
        EXPECT_FALSE(reply.body.value("message", "").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Portal, NumberInput,
    ::testing::Values(NumberCase{"afterIdLargest", NumberAt::AfterId, "9223372036854775807", 200},
                      NumberCase{"afterIdLeadingZeros", NumberAt::AfterId, "007", 200},
                      NumberCase{"afterIdOverflow", NumberAt::AfterId, "9223372036854775808", 400},
                      NumberCase{"afterIdHuge", NumberAt::AfterId, std::string(400, '9'), 400},
                      NumberCase{"afterIdDash", NumberAt::AfterId, "-", 400},
                      NumberCase{"afterIdNegative", NumberAt::AfterId, "-1", 400},
                      NumberCase{"afterIdTrailingGarbage", NumberAt::AfterId, "12abc", 400},
                      NumberCase{"afterIdEmpty", NumberAt::AfterId, "", 400},
                      NumberCase{"afterIdPlus", NumberAt::AfterId, "%2B5", 400},
                      NumberCase{"afterIdBlank", NumberAt::AfterId, "%205", 400},
                      NumberCase{"deviceIdLeadingZeros", NumberAt::DeviceId, "000{device}", 200},
                      NumberCase{"deviceIdOverflow", NumberAt::DeviceId, "9223372036854775808", 400},
                      NumberCase{"deviceIdTrailingGarbage", NumberAt::DeviceId, "{device}abc", 400},
                      NumberCase{"deviceIdHex", NumberAt::DeviceId, "0x1", 400},
                      NumberCase{"deviceIdOther", NumberAt::DeviceId, "1{device}", 403},
                      NumberCase{"groupLargest", NumberAt::GroupId, "9223372036854775807", 200},
                      NumberCase{"groupOverflow", NumberAt::GroupId, "9223372036854775808", 400},
                      NumberCase{"groupBeyondUnsigned", NumberAt::GroupId, "18446744073709551616", 400},
                      NumberCase{"groupFraction", NumberAt::GroupId, "2.0", 400},
                      NumberCase{"groupExponent", NumberAt::GroupId, "1e3", 400},
                      NumberCase{"groupZero", NumberAt::GroupId, "0", 400},
                      NumberCase{"groupNegative", NumberAt::GroupId, "-4", 400}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Host and Content-Type

struct GateCase {
    const char* name;
    const char* method;
    std::vector<std::string> headers;  // "{port}": the server's port, "{other}": another one
    int status;                        // 200: served (a sign-in of Ann, or a heartbeat)
};

class RequestGate : public LocalPortal, public ::testing::WithParamInterface<GateCase> {
protected:
    void adjust(ServerOptions& options) override { options.hostNames = {"portal.example"}; }
};

TEST_P(RequestGate, OnlyJsonForThisServersNamesIsServed) {
    const GateCase& g = GetParam();
    std::vector<std::string> headers;
    for (std::string header : g.headers) {
        for (const auto& [mark, port] : {std::pair{std::string("{port}"), m_server->port()},
                                         std::pair{std::string("{other}"), m_server->port() + 1}}) {
            if (const auto at = header.find(mark); at != std::string::npos) {
                header.replace(at, mark.size(), std::to_string(port));
            }
        }
        headers.push_back(header);
    }
    const bool post = std::string_view(g.method) == "POST";
    const RawReply reply =
        rawExchange(requestText(g.method, post ? "/portal/api/login.php" : "/portal/api/heartbeat.php", headers,
                                post ? std::optional(loginBody(kAnn, "secret pw")) : std::nullopt));
    ASSERT_TRUE(reply.body.is_object()) << reply.status;
    if (g.status == 200 && post) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.value("success", false), true) << reply.body.dump();
    } else if (g.status == 200) {
        EXPECT_EQ(reply.status, 401) << reply.body.dump();  // reached the session check
    } else {
        EXPECT_EQ(reply.status, g.status) << reply.body.dump();
        EXPECT_EQ(reply.body.value("success", true), false);
        EXPECT_FALSE(reply.body.value("message", "").empty());
    }
}

const std::string kJson = "Content-Type: application/json";

INSTANTIATE_TEST_SUITE_P(
    Portal, RequestGate,
    ::testing::Values(
        GateCase{"boundAddress", "POST", {"Host: 127.0.0.1:{port}", kJson}, 200},
        GateCase{"localhost", "POST", {"Host: localhost:{port}", kJson}, 200},
        GateCase{"ipv6Loopback", "POST", {"Host: [::1]:{port}", kJson}, 200},
        GateCase{"upperCase", "POST", {"Host: LOCALHOST:{port}", kJson}, 200},
        GateCase{"configuredName", "POST", {"Host: portal.example:{port}", kJson}, 200},
        GateCase{"charset", "POST", {"Host: 127.0.0.1:{port}", "Content-Type: application/json; charset=utf-8"}, 200},
        GateCase{"typeInAnyCase",
                 "POST",
                 {"Host: 127.0.0.1:{port}", "Content-Type: Application/JSON;charset=\"UTF-8\""},
                 200},
        GateCase{"getWithoutBody", "GET", {"Host: 127.0.0.1:{port}"}, 200},
        GateCase{"reboundName", "POST", {"Host: attacker.example:{port}", kJson}, 421},
        GateCase{"reboundNameOnGet", "GET", {"Host: attacker.example:{port}"}, 421},
        GateCase{"withoutPort", "POST", {"Host: 127.0.0.1", kJson}, 421},
        GateCase{"otherPort", "POST", {"Host: 127.0.0.1:{other}", kJson}, 421},
        GateCase{"nameAsSuffix", "POST", {"Host: localhost.attacker.example:{port}", kJson}, 421},
        GateCase{"noHost", "POST", {kJson}, 400},
        GateCase{"twoHosts", "POST", {"Host: 127.0.0.1:{port}", "Host: attacker.example:{port}", kJson}, 400},
        GateCase{"noType", "POST", {"Host: 127.0.0.1:{port}"}, 415},
        GateCase{"textPlain", "POST", {"Host: 127.0.0.1:{port}", "Content-Type: text/plain"}, 415},
        GateCase{"form", "POST", {"Host: 127.0.0.1:{port}", "Content-Type: application/x-www-form-urlencoded"}, 415},
        GateCase{"lookalikeType", "POST", {"Host: 127.0.0.1:{port}", "Content-Type: application/jsonp"}, 415},
        GateCase{"otherCharset",
                 "POST",
                 {"Host: 127.0.0.1:{port}", "Content-Type: application/json; charset=iso-8859-1"},
                 415}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalPortal, ARefusedBodyIsNotReadAsTheNextRequest) {
    // The body of a refused request holds a request of its own; it must not be answered.
    const std::string inner = "GET /portal/api/nothing.php HTTP/1.1\r\n" + host() + "\r\n\r\n";
    const std::string outer = "POST /portal/api/login.php HTTP/1.1\r\n" + host() +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(inner.size()) +
                              "\r\n\r\n" + inner;
    const RawReply reply = rawExchange(outer);
    EXPECT_EQ(reply.status, 415);
    EXPECT_EQ(reply.replies, 1);
}

// ---------------------------------------------------------------- text from requests

struct TextCase {
    const char* name;
    std::string email;
    std::string password;
    std::string device;
    int status;
    const char* message;  // part of the refusal
};

class TextInput : public LocalPortal, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextInput, LongOrControlTextIsRefused) {
    const TextCase& t = GetParam();
    const RawReply reply = rawLogin(t.email, t.password, t.device);
    ASSERT_EQ(reply.status, t.status) << reply.body.dump();
    if (t.status == 200) {
        EXPECT_EQ(reply.body.value("success", false), true) << reply.body.dump();
        Config c = NewConfig(m_server->url());
        c.Token = reply.body.value("token", "");
        c.DeviceID = reply.body.value("device_id", std::int64_t{0});
        ASSERT_TRUE(CreateLockdownAlert(c, "Intruder", 0));
        auto all = m_db->AllAlerts();
        ASSERT_TRUE(all && all->size() == 1);
        EXPECT_EQ(all->back().message, "Lockdown activated by Ann from " + t.device + ".");
    } else {
        EXPECT_EQ(reply.body.value("success", true), false);
        EXPECT_NE(reply.body.value("message", "").find(t.message), std::string::npos) << reply.body.dump();
    }
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Portal, TextInput,
    ::testing::Values(
        TextCase{"nameOf200Characters", kAnn, "secret pw", repeated("\xC3\xA9", 200), 200, ""},
        // Kept as given: markup and quotes are text, not turned into anything else.
        TextCase{"markupStaysText", kAnn, "secret pw", "<b>Ann's</b> \"PC\" & <script>x()</script>", 200, ""},
        TextCase{"nameTooLong", kAnn, "secret pw", repeated("a", 201), 422, "device_name is longer than 200"},
        TextCase{"nameWithTab", kAnn, "secret pw", "Ann\tPC", 422, "control characters"},
        TextCase{"nameWithEscape", kAnn, "secret pw", "Ann\x1b[2J", 422, "control characters"},
        TextCase{"nameWithC1Control", kAnn, "secret pw", "Ann\xC2\x9B", 422, "control characters"},
        TextCase{"emailTooLong", repeated("a", 250) + "@x.org", "secret pw", "Pellicor", 422, "email is longer"},
        TextCase{"passwordTooLong", kAnn, repeated("p", 1025), "Pellicor", 422, "password is longer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::portal
