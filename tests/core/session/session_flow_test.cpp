// The session's steps without a window: restore and confirm, sign in and save, forget.
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_server.h"
#include "session/session_flow.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

#ifdef _WIN32
// Points the store at a temporary folder for the length of a test, so session.json never lands in
// the settings of whoever runs it.
constexpr const char* kConfigVariable = "APPDATA";
#else
constexpr const char* kConfigVariable = "XDG_CONFIG_HOME";
#endif

// Seals by writing the bytes as hexadecimal digits; `locked` makes every call fail as a locked
// keyring does.
class HexSealer final : public TokenSealer {
public:
    // Each byte becomes two digits, high half first, so "A" (0x41) gives "41". Equal input gives
    // equal text, and nothing in the text tells it was sealed; any mark or portal binding has to
    // come from the store.
    Result<std::string> Seal(std::string_view bytes) override {
        if (locked) return Fail(ErrorKind::Locked, "the keyring is locked");
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        // The loop variable is unsigned because a plain char may be signed: a byte such as 0xE9
        // would then shift to a negative index into kDigits.
        for (const unsigned char c : bytes) {
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
        return out;
    }
    // Reads the digits back in pairs. An odd length is a Storage failure, which is how plain
    // tokens such as "tok-plain" and "tok-early", nine characters each, are turned away. A pair
    // such as "to" would make std::stoi throw instead of returning a failure, so keep plain test
    // tokens at an odd length.
    Result<std::string> Unseal(std::string_view sealed) override {
        if (locked) return Fail(ErrorKind::Locked, "the keyring is locked");
        if (sealed.size() % 2 != 0) return Fail(ErrorKind::Storage, "not sealed here");
        std::string out;
        for (std::size_t i = 0; i < sealed.size(); i += 2) {
            out += static_cast<char>(std::stoi(std::string(sealed.substr(i, 2)), nullptr, 16));
        }
        return out;
    }
    // Read at each call, so a test can save a session first and lock the sealer afterwards; the
    // store sees the change because it works with this same object.
    bool locked = false;
};

// The token is empty and the device is 0 on purpose: a restore that still yields "tok-1" and 42
// must have taken them from the saved file, not from this reply.
constexpr const char* kConfirmed =
    R"({"success":true,"token":"","device_id":0,"user":{"id":7,"name":"Ann"},"message":""})";
// Sent with 200, 401 and 500 in the tables below, to show that this body means a refusal under
// some statuses only.
constexpr const char* kRefused = R"({"success":false,"message":"Session expired"})";

// A portal that answers every request with one reply; a session file in a folder of its own.
class SessionFlowTest : public ::testing::Test {
protected:
    // The server already runs by now, but its handler reads m_reply at each request, so this
    // default holds until a test assigns another reply before its own request.
    void SetUp() override { m_reply = test::HttpReply(200, kConfirmed); }

    std::string portalUrl() const { return m_portal.url(); }
    fs::path file() const { return m_dir.path() / "Orvane" / "session.json"; }
    // The ids and names here are the ones the assertions expect back. A failed ASSERT leaves only
    // this helper, and the test itself would go on.
    void saveSession(const std::string& token) {
        ASSERT_TRUE(m_store.SaveSession(portalUrl(), token, 7, "Ann", 42, "ann@example.org"));
    }

