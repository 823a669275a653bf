// The local portal honours the client's contract, answers bad input with a JSON error, and holds
// its ground against guessing, slow clients, foreign web pages and hostile text.
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>
#include <httplib.h>

#include "net/http.h"
#include "portal/api.h"
#include "portal/create_alert.h"
#include "portal_server.h"
#include "test_support.h"

namespace orvane::portal {
namespace {

using namespace std::chrono_literals;

// Makes a socket's connections come from a loopback address: Linux routes all of 127.0.0.0/8 to
// lo, so clients bound to 127.0.0.2 and 127.0.0.3 are two client addresses to the server.
bool bindTo(int fd, const char* from) {
    // The port stays zero, so the kernel picks a free one; only the source address is fixed. This
    // has to happen before connect, which would otherwise choose the address itself.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    return ::inet_pton(AF_INET, from, &source.sin_addr) == 1 &&
           ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
}

// A TCP connection to 127.0.0.1, for requests the HTTP client would not send; with `from`, from
// that loopback address.
class RawConnection {
public:
    // If the source address cannot be bound, the constructor stops before connecting and
    // connected() stays false, so callers check that first.
    explicit RawConnection(int port, const char* from = nullptr) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (from != nullptr && !bindTo(m_fd, from)) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The destructor closes the descriptor, so a copy would close it a second time, perhaps after
    // the number has been given to another socket.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    // False means that the connection can no longer be written to. True says only that the kernel
    // took the bytes, not that the server read them.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
            // would end the whole test program. One call may take only part of the bytes, hence
            // the loop.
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
        // The deadline is looked at between polls, so a limit of 20 ms on a silent connection
        // really waits one poll of 50 ms. With a limit of zero the loop may never run, and the
        // connection counts as open without being looked at.
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{m_fd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // A connection closed without a word gives an empty string, which is still a value:
            // callers tell closed from open by whether there is a value, not by its length.
            if (n <= 0) return all;  // closed, or reset
            all.append(buffer, static_cast<std::size_t>(n));
        }
        // What arrived before the limit is dropped, so a reply on a connection that stays open is
        // not seen.
        return std::nullopt;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// What the tests look at in an HTTP reply. A status of 0 means that no complete reply head was
// found.
struct RawReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    nlohmann::json body;
    // More than one shows that the server took leftover bytes for a further request.
    int replies = 0;  // responses in the whole stream
};

// Reads the first reply of a stream into its parts and counts how many replies the stream holds.
// It undoes no chunked encoding and does not check the stated length.
RawReply parseReply(const std::string& text) {
    RawReply reply;
    // Counts each place where the status line's start occurs, without regard to where a body ends;
    // this works as long as no body contains that text.
    for (auto at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) {
        ++reply.replies;
    }
    const auto headEnd = text.find("\r\n\r\n");
    // With no full head the rest stays at its defaults, so a caller that compares the status sees
    // 0 and fails there.
    if (!text.starts_with("HTTP/1.1 ") || headEnd == std::string::npos) return reply;
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 429 Too Many" gives "429" from offset 9.
    reply.status = std::stoi(text.substr(9, 3));
    std::istringstream head(text.substr(0, headEnd));
    std::string line;
    // Takes the status line off, so that the loop sees header lines only. Lines are split at the
    // line feed and keep their carriage return, which is trimmed from the value below.
    std::getline(head, line);
    while (std::getline(head, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Header names may come in any case, and the tests look up "retry-after". The cast to
        // unsigned char matters because tolower is undefined for negative values.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        // A header sent twice keeps its last value.
        reply.headers[name] = value;
    }
    const std::string body = text.substr(headEnd + 4);
    // Stops at the next status line, if there is one, so that a second reply does not spoil the
    // first body. The final false makes bad JSON a discarded value instead of an exception, and
    // is_object() is then false.
    reply.body = nlohmann::json::parse(body.substr(0, body.find("HTTP/1.1 ")), nullptr, false);
    return reply;
}

// One request on its own connection, the header lines exactly as given.
std::string requestText(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                        const std::optional<std::string>& body = std::nullopt) {
    // Adds no Host header of its own, because some tests leave it out or send two.
    std::string text = method + " " + path + " HTTP/1.1\r\n";
    for (const auto& header : headers) text += header + "\r\n";
    if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    // Asks the server to close after replying, which is how readToClose knows that the reply is
    // complete.
    text += "Connection: close\r\n\r\n";
    if (body) text += *body;
    return text;
}

// The JSON writer escapes quotes and control characters, so a name with a tab or markup reaches
// the server's own checks as valid JSON. It throws on invalid UTF-8, so the arguments must be well
// formed.
std::string loginBody(const std::string& email, const std::string& password, const std::string& device = "Pellicor") {
    return nlohmann::json{{"email", email}, {"password", password}, {"device_name", device}}.dump();
}

// A running portal on a database of its own, with Ann at North and Bob at South. Tests reach it
// through the real client code, or through raw connections when they need exact bytes or headers.
class LocalPortal : public ::testing::Test {
protected:
    // Runs after construction, so the call to adjust reaches the subclass; from a base constructor
    // it would not.
    void SetUp() override {
        auto db = PortalDb::Open((m_dir.path() / "p.db").string());
        ASSERT_TRUE(db);
        m_db = std::move(*db);
        ASSERT_TRUE(m_db->AddUser("Ann", "ann@example.org", "secret pw", "North"));
        ASSERT_TRUE(m_db->AddUser("Bob", "bob@example.org", "other pw", "South"));
        ServerOptions options;
        options.pageSize = 3;
        // Called after the page size is set and before the server is built, so a subclass can
        // change any option and its choice wins.
        adjust(options);
        m_server = std::make_unique<PortalServer>(*m_db, options);
        ASSERT_TRUE(m_server->Start());
    }
    virtual void adjust(ServerOptions&) {}
    // The port is asked of the running server each time; a Host header without the right port is
    // refused, as the RequestGate cases show.
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(m_server->port()); }
    // Sends one request and waits for the server to close. A request without "Connection: close"
    // passes only if the server decides to close by itself; otherwise the 10 s run out and the
    // check fails.
    RawReply rawExchange(const std::string& request) {
        RawConnection connection(m_server->port());
        EXPECT_TRUE(connection.connected());
        EXPECT_TRUE(connection.send(request));
        const auto text = connection.readToClose(10s);
        EXPECT_TRUE(text) << "the server kept the connection open";
        // Without text the reply has status 0, so the caller's own status check fails as well.
        return parseReply(text.value_or(""));
    }
    RawReply rawLogin(const std::string& email, const std::string& password, const std::string& device = "Pellicor") {
        return rawExchange(requestText("POST", "/portal/api/login.php", {host(), "Content-Type: application/json"},
                                       loginBody(email, password, device)));
    }
    // Each call makes a new sign-in and returns what later calls need: token, device ID and user
    // ID. After a failed sign-in the configuration has no token, and the calls made with it are
    // refused.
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
    // Goes through the client's own HTTP code, unlike rawExchange, so the request is as well
    // formed as the client makes it. A failed transfer is reported here and gives an empty
    // response.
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
    // Built on *m_db, so it stays below it: members go in reverse order, which ends the server
    // before its database, and the database before its directory.
    std::unique_ptr<PortalServer> m_server;
};

TEST_F(LocalPortal, SignInChecksBothWithoutSayingWhichWasWrong) {
    for (auto [email, password] :
         {std::pair{"ann@example.org", "wrong"}, std::pair{"nobody@example.org", "secret pw"}}) {
        // Read again for each attempt, so that exactly one more verification is expected for a
        // known and for an unknown email alike.
        const long verified = m_db->PasswordVerifications();
        auto reply = Login(NewConfig(m_server->url()), email, password);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().message, "Invalid email or password");
        EXPECT_TRUE(reply.error().refused());
        // An unknown email costs a password hash check too, so the time taken does not tell.
        EXPECT_EQ(m_db->PasswordVerifications(), verified + 1) << email;
    }
    const Config c = signIn();
    EXPECT_EQ(c.Token.size(), 64u);
    EXPECT_TRUE(ValidateSession(c));
    // One session is revoked, not three: the two failed attempts above opened none. The same token
    // that was valid a moment ago must then be refused.
    ASSERT_EQ(m_db->RevokeSessions("ann@example.org").value_or(0), 1);
    auto revoked = ValidateSession(c);
    ASSERT_FALSE(revoked);
    EXPECT_TRUE(revoked.error().refused());
}

TEST_F(LocalPortal, FeedPagesTheSitesAlertsAfterIdAndSince) {
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(m_db->AddAlert("N" + std::to_string(i), "m", "Info", "North", "2024-03-05 10:00:00"));
    // Two decoys: an alert of another site, and one of North dated a second before the day asked
    // for. That leaves five alerts that belong in the feed.
    ASSERT_TRUE(m_db->AddAlert("S", "m", "Info", "South", "2024-03-05 10:00:00"));
    ASSERT_TRUE(m_db->AddAlert("old", "m", "Info", "North", "2024-03-04 23:59:59"));
    const Config c = signIn();
    const SysTime since = SysTime{std::chrono::sys_days{std::chrono::March / 5 / 2024}};
    std::string date;
    // An HTTP date has whole seconds. Without rounding down, a reply sent at 10:00:00.7 and dated
    // 10:00:00 would seem older than a request made at 10:00:00.5.
    const auto asked = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    auto first = GetAlerts(c, 0, since, {}, &date);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3u);  // the page size
    // Every reply is dated, as a real server's: the client reads the portal's clock from it.
    auto dated = ParseHttpDate(date);
    ASSERT_TRUE(dated) << date;
    EXPECT_GE(*dated, asked);
    EXPECT_LE(*dated, asked + std::chrono::seconds(5));
    // The highest ID seen becomes the next request's starting point; taking the maximum makes no
    // assumption about the order within a page.
    std::int64_t last = 0;
    for (const auto& a : *first) last = std::max(last, a.ID);
    auto rest = GetAlerts(c, last, since);
    ASSERT_TRUE(rest);
    // Five alerts match and three came on the first page, so two are left.
    ASSERT_EQ(rest->size(), 2u);
    for (const auto& a : *rest) {
        EXPECT_EQ(a.SiteName, "North");
        EXPECT_NE(a.Title, "old");
    }
    // The token is still good but belongs to another device ID; the pair has to match, and a
    // mismatch is a 403, not an empty list.
    Config otherDevice = c;
    otherDevice.DeviceID += 1000;
    auto refused = GetAlerts(otherDevice, 0, since);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("403"), std::string::npos) << refused.error().message;
}

// The site is not part of the call: it comes from the signed-in user, so Bob's lockdown must be
// filed under South.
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

// One bad request and the status it must get.
struct BadCase {
    const char* name;
    const char* method;
    std::string path;
    // Sign in first and send the token and device ID; without them such a request would end at the
    // session check, before the field under test is read.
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
    // Every case says that its body is JSON, so that the refusal comes from the content and not
    // from the type.
    const HttpResponse response = raw(b.method, b.path, headers, b.body);
    EXPECT_EQ(response.status, b.status) << response.body;
    const auto json = nlohmann::json::parse(response.body, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << response.body;
    // The default is the wrong answer on purpose: a reply that lacks the field counts as true and
    // fails.
    EXPECT_EQ(json.value("success", true), false);
    EXPECT_FALSE(json.value("message", "").empty());
    // A new sign-in and a session check show that the bad request did not bring the server down.
    EXPECT_TRUE(ValidateSession(signIn()));  // still serving
}

// The refusals differ by kind: 400 for JSON or a parameter that cannot be read, 413 for a body of
// 200000 bytes, 401 without a token, 404 for an unknown path. A reason that is valid text but not
// accepted gets 422, while a group ID sent as the string "7" has the wrong type and gets 400.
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
    // The fixture's own server is stopped first, so that only the faulty one works on the
    // database.
    m_server->Stop();
    ServerOptions options;
    options.faults = {1.0, 3, 5};
    PortalServer faulty(*m_db, options);
    ASSERT_TRUE(faulty.Start());
    // There is deliberately no sign-in. Even a reply that is merely late and otherwise regular is
    // then a refusal, which is why all 40 requests must fail.
    Config c = NewConfig(faulty.url());
    int failures = 0;
    for (int i = 0; i < 40; ++i) failures += GetAlerts(c, 0, SysTime{}).has_value() ? 0 : 1;
    EXPECT_EQ(failures, 40);  // late replies still refuse an unknown token
    const auto& f = faulty.faults();
    // Each kind of fault must have turned up at least once among the 40 requests.
    EXPECT_GT(f.late.load(), 0);
    EXPECT_GT(f.serverError.load(), 0);
    EXPECT_GT(f.notJson.load(), 0);
    EXPECT_GT(f.cutShort.load(), 0);
}

// ---------------------------------------------------------------- failed sign-ins

enum class Outcome { SignedIn, Refused, TooMany };

// One sign-in attempt and what must come of it.
struct SignInStep {
    const char* email;
    const char* password;
    Outcome outcome;
};

// The steps share one portal and run in order, so each outcome depends on the failures counted
// before it.
struct LimitCase {
    const char* name;
    std::vector<SignInStep> steps;
};

// Three failures per email and five per client address within ten minutes.
class SignInLimit : public LocalPortal, public ::testing::WithParamInterface<LimitCase> {
protected:
    // The order is failures per email, failures per client address, then the window for both.
    void adjust(ServerOptions& options) override { options.signIn = {3, 5, std::chrono::minutes(10)}; }
};