    // The order of these members matters. The folder must exist before the variable names it, the
    // sealer before the store, the reply before the server that hands it out, and the store and
    // the server before the flow. Destruction runs in reverse, so the server is gone before the
    // reply it reads.
    test::TempDir m_dir;
    test::ScopedEnv m_configHome{kConfigVariable, m_dir.path().string().c_str()};
    HexSealer m_sealer;
    SessionStore m_store{m_sealer};
    test::HttpReply m_reply;
    test::HttpServer m_portal{[this](const test::SeenRequest&) { return m_reply; }};
    // No list of portals is passed, so this flow has the default one; tests about unbound tokens
    // that should be sent build a flow of their own.
    SessionFlow m_flow{m_store, m_portal.url()};
    test::LogCapture m_log;
};

TEST_F(SessionFlowTest, Restore_ConfirmedSessionGivesItsConfigAndName) {
    saveSession("tok-1");
    const RestoredSession restored = m_flow.Restore({});
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Confirmed);
    EXPECT_EQ(restored.config.PortalURL, portalUrl());
    EXPECT_EQ(restored.config.Token, "tok-1");
    EXPECT_EQ(restored.config.DeviceID, 42);
    EXPECT_EQ(restored.config.UserID, 7);
    EXPECT_EQ(restored.userName, "Ann");
    // Asserted, not just expected, because the next line indexes the first request.
    ASSERT_EQ(m_portal.requestCount(), 1U);
    EXPECT_EQ(m_portal.requests()[0].header("Authorization"), "Bearer tok-1");
    EXPECT_TRUE(m_log.contains("Existing session found for Ann"));
    EXPECT_TRUE(m_log.contains("Session validated"));
}

// A file an earlier version wrote: its token plain, or sealed without the portal.
std::string EarlierVersionsToken(HexSealer& sealer, bool sealed) {
    // The sealer must be unlocked, as its result is dereferenced unchecked. Sealed, the token
    // reads 746f6b2d6561726c79, with neither a mark nor a portal in it.
    return sealed ? *sealer.Seal("tok-early") : std::string("tok-early");
}

// An earlier version's file, at the portal that version used by default, is saved again, sealed and
// bound to this portal, once the portal has confirmed it: its token can no longer reach another portal.
TEST_F(SessionFlowTest, Restore_EarlierVersionsFileIsSavedAgainBoundToItsPortal) {
    fs::create_directories(file().parent_path());
    // EncodeSession writes the token as given, without sealing. The unnamed stream closes at the
    // end of the statement, so the file is complete before the next line loads it.
    std::ofstream(file(), std::ios::binary) << EncodeSession(Session{"tok-plain", 7, "Ann", 42, "ann@example.org"});
    ASSERT_TRUE(m_store.LoadSession("https://elsewhere.example")) << "an earlier file goes anywhere";
    // The test's own portal has to be in this list, or the flow would hold the unbound token back
    // and there would be no confirmation to save after.
    SessionFlow flow(m_store, portalUrl(), {std::string(DefaultPortalURL()), portalUrl()});

    const RestoredSession restored = flow.Restore({});
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Confirmed);
    EXPECT_EQ(restored.config.Token, "tok-plain");
    EXPECT_TRUE(m_log.contains("Saved session updated to this version's form"));

    // Starts out false so that a true below can only have been set by LoadSession.
    bool currentForm = false;
    auto again = m_store.LoadSession(portalUrl(), &currentForm);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(currentForm);
    EXPECT_EQ(again->Token, "tok-plain");
    EXPECT_EQ(again->Email, "ann@example.org");
    // The same call succeeded before the restore; its failure now shows that the file on disk has
    // become bound.
    auto elsewhere = m_store.LoadSession("https://elsewhere.example");
    ASSERT_FALSE(elsewhere);
    EXPECT_EQ(elsewhere.error().message, "the saved session belongs to another portal");

    // Saved once: the next start finds it in this form and leaves it alone.
    test::LogCapture next;
    flow.Restore({});
    EXPECT_FALSE(next.contains("Saved session updated"));
}

// An earlier version's token says nothing of its portal: it goes only to a portal that version used
// without a command line (the default compiled in, or the administrator's). Any other portal never
// sees it; the person signs in again and the file stays as it was.
struct UnboundCase {
    const char* name;
    bool sealed;  // sealed alone by an earlier version, else plain
    bool portalListed;
    // Lists the portal with "/" added, to show that a trailing slash does not keep a listed portal
    // from matching.
    bool listedWithSlash = false;
};

class UnboundTokenTable : public SessionFlowTest, public ::testing::WithParamInterface<UnboundCase> {};