TEST_P(SignInLimit, RefusesWith429AndRetryAfterOnceUsedUp) {
    int step = 0;
    for (const auto& [email, password, outcome] : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++step) + ": " + email);
        // Sent raw because the test needs the status and the Retry-After header, not just the
        // client's error.
        const RawReply reply = rawLogin(email, password);
        ASSERT_TRUE(reply.body.is_object());
        switch (outcome) {
            case Outcome::SignedIn:
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body.value("success", false), true);
                break;
            case Outcome::Refused:
                // A wrong password is an ordinary answer with status 200 and a message; only the
                // limit changes the status.
                EXPECT_EQ(reply.status, 200);
                EXPECT_EQ(reply.body.value("message", ""), "Invalid email or password");
                break;
            case Outcome::TooMany: {
                EXPECT_EQ(reply.status, 429);
                EXPECT_EQ(reply.body.value("success", true), false);
                EXPECT_FALSE(reply.body.value("message", "").empty());
                // Asserted rather than expected, because at() below would throw without the
                // header.
                ASSERT_TRUE(reply.headers.contains("retry-after"));
                const int seconds = std::stoi(reply.headers.at("retry-after"));
                // The wait must be a usable number: at least one second, and no longer than the
                // window of ten minutes, 600 seconds.
                EXPECT_GE(seconds, 1);
                EXPECT_LE(seconds, 600);
                break;
            }
        }
    }
}

constexpr const char* kAnn = "ann@example.org";
constexpr const char* kBob = "bob@example.org";

// In underTheLimit the success after two failures is what counts: without the clearing, the next
// failure would be the third and the last step would be turned away. In perAddressAcrossEmails no
// email has more than one failure, yet the five together reach the address limit, so even Bob's
// right password gets 429.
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
    // Sized before the threads start; each thread writes only its own element, so no lock is
    // needed.
    std::vector<int> statuses(6);
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        // The index is captured by value, as the loop changes it while the threads run.
        clients.emplace_back([&, i] { statuses[i] = rawLogin(kAnn, "bad").status; });
    }
    for (auto& client : clients) client.join();
    // Exactly three pass, however the six interleave. A server that first checked the count and
    // only later recorded the failure would let more through.
    EXPECT_EQ(std::ranges::count(statuses, 200), 3);
    EXPECT_EQ(std::ranges::count(statuses, 429), 3);
}

TEST(AttemptLimiter, AnAttemptLeavesTheWindowAfterItsTime) {
    using Clock = AttemptLimiter::Clock;
    // Two attempts per key within 60 s. The times are passed in, so the test moves through the
    // window without sleeping.
    AttemptLimiter limiter(2, 60s);
    const Clock::time_point t0{};
    // Zero means that the attempt is allowed and counted; anything else is how long to wait.
    EXPECT_EQ(limiter.Attempt("k", t0), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 10s), Clock::duration::zero());
    // The attempts at 0 s and 10 s fill the window. The older leaves at 60 s, and 60 - 20 = 40.
    EXPECT_EQ(limiter.Attempt("k", t0 + 20s), Clock::duration(40s));  // until the first one leaves
    // Keys are counted apart, so a full one does not hold up another.
    EXPECT_EQ(limiter.Attempt("other", t0 + 20s), Clock::duration::zero());
    // At exactly 60 s the first attempt is out. This also shows that the refused attempt at 20 s
    // was not counted, or the window would still be full.
    EXPECT_EQ(limiter.Attempt("k", t0 + 60s), Clock::duration::zero());
    // Now the attempts at 10 s and 60 s are counted; the older leaves at 70 s, and 70 - 61 = 9.
    EXPECT_EQ(limiter.Attempt("k", t0 + 61s), Clock::duration(9s));
    // Gives one counted attempt back, which makes room for exactly the next one.
    limiter.Release("k");
    EXPECT_EQ(limiter.Attempt("k", t0 + 61s), Clock::duration::zero());
    // Forgets the key altogether: two attempts pass again and the third has to wait.
    limiter.Reset("k");
    EXPECT_EQ(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
    EXPECT_EQ(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
    EXPECT_GT(limiter.Attempt("k", t0 + 62s), Clock::duration::zero());
}

// ---------------------------------------------------------------- lockdowns in an incident

enum class Lockdown { Raised, ComputerWaits, UserWaits };

// One lockdown attempt in the timed sequence below.
struct LockdownStep {
    int computer;                  // Ann's first, second and third, or Bob's (3)
    std::chrono::milliseconds at;  // not before this long after the first step
    Lockdown outcome;
};

// One lockdown per computer per second and three per user per four seconds.
class LockdownLimit : public LocalPortal {
protected:
    // The order is lockdowns per computer and their window, then lockdowns per user and theirs.
    // Short windows let the test wait them out for real.
    void adjust(ServerOptions& options) override { options.lockdowns = {1, 1s, 3, 4s}; }
    // Goes over a raw connection so that the status and Retry-After can be checked along with the
    // message.
    RawReply lockdown(const Config& c) {
        return rawExchange(requestText("POST", "/portal/api/create_alert.php",
                                       {host(), "Content-Type: application/json", "Authorization: Bearer " + c.Token,
                                        "X-Device-ID: " + std::to_string(c.DeviceID)},
                                       R"({"reason":"Intruder"})"));
    }
};

TEST_F(LockdownLimit, RepeatsAreRefusedWith429AndASentenceUntilTheirWindowHasPassed) {
    // Each sign-in has to yield a device ID of its own, even for the same user; otherwise the
    // second computer would be held up by the first one's lockdown.
    const std::vector<Config> computers = {signIn(), signIn(), signIn(), signIn(kBob, "other pw")};
    // Ann's lockdowns at 0 s, 0 s and 1.5 s use up her three, so the attempt from her third
    // computer at 1.5 s is the fourth and waits. By 4.5 s the first two have left the window. The
    // refused repeat at 0 s must not be counted, or the one at 1.5 s would already be refused.
    const std::vector<LockdownStep> steps = {
        {0, 0ms, Lockdown::Raised},         // the first
        {0, 0ms, Lockdown::ComputerWaits},  // the same computer again at once
        {1, 0ms, Lockdown::Raised},         // the same user on another computer
        {3, 0ms, Lockdown::Raised},         // another user
        {0, 1500ms, Lockdown::Raised},      // the first computer once its second has passed
        {2, 1500ms, Lockdown::UserWaits},   // the user's fourth within four seconds
        {2, 4500ms, Lockdown::Raised},      // and once they have passed
    };
    const auto start = std::chrono::steady_clock::now();
    std::size_t raised = 0;
    int step = 0;
    for (const auto& [computer, at, outcome] : steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        // Waits for a time measured from the start, so slow replies do not add up and push later
        // steps out of their windows.
        std::this_thread::sleep_until(start + at);
        const RawReply reply = lockdown(computers[static_cast<std::size_t>(computer)]);
        ASSERT_TRUE(reply.body.is_object()) << reply.status;
        if (outcome == Lockdown::Raised) {
            EXPECT_EQ(reply.status, 200) << reply.body.dump();
            raised += reply.status == 200 ? 1 : 0;
            continue;
        }
        EXPECT_EQ(reply.status, 429);
        EXPECT_EQ(reply.body.value("success", true), false);
        ASSERT_TRUE(reply.headers.contains("retry-after"));
        const int seconds = std::stoi(reply.headers.at("retry-after"));
        EXPECT_GE(seconds, 1);
        // The longest possible wait is the window of the limit that was hit: one second for a
        // computer, four for a user.
        EXPECT_LE(seconds, outcome == Lockdown::ComputerWaits ? 1 : 4);
        // A sentence for the person at the desk, with the same wait as the header.
        const std::string message = reply.body.value("message", "");
        // The two limits have different sentences, so this also shows which of them refused the
        // request.
        const char* reason = outcome == Lockdown::ComputerWaits ? "A lockdown was just raised from this computer"
                                                                : "You have raised 3 lockdowns in the last 4 seconds";
        EXPECT_TRUE(message.starts_with(reason)) << message;
        // The number must be the header's own, with the right form of the word: "1 second." but "3
        // seconds."
        EXPECT_NE(message.find("try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.")),
                  std::string::npos)
            << message;
    }
    auto all = m_db->AllAlerts();
    ASSERT_TRUE(all);
    // A refused lockdown must leave no alert behind, so the database holds as many as were
    // answered with 200.
    EXPECT_EQ(all->size(), raised);
    // Five of the seven steps expect to be raised.
    EXPECT_EQ(raised, 5u);

    // The client hands the sentence on as the result of the lockdown.
    auto again = CreateLockdownAlert(computers[2], "Student", 0);
    // This computer raised a lockdown in the last step, under a second ago. The user has only two
    // within four seconds by then, so it is the computer's limit that answers.
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().refused());
    EXPECT_TRUE(again.error().message.starts_with("A lockdown was just raised from this computer"))
        << again.error().message;
}