TEST_P(UnboundTokenTable, GoesOnlyToThePortalsAnEarlierVersionUsed) {
    const UnboundCase& c = GetParam();
    fs::create_directories(file().parent_path());
    const std::string bytes = EncodeSession(Session{EarlierVersionsToken(m_sealer, c.sealed), 7, "Ann", 42, "a@b.c"});
    std::ofstream(file(), std::ios::binary) << bytes;
    // Two other portals are always listed, so the cases that expect no request test a list without
    // a match, not an empty list.
    std::vector<std::string> unbound{"https://policy.example", std::string(DefaultPortalURL())};
    if (c.portalListed) unbound.push_back(c.listedWithSlash ? portalUrl() + "/" : portalUrl());
    SessionFlow flow(m_store, portalUrl(), unbound);

    const RestoredSession restored = flow.Restore({});
    if (c.portalListed) {
        EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Confirmed);
        ASSERT_EQ(m_portal.requestCount(), 1U);
        EXPECT_EQ(m_portal.requests()[0].header("Authorization"), "Bearer tok-early");
        // A confirmed unbound file is saved again in the bound form, so the byte comparison at the
        // end can hold only for the portals not listed.
        return;
    }
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::None);
    EXPECT_TRUE(restored.config.Token.empty());
    EXPECT_EQ(m_portal.requestCount(), 0U);
    EXPECT_TRUE(m_log.contains("Saved session not used:")) << m_log.joined();
    // Checks the opened token even in the sealed case, where the file shows only its digits: the
    // flow may have unsealed it before deciding, and must not log it.
    EXPECT_EQ(m_log.joined().find("tok-early"), std::string::npos) << m_log.joined();
    std::ifstream in(file(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

// The last argument turns each case's name into the test's name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Restore, UnboundTokenTable,
                         ::testing::Values(UnboundCase{"plainListed", false, true},
                                           UnboundCase{"sealedListed", true, true},
                                           UnboundCase{"listedWithTrailingSlash", false, true, true},
                                           UnboundCase{"plainElsewhere", false, false},
                                           UnboundCase{"sealedElsewhere", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The default portals of a flow are the one compiled in only: a portal given for one run never gets
// an earlier version's token, while this version's sessions go to their own portal as ever.
TEST_F(SessionFlowTest, Restore_ByDefaultAnUnboundTokenGoesOnlyToTheBuiltInPortal) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << EncodeSession(Session{"tok-plain", 7, "Ann", 42, "ann@example.org"});
    // One flow meets both kinds of file in turn: the unbound one ends as None without a request,
    // then saveSession replaces it with a bound one and the same portal is asked.
    EXPECT_EQ(m_flow.Restore({}).outcome, RestoredSession::Outcome::None);
    EXPECT_EQ(m_portal.requestCount(), 0U);

    saveSession("tok-1");
    EXPECT_EQ(m_flow.Restore({}).outcome, RestoredSession::Outcome::Confirmed);
}

// Only an explicit refusal costs the saved session: 401 or 403, or a success that says no. A portal
// under strain, or one that answers with anything else, leaves the session in use and the file kept.
struct RestoreCase {
    const char* name;
    test::HttpReply reply;
    bool refused;
    // Not looked at for a refusal, so those rows leave it out.
    ErrorKind kind = ErrorKind::Refused;  // of the failure, when not refused
};

class RestoreTable : public SessionFlowTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTable, OnlyARefusalForgetsTheSession) {
    saveSession("tok-1");
    // Set after the save, which does not ask the portal, and before Restore, which does.
    m_reply = GetParam().reply;
    const RestoredSession restored = m_flow.Restore({});
    if (GetParam().refused) {
        EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Refused);
        EXPECT_TRUE(restored.config.Token.empty());
        EXPECT_FALSE(fs::exists(file()));
        EXPECT_TRUE(m_log.contains("Session invalid"));
    } else {
        EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Unreachable);
        // Unreachable still hands out the token, so the caller can go on with the saved session; a
        // refusal returns an empty config.
        EXPECT_EQ(restored.config.Token, "tok-1");
        EXPECT_EQ(restored.failure.kind, GetParam().kind) << restored.failure.message;
        EXPECT_TRUE(fs::exists(file()));
        EXPECT_TRUE(m_log.contains("Session check failed:"));
        EXPECT_FALSE(m_log.contains("Session invalid"));
    }
}

// Says success false just as a refusal does, yet with 503 or 429 the status decides and the
// session is kept.
const char* const kBusy = R"({"success":false,"message":"Server busy"})";

// Status and body count together. kRefused ends the session at 401 and 200 but not at 500, and an
// HTML page ends it at 403, while at 200 or 502 the same sort of page is only a BadReply.
INSTANTIATE_TEST_SUITE_P(
    Restore, RestoreTable,
    ::testing::Values(RestoreCase{"unauthorized", test::HttpReply(401, kRefused), true},
                      RestoreCase{"forbiddenPage", test::HttpReply(403, "<html>No</html>", "text/html"), true},
                      RestoreCase{"successSaysNo", test::HttpReply(200, kRefused), true},
                      RestoreCase{"busy503", test::HttpReply(503, kBusy), false, ErrorKind::Busy},
                      RestoreCase{"busy429", test::HttpReply(429, kBusy, "application/json", {{"Retry-After", "5"}}),
                                  false, ErrorKind::Busy},
                      RestoreCase{"serverError", test::HttpReply(500, kRefused), false, ErrorKind::HttpStatus},
                      RestoreCase{"badGateway", test::HttpReply(502, "<html>Bad Gateway</html>", "text/html"), false,
                                  ErrorKind::BadReply},
                      RestoreCase{"okButNotJson", test::HttpReply(200, "<html>Hi</html>", "text/html"), false,
                                  ErrorKind::BadReply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionFlowTest, Restore_LockedStorageAsksNothingAndTouchesNothing) {
    saveSession("tok-1");
    // Locked only after the save, since Seal would fail too and there would be no file to restore.
    m_sealer.locked = true;
    const RestoredSession restored = m_flow.Restore({});
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::StorageLocked);
    EXPECT_EQ(restored.failure.kind, ErrorKind::Locked);
    EXPECT_EQ(m_portal.requestCount(), 0U);
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_TRUE(m_log.contains("Waiting for secure storage:"));
}

// The line break in this token would end the Authorization header and begin another one. The flow
// treats it like a refusal by the portal and removes the file, but the request count of zero shows
// that the portal was never asked.
TEST_F(SessionFlowTest, Restore_TokenThatCannotBeSentIsRefusedWithoutARequest) {
    saveSession("tok\r\nX-Injected: 1");
    const RestoredSession restored = m_flow.Restore({});
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Refused);
    EXPECT_EQ(m_portal.requestCount(), 0U);
    EXPECT_FALSE(fs::exists(file()));
}

// A missing file is the normal first start, not a failure, so even the log must stay empty.
TEST_F(SessionFlowTest, Restore_NoFileIsNone) {
    EXPECT_EQ(m_flow.Restore({}).outcome, RestoredSession::Outcome::None);
    EXPECT_EQ(m_portal.requestCount(), 0U);
    EXPECT_TRUE(m_log.lines().empty()) << m_log.joined();
}

// A restore and a sign-in at the same time: the portal refuses the old session only after the
// sign-in saved the new one; the restore must not remove the new session's file.
TEST(SessionFlowRace, ARestoreLeavesASessionSavedMeanwhileAlone) {
    test::TempDir dir;
    test::ScopedEnv configHome(kConfigVariable, dir.path().string().c_str());
    HexSealer sealer;
    SessionStore store(sealer);
    std::mutex mutex;
    std::condition_variable changed;
    bool checking = false;
    bool release = false;
    test::HttpServer portal([&](const test::SeenRequest& request) {
        if (request.target == "/portal/api/heartbeat.php") {
            std::unique_lock lock(mutex);
            checking = true;
            changed.notify_all();
            // Waiting gives up the mutex, so the test can set `release`. After ten seconds the
            // refusal goes out anyway, which keeps a failed test from hanging the server.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
            return test::HttpReply(401, kRefused);
        }
        return test::HttpReply(
            200, R"({"success":true,"token":"tok-new","device_id":9,"user":{"id":7,"name":"Ann"},"message":"ok"})");
    });
    SessionFlow flow(store, portal.url());
    ASSERT_TRUE(store.SaveSession(portal.url(), "tok-old", 7, "Ann", 42, "ann@example.org"));

    RestoredSession restored;
    // The thread writes `restored`, so nothing may read it before the join below.
    std::thread restoring([&] { restored = flow.Restore({}); });
    {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping, so a heartbeat that arrived before this line
        // is not missed.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return checking; }));
    }
    ASSERT_TRUE(flow.SignIn("ann@example.org", "pw", {}));
    {
        std::scoped_lock lock(mutex);
        // Changed under the mutex, so the handler cannot check the flag, miss the notification and
        // then sleep until its time limit.
        release = true;
    }
    changed.notify_all();
    restoring.join();

    // The verdict still concerns the old token. Only the file has moved on, and the load below
    // finds the new token in it.
    EXPECT_EQ(restored.outcome, RestoredSession::Outcome::Refused);
    auto saved = store.LoadSession(portal.url());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->Token, "tok-new");
}