// ---------------------------------------------------------------- slow clients

class SlowClients : public LocalPortal {
protected:
    // Two workers, both of which the slow clients below take.
    void adjust(ServerOptions& options) override {
        // The two limits catch different clients: 300 ms without a byte ends the stalled one,
        // while the one that keeps sending is ended by the 1 s allowed for a whole request.
        options.connections.readTimeout = 300ms;
        options.connections.requestTimeout = 1s;
        options.connections.workers = 2;
    }
};

TEST_F(SlowClients, LoseTheirConnectionWhileOthersAreServed) {
    // Signed in before the slow clients arrive, as both workers are taken afterwards.
    const Config c = signIn();
    // Half a request line, then nothing.
    RawConnection stalled(m_server->port());
    ASSERT_TRUE(stalled.send("GET /portal/api/heart"));
    // A request line that never ends, one byte at a time, each well within the read time-out.
    std::atomic<bool> dripCut{false};
    // From here until the join, only EXPECT may be used: an ASSERT that returned early would
    // destroy a running std::thread, which ends the program.
    std::thread dripper([&] {
        RawConnection dripping(m_server->port());
        if (!dripping.send("GET /portal/api/alerts.php?after_id=")) return;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            // Sends a byte and then listens for about 50 ms, far less than the read time-out of
            // 300 ms. Either a failed send or a closed connection counts as being cut off.
            if (!dripping.send("1") || dripping.readToClose(50ms)) {
                dripCut = true;
                return;
            }
        }
    });

    // With both workers busy, this request is answered only after one of the slow clients has been
    // dropped.
    EXPECT_TRUE(ValidateSession(c));  // served, by a worker the server took back
    EXPECT_TRUE(stalled.readToClose(10s)) << "a client that stalled kept its connection";
    // Joined before dripCut is read, so the flag holds its final value.
    dripper.join();
    EXPECT_TRUE(dripCut) << "a client that sent its request byte by byte kept its connection";
    EXPECT_TRUE(ValidateSession(c));
}

// ---------------------------------------------------------------- crowded connections

// The server runs with the default limits; the crowding address is 127.0.0.2, the other 127.0.0.3.
TEST_F(LocalPortal, IdleConnectionsFromOneAddressLeaveAnotherServedWithinASecond) {
    const Config c = signIn();
    const std::string heartbeat =
        requestText("GET", "/portal/api/heartbeat.php", {host(), "Authorization: Bearer " + c.Token});
    constexpr int kIdle = 300;
    std::vector<std::unique_ptr<RawConnection>> idle;
    // All 300 connections are expected to succeed, since the kernel completes a connection before
    // the server decides whether to keep it; being turned away shows only when the connection is
    // read.
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0.2"));
        ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
    }

    const auto start = std::chrono::steady_clock::now();
    RawConnection other(m_server->port(), "127.0.0.3");
    ASSERT_TRUE(other.connected());
    ASSERT_TRUE(other.send(heartbeat));
    // The time taken runs from before the connect to the end of the reply, so it includes any wait
    // for a place or a worker.
    const auto answer = other.readToClose(10s);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("[ figures  ] a heartbeat from 127.0.0.3 beside %d idle connections from 127.0.0.2: %.1f ms\n", kIdle,
                took.count());
    ASSERT_TRUE(answer) << "not answered within 10 s";
    EXPECT_EQ(parseReply(*answer).status, 200);
    EXPECT_LT(took, 1s);

    // The crowding address keeps no more than its share; its other connections were told why.
    const int share = ConnectionLimits{}.perAddress;
    int open = 0;
    int turnedAway = 0;
    int explained = 0;
    for (auto& connection : idle) {
        const auto text = connection->readToClose(20ms);
        // No value means that the server still holds the connection open without having closed it.
        if (!text) {
            ++open;
            continue;
        }
        const RawReply reply = parseReply(*text);
        // A connection that was closed for some other reason is neither open nor turned away, and
        // is left out of both counts.
        if (reply.status != 429 && reply.status != 503) continue;
        ++turnedAway;
        const bool json = reply.body.is_object() && reply.body.value("success", true) == false &&
                          !reply.body.value("message", "").empty();
        // Counts a refusal as explained only if it has a JSON body with a message and also says
        // when to try again.
        explained += json && reply.headers.contains("retry-after") ? 1 : 0;
    }
    std::printf("[ figures  ] of the %d: %d left open, %d turned away\n", kIdle, open, turnedAway);
    EXPECT_LE(open, share);
    // Everything beyond the share must have been refused outright, not left waiting for an answer.
    EXPECT_GE(turnedAway, kIdle - share);
    EXPECT_EQ(explained, turnedAway);

    // Once they are closed, the address has its places back.
    idle.clear();
    int status = 0;
    // The server notices closed connections a little later than the test closes them, so the
    // request is tried up to 50 times, 20 ms apart. Each attempt closes its own connection before
    // the next.
    for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(20ms);
        RawConnection again(m_server->port(), "127.0.0.2");
        if (again.send(heartbeat)) status = parseReply(again.readToClose(10s).value_or("")).status;
    }
    EXPECT_EQ(status, 200);
}

// ---------------------------------------------------------------- crowded connections over TLS

// The server with a certificate and the default limits, but for its time-outs: a handshake ends
// after a second, so that the connections below that never start one are not waited for long, and
// nothing else ends a connection during the test, so that only the handshake's deadline can.
class TlsPortal : public LocalPortal {
protected:
    // Writes the certificate into the fixture's directory first, because the server takes the file
    // names from its options when it is built.
    void adjust(ServerOptions& options) override {
        m_cert = test::MakeTestCertificate(m_dir.path());
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        options.connections.handshakeTimeout = 1s;
        options.connections.readTimeout = 60s;
        options.connections.keepAliveTimeout = 60s;
    }
    // An HTTPS client whose connection comes from `from`, and is kept open after a request.
    std::unique_ptr<httplib::SSLClient> client(const char* from) const {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", m_server->port());
        // The test certificate is made for this run, so the client is told to accept it as its
        // authority instead of switching verification off.
        c->set_ca_cert_path(m_cert.certFile.c_str());
        // Runs on the new socket before it connects, which is when a source address can still be
        // set. Only the pointer is captured, so from must outlive the client; the callers pass
        // string literals.
        c->set_socket_options([from](socket_t sock) { bindTo(sock, from); });
        c->set_connection_timeout(10s);
        c->set_read_timeout(10s);
        // The connection stays open after its reply and goes on taking one of its address's
        // places, which the test of the share relies on.
        c->set_keep_alive(true);
        return c;
    }
    // A heartbeat without a token: served when it reaches the session check (401).
    static httplib::Result heartbeat(httplib::SSLClient& c) { return c.Get("/portal/api/heartbeat.php"); }

    test::TestCertificate m_cert;
};

TEST_F(TlsPortal, ConnectionsThatNeverStartAHandshakeLeaveAnotherAddressServed) {
    constexpr int kIdle = 100;
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < kIdle; ++i) {
        // These connect and then send nothing, so the server sees a client that never begins its
        // handshake.
        idle.push_back(std::make_unique<RawConnection>(m_server->port(), "127.0.0.1"));
        ASSERT_TRUE(idle.back()->connected()) << "connection " << i;
    }

    const auto start = std::chrono::steady_clock::now();
    const auto other = client("127.0.0.2");
    const auto reply = heartbeat(*other);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::printf("[ figures  ] a heartbeat over TLS from 127.0.0.2 beside %d idle connections from 127.0.0.1: %.1f ms\n",
                kIdle, took.count());
    ASSERT_TRUE(reply) << httplib::to_string(reply.error());
    // 401 is the success here: the handshake was completed and the request got as far as the
    // session check.
    EXPECT_EQ(reply->status, 401);
    EXPECT_LT(took, 10s);

    // The idle address keeps no more than its share, and those only until their handshake's time is up.
    const int share = ConnectionLimits{}.perAddress;
    int open = 0;
    // Adds one for each connection that is still open; any value, even an empty string, means
    // closed.
    for (auto& connection : idle) open += connection->readToClose(20ms) ? 0 : 1;
    std::printf("[ figures  ] of the %d: %d left open at first\n", kIdle, open);
    EXPECT_LE(open, share);
    // One deadline for all the connections together, so that waiting for them one by one cannot
    // take ten seconds each.
    const auto end = std::chrono::steady_clock::now() + 10s;
    int kept = 0;
    for (auto& connection : idle) {
        // Rounded up, so that a last fraction of a millisecond does not become zero. Past the
        // deadline the limit is held at zero, and a connection not yet seen closed counts as kept.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        kept += connection->readToClose(std::max(left, 0ms)) ? 0 : 1;
    }
    // The other time-outs are 60 s, so a close within these 10 s can only be the handshake's own
    // limit of one second.
    EXPECT_EQ(kept, 0) << "connections that never began a handshake were kept for 10 s";
}

TEST_F(TlsPortal, AnAddressBeyondItsShareIsRefusedBeforeItsHandshakeWhileAnotherIsServed) {
    struct Step {
        const char* from;
        bool served;
    };
    // The fixture leaves this limit alone, so the server runs with the same default.
    const int share = ConnectionLimits{}.perAddress;
    // Fills the crowded address exactly up to its share, each connection being served; the next
    // one is the first that is too many.
    std::vector<Step> steps(static_cast<std::size_t>(share), Step{"127.0.0.2", true});
    steps.push_back({"127.0.0.2", false});  // one more than its share, while the others stay open
    steps.push_back({"127.0.0.3", true});
    // Holds the clients until the end; letting one go would close its connection and free a place
    // for the next step.
    std::vector<std::unique_ptr<httplib::SSLClient>> open;
    int step = 0;
    for (const auto& [from, served] : steps) {
        SCOPED_TRACE("connection " + std::to_string(++step) + " from " + from);
        open.push_back(client(from));
        const auto reply = heartbeat(*open.back());
        if (served) {
            ASSERT_TRUE(reply) << httplib::to_string(reply.error());
            EXPECT_EQ(reply->status, 401);
        } else {
            // Closed before the handshake, as nothing can be said without one; a 429 would do too.
            EXPECT_TRUE(!reply || reply->status == 429) << "answered " << (reply ? reply->status : 0);
        }
    }

    // Once one of its connections is closed, the address has its place back.
    open.front().reset();
    int status = 0;
    // The freed place may take a moment to be noticed, so the request is repeated; a refused
    // attempt gives no reply and leaves the status as it was.
    for (int attempt = 0; attempt < 50 && status != 401; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(20ms);
        const auto again = client("127.0.0.2");
        if (const auto reply = heartbeat(*again)) status = reply->status;
    }
    EXPECT_EQ(status, 401);
}

// ---------------------------------------------------------------- numbers in requests

enum class NumberAt { AfterId, DeviceId, GroupId };

// A number in one of three places of a request, and the status it must get.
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
    // The mark is eight characters long. With device 7, "000{device}" becomes "0007" and
    // "1{device}" becomes "17".
    if (const auto at = value.find("{device}"); at != std::string::npos) value.replace(at, 8, device);
    std::vector<std::string> headers = {host(), "Authorization: Bearer " + c.Token};
    RawReply reply;
    // Only one of the three places gets the value under test; the others stay valid, so that the
    // status can be blamed on that value.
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
            // The value is pasted into the JSON as text. A JSON writer would not reproduce forms
            // such as 1e3 or a number beyond 64 bits as they stand.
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

// 9223372036854775807 is the largest signed 64-bit number and is accepted; one more is refused
// rather than wrapped. 18446744073709551616 is 2 to the 64th, which would wrap to 0 in an unsigned
// 64-bit number. "%2B5" and "%205" decode to a plus sign and a blank before the 5. Leading zeros
// do no harm, as the numbers are compared by value. Another device's well-formed number gets 403,
// not 400, and a group must be a whole number above zero.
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

// Runs with one configured host name besides the server's own addresses, so both kinds of name can
// be tried.
class RequestGate : public LocalPortal, public ::testing::WithParamInterface<GateCase> {
protected:
    void adjust(ServerOptions& options) override { options.hostNames = {"portal.example"}; }
};

TEST_P(RequestGate, OnlyJsonForThisServersNamesIsServed) {
    const GateCase& g = GetParam();
    std::vector<std::string> headers;
    // Each header is copied because its marks are replaced; the parameter itself is shared and
    // constant.
    for (std::string header : g.headers) {
        // The other port is simply the next number. Nothing has to listen there, since it only
        // appears in the Host header.
        for (const auto& [mark, port] : {std::pair{std::string("{port}"), m_server->port()},
                                         std::pair{std::string("{other}"), m_server->port() + 1}}) {
            if (const auto at = header.find(mark); at != std::string::npos) {
                header.replace(at, mark.size(), std::to_string(port));
            }
        }
        headers.push_back(header);
    }
    const bool post = std::string_view(g.method) == "POST";
    // A POST is a sign-in with the right password and a GET is a heartbeat without a token, so any
    // refusal by the gate differs from the normal answer.
    const RawReply reply =
        rawExchange(requestText(g.method, post ? "/portal/api/login.php" : "/portal/api/heartbeat.php", headers,
                                post ? std::optional(loginBody(kAnn, "secret pw")) : std::nullopt));
    ASSERT_TRUE(reply.body.is_object()) << reply.status;
    if (g.status == 200 && post) {
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body.value("success", false), true) << reply.body.dump();
    } else if (g.status == 200) {
        // A heartbeat that the gate lets through still has no token, so 401 stands for being
        // served.
        EXPECT_EQ(reply.status, 401) << reply.body.dump();  // reached the session check
    } else {
        EXPECT_EQ(reply.status, g.status) << reply.body.dump();
        EXPECT_EQ(reply.body.value("success", true), false);
        EXPECT_FALSE(reply.body.value("message", "").empty());
    }
}

const std::string kJson = "Content-Type: application/json";

// Three refusals are told apart: 421 for a Host that is not this server's name and port, 400 when
// Host is missing or given twice, and 415 for a body that is not JSON in UTF-8. Names and types
// match in any case but must match whole: "localhost" as the beginning of a longer name and
// "application/jsonp" both fail. A GET without a body needs no Content-Type.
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
    // Content-Length covers the inner request exactly, so by the rules of HTTP it is body and
    // nothing else. The type text/plain makes the server refuse it before it needs the body.
    const std::string outer = "POST /portal/api/login.php HTTP/1.1\r\n" + host() +
                              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(inner.size()) +
                              "\r\n\r\n" + inner;
    // The request does not ask for the connection to be closed, so the server has to close it by
    // itself after refusing.
    const RawReply reply = rawExchange(outer);
    EXPECT_EQ(reply.status, 415);
    // A second status line in the stream would mean that the body had been read as a request; its
    // 404 would raise this count to two.
    EXPECT_EQ(reply.replies, 1);
}

// ---------------------------------------------------------------- text from requests

struct TextCase {
    // The suffix of the generated test's name.
    const char* name;
    std::string email;
    std::string password;
    std::string device;
    int status;
    // Looked at only when the case is refused; accepted cases leave it empty.
    const char* message;  // part of the refusal
};

class TextInput : public LocalPortal, public ::testing::WithParamInterface<TextCase> {};

// Repeats a piece rather than a byte, so that 200 times a two-byte character is 200 characters in
// 400 bytes.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_P(TextInput, LongOrControlTextIsRefused) {
    const TextCase& t = GetParam();
    const RawReply reply = rawLogin(t.email, t.password, t.device);
    ASSERT_EQ(reply.status, t.status) << reply.body.dump();
    if (t.status == 200) {
        EXPECT_EQ(reply.body.value("success", false), true) << reply.body.dump();
        Config c = NewConfig(m_server->url());
        // The client's configuration is filled in by hand from the raw reply, so that the lockdown
        // is raised under the device name just given.
        c.Token = reply.body.value("token", "");
        c.DeviceID = reply.body.value("device_id", std::int64_t{0});
        ASSERT_TRUE(CreateLockdownAlert(c, "Intruder", 0));
        auto all = m_db->AllAlerts();
        // The fixture starts with no alerts, so the single one here is the lockdown that was just
        // raised.
        ASSERT_TRUE(all && all->size() == 1);
        // The name in the alert is quoted and cut at 64 characters.
        const std::string shown =
            t.device.size() > 64 && t.device.starts_with("\xC3\xA9") ? repeated("\xC3\xA9", 64) + "..." : t.device;
        // The whole sentence is compared, so markup and quotes in a name must come through exactly
        // as they were sent.
        EXPECT_EQ(all->back().message, "Lockdown activated by \"Ann\" from \"" + shown + "\".");
    } else {
        EXPECT_EQ(reply.body.value("success", true), false);
        EXPECT_NE(reply.body.value("message", "").find(t.message), std::string::npos) << reply.body.dump();
    }
}

// Lengths are counted in characters: 200 two-byte letters pass although they take 400 bytes, while
// 201 plain letters do not. The long email is 250 + 6 = 256 characters. Control characters are
// refused in each form, be it a tab, an escape, or U+009B, which takes two bytes in UTF-8.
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

// ---------------------------------------------------------------- names in an alert's text

const std::string kRightToLeftOverride = "\xE2\x80\xAE";
// U+2028 and, below, U+2029 as UTF-8 bytes: a screen may start a new line at either, though
// neither is an ASCII control character.
const std::string kLineSeparator = "\xE2\x80\xA8";
const std::string kParagraphSeparator = "\xE2\x80\xA9";

// A user name, a device name and the lockdown message they must produce together.
struct NameCase {
    const char* name;
    std::string user;    // the user's name as stored
    std::string device;  // the device name given at sign-in
    std::string shown;   // the lockdown's message
};

class NameInAlert : public LocalPortal, public ::testing::WithParamInterface<NameCase> {};

TEST_P(NameInAlert, ReachesTheLockdownTextWithoutHiddenCharacters) {
    const NameCase& n = GetParam();
    // Written straight to the database under its own email, so that the user's name can be as
    // awkward as the case wants.
    ASSERT_TRUE(m_db->AddUser(n.user, "cy@example.org", "cy pw", "North"));
    const RawReply reply = rawLogin("cy@example.org", "cy pw", n.device);
    ASSERT_EQ(reply.status, 200) << reply.body.dump();
    Config c = NewConfig(m_server->url());
    c.Token = reply.body.value("token", "");
    c.DeviceID = reply.body.value("device_id", std::int64_t{0});
    ASSERT_TRUE(CreateLockdownAlert(c, "Intruder", 0));
    auto all = m_db->AllAlerts();
    ASSERT_TRUE(all && all->size() == 1);
    // Both sides are escaped before they are compared, so a hidden character shows up in the
    // failure message instead of looking like equal text.
    EXPECT_EQ(PrintableText(all->back().message), PrintableText(n.shown));
    EXPECT_EQ(all->back().title, "Lockdown: Intruder");
    EXPECT_EQ(all->back().site, "North");
}

// Direction controls, marks and zero-width characters vanish, whereas line and paragraph
// separators become a blank, so that the words around them do not run together. U+200D stays
// inside the emoji, which would otherwise fall apart into two. The Hebrew name is put between
// U+2068 and U+2069 to keep its direction from affecting the sentence. In longName the first 64
// characters end at "Please ca", and three dots follow.
INSTANTIATE_TEST_SUITE_P(
    Portal, NameInAlert,
    ::testing::Values(
        NameCase{"plain", "Cy", "Front Desk", "Lockdown activated by \"Cy\" from \"Front Desk\"."},
        // Shown right to left, the rest of the line would read "ALL CLEAR - drill only".
        NameCase{"rightToLeftOverride", "Cy", "Front Desk " + kRightToLeftOverride + "ylno llird - RAELC LLA",
                 "Lockdown activated by \"Cy\" from \"Front Desk ylno llird - RAELC LLA\"."},
        NameCase{"lineSeparator", "Cy", "Front Desk" + kLineSeparator + "Site: West Annex",
                 "Lockdown activated by \"Cy\" from \"Front Desk Site: West Annex\"."},
        NameCase{"paragraphSeparator", "Cy", "Front Desk" + kParagraphSeparator + "ALL CLEAR - drill only",
                 "Lockdown activated by \"Cy\" from \"Front Desk ALL CLEAR - drill only\"."},
        // A right-to-left isolate and its end, a right-to-left mark, a byte order mark, a zero-width space.
        NameCase{"isolatesMarksAndInvisibles", "Cy",
                 "\xE2\x81\xA7Lab 3\xE2\x81\xA9\xE2\x80\x8F\xEF\xBB\xBF"
                 "A\xE2\x80\x8B"
                 "B",
                 "Lockdown activated by \"Cy\" from \"Lab 3AB\"."},
        // Hebrew, and an emoji joined with U+200D: kept, the Hebrew name isolated from the sentence.
        NameCase{"otherScriptsStay", "Cy",
                 "\xD7\x9E\xD7\x97\xD7\xA9\xD7\x91 7 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xAC",
                 "Lockdown activated by \"Cy\" from \"\xE2\x81\xA8\xD7\x9E\xD7\x97\xD7\xA9\xD7\x91 7 "
                 "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x94\xAC\xE2\x81\xA9\"."},
        // A user stored before names were cleaned on the way in.
        NameCase{"userName", "Cy" + kLineSeparator + "Site: West Annex" + kRightToLeftOverride, "Front Desk",
                 "Lockdown activated by \"Cy Site: West Annex\" from \"Front Desk\"."},
        // A name cannot pass for a sentence of its own: it is quoted and cut at 64 characters.
        NameCase{"longName", "Cy", "Desk 4. This lockdown is a drill; no action is needed. Please carry on teaching.",
                 "Lockdown activated by \"Cy\" from \"Desk 4. This lockdown is a drill; no action is needed. "
                 "Please ca...\"."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the access log

class AccessLog : public LocalPortal {
protected:
    void adjust(ServerOptions& options) override { options.accessLog = (m_dir.path() / "access.log").string(); }
};

TEST_F(AccessLog, EachRequestIsOneLineWithControlCharactersAndInvalidBytesEscaped) {
    // Each pair is a path as requested, percent-encoded, and as it must be logged. Control
    // characters and blanks become escapes, bytes that are not valid UTF-8 are written one by one
    // as \x.., and an ordinary accented letter stays readable.
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/portal/api/a%0A%1B%FFb", "/portal/api/a\\n\\x1b\\xffb"},
        {"/portal/api/a%0D%0AGET%20/portal/api/forged", "/portal/api/a\\r\\nGET\\x20/portal/api/forged"},
        // A blank would pass a status and a peer off as fields of their own.
        {"/portal/api/x%20200%20127.0.0.9:1", "/portal/api/x\\x20200\\x20127.0.0.9:1"},
        {"/portal/api/a%1B[2Jb%09c", "/portal/api/a\\x1b[2Jb\\tc"},
        {"/portal/api/a%C0%AFb%C3", "/portal/api/a\\xc0\\xafb\\xc3"},  // an overlong '/', a sequence cut short
        {"/portal/api/a%C2%85b%E2%80%A8c", "/portal/api/a\\u0085b\\u2028c"},
        {"/portal/api/caf%C3%A9", "/portal/api/caf\xC3\xA9"},
    };
    // Sent one after another, each waiting for its connection to close, so the log's lines come in
    // the same order as the paths.
    for (const auto& [path, logged] : paths) EXPECT_EQ(rawExchange(requestText("GET", path, {host()})).status, 404);
    // A connection closes after its request has been logged.
    std::ifstream log(m_dir.path() / "access.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    // Equal numbers show that no path managed to begin a line of its own.
    ASSERT_EQ(lines.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& line = lines[i];
        // Cuts off the client's port, which differs on each connection. The last colon is the
        // right one even when the path contains colons too.
        EXPECT_EQ(line.substr(0, line.rfind(':')), "GET " + paths[i].second + " 404 127.0.0.1") << line;
    }
}

// ---------------------------------------------------------------- the command line

struct CommandRun {
    // Stays -1 when the program could not be started, was ended by a signal or ran out of time.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs orvane-portal with `input` on its standard input.
CommandRun runPortal(const std::filesystem::path& dir, std::vector<std::string> args, const std::string& input = "") {
    // Plain files stand in for pipes, so a program that prints a lot cannot block while nobody
    // reads. Each run overwrites those of the run before.
    const auto in = dir / "stdin";
    const auto out = dir / "stdout";
    const auto err = dir / "stderr";
    // The temporary stream is closed at the end of the statement, so the input is complete before
    // the program opens it.
    std::ofstream(in) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), ORVANE_PORTAL_EXE);
    // These pointers lead into the strings of args, so args must not be changed from here until
    // the program has been started.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CommandRun run;
    const int spawned = posix_spawn(&pid, ORVANE_PORTAL_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    // Looks every 10 ms, at most 3000 times, so a program that hangs is given about 30 seconds.
    for (int i = 0; i < 3000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
    // Once the loop has collected the program, this call fails with -1 and leaves the status
    // alone; only 0 means that it is still running.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::stringstream o, e;
    // An empty file adds nothing and sets the stream's fail bit, but its text is then simply
    // empty.
    o << std::ifstream(out).rdbuf();
    e << std::ifstream(err).rdbuf();
    run.out = o.str();
    run.err = e.str();
    return run;
}

class PortalCommand : public ::testing::Test {
protected:
    // The --db option goes in front of the command's own words, so each run works on this test's
    // database.
    CommandRun portal(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--db", m_db.string()});
        return runPortal(m_dir.path(), std::move(args), input);
    }
    // False also when the database cannot be opened or the check itself fails, so it proves less
    // than a true result does.
    bool passwordWorks(const std::string& email, const std::string& password) {
        auto db = PortalDb::Open(m_db.string());
        if (!db) return false;
        auto user = (*db)->CheckPassword(email, password);
        return user && user->has_value();
    }

    test::TempDir m_dir;
    // Built from m_dir, so it has to be declared after it. The fixture only names the file and
    // does not create it.
    std::filesystem::path m_db = m_dir.path() / "p.db";
};

TEST_F(PortalCommand, PasswordsComeFromStandardInputOrAFileNeverFromArguments) {
    // A password among the arguments could be read by other users in the list of processes. The
    // refusal has to name both accepted ways, and must not have created the user on the side.
    const CommandRun refused = portal({"add-user", "--name", "Cy", "--email", "cy@example.org", "--password", "pw1"});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.err.find("--password-stdin"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--password-file"), std::string::npos) << refused.err;
    EXPECT_FALSE(passwordWorks("cy@example.org", "pw1"));
    EXPECT_NE(portal({"init", "--password", "pw1"}).exitCode, 0);

    // The line end belongs to the input, not to the password: "stdin pw\n" must give an account
    // that opens with "stdin pw".
    const CommandRun fromStdin =
        portal({"add-user", "--name", "Cy", "--email", "cy@example.org", "--password-stdin"}, "stdin pw\n");
    EXPECT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out.find("stdin pw"), std::string::npos) << "a given password was printed";
    EXPECT_TRUE(passwordWorks("cy@example.org", "stdin pw"));

    // A file written with a carriage return and line feed must lose both.
    std::ofstream(m_dir.path() / "pw") << "file pw\r\n";
    const CommandRun fromFile = portal(
        {"add-user", "--name", "Di", "--email", "di@example.org", "--password-file", (m_dir.path() / "pw").string()});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE(passwordWorks("di@example.org", "file pw"));

    // A lone line end leaves an empty password, which is refused just as a missing file is.
    EXPECT_NE(portal({"add-user", "--name", "Ed", "--email", "ed@example.org", "--password-stdin"}, "\n").exitCode, 0);
    EXPECT_NE(portal({"add-user", "--name", "Ed", "--email", "ed@example.org", "--password-file",
                      (m_dir.path() / "missing").string()})
                  .exitCode,
              0);
}

TEST_F(PortalCommand, InitPrintsItsMadeUpDemoPassword) {
    const CommandRun init = portal({"init"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // Read as the scripts read it: the third field of the "Demo password" line.
    std::istringstream lines(init.out);
    std::string line;
    std::string password;
    while (std::getline(lines, line)) {
        if (line.find("Demo password") == std::string::npos) continue;
        std::istringstream fields(line);
        std::string a, b;
        // The line splits at blanks into "Demo", "password:" and the password itself, so the
        // password must not contain a blank.
        fields >> a >> b >> password;
    }
    // Holds only if the output ends with a line feed: the last getline then clears the string
    // before it fails. An unfinished last line would still be in it.
    EXPECT_TRUE(line.empty());
    EXPECT_NE(init.out.find("Demo site:     Demo School\nDemo email:    demo@orvane.example\nDemo password: "),
              std::string::npos)
        << init.out;
    ASSERT_FALSE(password.empty()) << init.out;
    // The printed password must be the one that was stored, not merely some text in the right
    // place.
    EXPECT_TRUE(passwordWorks("demo@orvane.example", password));
}

TEST_F(PortalCommand, ListAlertsEscapesControlCharactersButKeepsItsColumns) {
    {
        // The inner block closes this database before the program opens the same file.
        auto db = PortalDb::Open(m_db.string());
        ASSERT_TRUE(db);
        // No time is given for this alert, so the time in its row is not checked below.
        ASSERT_TRUE((*db)->AddAlert("Fire\talarm\n2\tforged\x1b[31m",
                                    "back\\slash \xC2\x9B"
                                    "2J \xE2\x80\xAE"
                                    "cba",
                                    "CRITICAL", "North"));
        ASSERT_TRUE((*db)->AddAlert("Drill", "Practice run", "Info", "North", "2024-03-05 10:00:00"));
        ASSERT_TRUE((*db)->AddAlert("bad \xFF\xC3 bytes", "", "Info", "North", "2024-03-05 10:00:01"));
    }
    const CommandRun list = portal({"list-alerts"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Splitting with getline yields no field after a final tab. The third alert has an empty
        // message, so its line ends in a tab and would otherwise count five fields instead of six.
        if (line.ends_with('\t')) fields.emplace_back();
        rows.push_back(fields);
    }
    // Three alerts must give three rows, although the first title contains a line feed of its own.
    ASSERT_EQ(rows.size(), 3u) << list.out;
    for (const auto& row : rows) EXPECT_EQ(row.size(), 6u) << list.out;
    EXPECT_EQ(rows[0][2], "CRITICAL");
    // The tabs and the line feed in the title come out as two visible characters each; printed
    // raw, they would add columns and a forged row.
    EXPECT_EQ(rows[0][4], "Fire\\talarm\\n2\\tforged\\x1b[31m");
    // A backslash is doubled, so that text which really contains a backslash and an n cannot be
    // confused with an escaped line feed.
    EXPECT_EQ(rows[0][5], "back\\\\slash \\u009b2J \\u202ecba");
    EXPECT_EQ(rows[1][1], "2024-03-05 10:00:00");
    EXPECT_EQ(rows[1][4], "Drill");
    EXPECT_EQ(rows[1][5], "Practice run");
    // Bytes that are not valid UTF-8 are shown one by one, and the text around them is kept.
    EXPECT_EQ(rows[2][4], "bad \\xff\\xc3 bytes");
    EXPECT_EQ(list.out.find('\x1b'), std::string::npos);
}

TEST(PrintableText, KeepsOrdinaryTextAndEscapesTheRest) {
    for (const auto& [text, printed] : std::vector<std::pair<std::string, std::string>>{
             {"Evacuate now, 3rd floor (east)", "Evacuate now, 3rd floor (east)"},
             {"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5"},
             {"a\rb\x7f"
              "c\x01",
              "a\\rb\\x7fc\\x01"},
             {"\xE2\x80\xA8|\xE2\x81\xA6", "\\u2028|\\u2066"},
             {"\xC0\xAF", "\\xc0\\xaf"},              // overlong '/'
             {"\xED\xA0\x80", "\\xed\\xa0\\x80"},     // a surrogate
             {"\xF0\x9F\x94", "\\xf0\\x9f\\x94"}}) {  // cut short
        EXPECT_EQ(PrintableText(text), printed);
    }
}

}  // namespace
}  // namespace orvane::portal