TEST_F(SessionFlowTest, SignIn_AcceptedIsSavedSealedAndBoundToThePortal) {
    m_reply = test::HttpReply(
        200, R"({"success":true,"token":"tok-9","device_id":42,"user":{"id":7,"name":"Ann"},"message":"ok"})");
    auto signedIn = m_flow.SignIn("ann@example.org", "pw", {});
    ASSERT_TRUE(signedIn) << signedIn.error().message;
    EXPECT_EQ(signedIn->config.Token, "tok-9");
    EXPECT_EQ(signedIn->config.DeviceID, 42);
    EXPECT_EQ(signedIn->config.UserID, 7);
    EXPECT_EQ(signedIn->userName, "Ann");
    EXPECT_TRUE(m_log.contains("Logged in user: 7 Ann"));

    auto saved = m_store.LoadSession(portalUrl());
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->Token, "tok-9");
    // The portal's reply carries no email; the one saved is the address given to SignIn.
    EXPECT_EQ(saved->Email, "ann@example.org");
    EXPECT_FALSE(m_store.LoadSession("https://elsewhere.example"));
}

TEST_F(SessionFlowTest, SignIn_RefusedGivesThePortalsMessageAndSavesNothing) {
    m_reply = test::HttpReply(200, R"({"success":false,"message":"Invalid email or password"})");
    auto signedIn = m_flow.SignIn("ann@example.org", "wrong", {});
    ASSERT_FALSE(signedIn);
    // The status is 200, so the refusal comes from the body alone, and its message reaches the
    // caller unchanged.
    EXPECT_TRUE(signedIn.error().refused());
    EXPECT_EQ(signedIn.error().message, "Invalid email or password");
    EXPECT_TRUE(m_log.contains("Login failed: Invalid email or password"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionFlowTest, SignIn_UnsavableSessionStillSignsIn) {
    m_reply = test::HttpReply(
        200, R"({"success":true,"token":"tok-9","device_id":42,"user":{"id":7,"name":"Ann"},"message":"ok"})");
    // Saving needs the sealer, so it fails after the portal has accepted. The person is signed in
    // regardless, and the failure shows only in the log.
    m_sealer.locked = true;
    auto signedIn = m_flow.SignIn("ann@example.org", "pw", {});
    ASSERT_TRUE(signedIn) << signedIn.error().message;
    EXPECT_TRUE(m_log.contains("Unable to save session:"));
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SessionFlowTest, SecretsNeverReachTheLog) {
    m_reply = test::HttpReply(
        200, R"({"success":true,"token":"tok-secret-9","device_id":42,"user":{"id":7,"name":"Ann"},"message":"ok"})");
    ASSERT_TRUE(m_flow.SignIn("ann@example.org", "pw-secret-1", {}));
    // The reply still holds the token, so this step could leak it from the file or from the
    // answer; signing in and clearing are covered by the same capture.
    m_flow.Restore({});
    m_flow.Clear();
    EXPECT_FALSE(fs::exists(file()));
    const std::string log = m_log.joined();
    EXPECT_EQ(log.find("tok-secret-9"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-secret-1"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane
