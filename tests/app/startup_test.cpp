/*
 * Runs the whole client inside the test process against a real portal server on a new database,
 * and checks what start-up, sign-in, expiry, logout and restart do to the windows, the session
 * file, the log and the notifications. A test usually prepares a session file or alerts, calls
 * launch(), and waits with the QTRY macros while the client's polling and heartbeat go on. The
 * application borrows the notifier and the sealer from the fixture, so it has to be destroyed
 * before them. Helpers at the end of the class make tokens, write session files and read the
 * windows.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "application.h"
#include "dashboard.h"
#include "http_server.h"
#include "login.h"
#include "loopback_server.h"
#include "portal_server.h"
#include "recording.h"
#include "session/sessions.h"
#include "takeover/critical_takeover.h"
#include "test_support.h"

using namespace orvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::RecordingNotifier;

// The account init() adds to each test's database. cleanupTestCase() searches the log for the
// password, so it must be a text that would not turn up there by chance.
constexpr const char* kEmail = "staff@school.example";
constexpr const char* kPassword = "correct horse battery";

// Formats a moment relative to now, in UTC, as AddAlert() is given it. A negative offset dates an
// alert before the client's start, so that it counts as historical. The text has whole seconds
// only and may read slightly earlier than the moment meant, which is why alerts that must count as
// new are mostly dated a few seconds ahead.
std::string utcText(std::chrono::seconds fromNow) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + fromNow);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &utc);
    return out;
}

// The platform's sealer behind a switch that makes its keyring "locked".
struct LockableSealer final : TokenSealer {
    explicit LockableSealer(TokenSealer& real) : real(real) {}
    // While locked, the real sealer is not reached. The kind of the error matters: Locked makes
    // the client wait for the storage instead of dropping the session.
    Result<std::string> Seal(std::string_view bytes) override {
        if (locked) return Fail(ErrorKind::Locked, "the keyring is locked");
        return real.Seal(bytes);
    }
    Result<std::string> Unseal(std::string_view sealed) override {
        if (locked) return Fail(ErrorKind::Locked, "the keyring is locked");
        return real.Unseal(sealed);
    }
    // Borrowed, so the real sealer must outlive this one.
    TokenSealer& real;
    // Atomic, so that the test can flip it while the running client calls Seal or Unseal, from
    // whichever thread.
    std::atomic<bool> locked = false;
};

}  // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase() and
// cleanupTestCase() once around them all and init() and cleanup() around each test. The fixtures
// are optionals and unique pointers so that they can be rebuilt for each test.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Captures the log of the whole run, beside m_log, which is renewed for each test and
        // within some of them. cleanupTestCase() searches it.
        m_allLog.emplace();
        // The private bus of this test stands in for the system bus too, where logind would be.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    }

    void init() {
        m_dbDir.emplace();
        auto db = portal::PortalDb::Open((m_dbDir->path() / "portal.db").string());
        QVERIFY(db.has_value());
        m_db = std::move(*db);
        QVERIFY(m_db->AddUser("Sam Staff", kEmail, kPassword, "North Campus").has_value());
        // The server works on *m_db, so the database is opened first here and closed last in
        // cleanup().
        m_server = std::make_unique<portal::PortalServer>(*m_db, portal::ServerOptions{});
        QVERIFY(m_server->Start().has_value());
        m_config.emplace();
        // The client looks for its session file under this folder. A new one for each test means
        // no session is found unless the test saves one.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_config->path().string()));
        m_log.emplace();
        m_notifier = std::make_unique<RecordingNotifier>();
        m_sealer = MakePlatformSealer();
        // Set again for each test, because some add the test portal. Without that entry, a saved
        // token that names no portal is not used with m_server.
        m_unboundTokenPortals = {std::string(DefaultPortalURL())};
    }

    void cleanup() {
        // The application goes first: it holds raw pointers to the notifier and the sealer, and
        // its tasks still talk to the server. The server then goes before its database.
        m_app.reset();
        // The dashboard must have gone with the application, or the next test would start with one
        // already active.
        QVERIFY(ui::activeDashboard() == nullptr);
        m_server.reset();
        m_db.reset();
        m_dbDir.reset();
        m_log.reset();
        m_config.reset();
    }

    void cleanupTestCase() {
        const std::string all = m_allLog->joined();
        QVERIFY2(all.find(kPassword) == std::string::npos, "the password reached the log");
        // Holds the tokens validToken() made in all the tests, so one check covers the whole run.
        for (const auto& token : m_tokens) QVERIFY2(all.find(token) == std::string::npos, "a token reached the log");
        // Shows that the capture worked: an empty log would pass the two searches above as well.
        QVERIFY(all.find("Logged in user:") != std::string::npos);
    }

    void restoredSessionConfirmed_opensTheDashboardDirectly() {
        saveSession(validToken(), "Sam Staff");
        // Dated a minute before the start, so it is listed on the dashboard but not notified;
        // hence the empty notifier below.
        m_db->AddAlert("Drill", "Practice", "Info", "North Campus", utcText(-60s));
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(m_app->loginWindow() == nullptr);
        QCOMPARE(dashboard()->Username(), QString("Sam Staff"));
        // order() reads the log once and does not wait, so the wait for the first poll's result
        // has to come before it.
        QTRY_VERIFY(m_log->contains("Historical alert"));
        QVERIFY(order({"Existing session found for Sam Staff", "Session validated", "Desktop alert polling started"}));
        QTRY_COMPARE(dashboard()->Alerts().size(), 1u);
        QVERIFY(m_notifier->sent().empty());
        QVERIFY(fs::exists(sessionPath()));
    }

    void refusedSession_isRemovedBeforeTheSignInWindowShows() {
        // The portal has no such token, so this is a refusal, not a failure to reach it, and the
        // file must already be gone when the window is seen.
        saveSession("no-such-token", "Sam Staff");
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QVERIFY(!fs::exists(sessionPath()));
        QVERIFY(order({"Existing session found for Sam Staff", "Session invalid"}));
        QVERIFY(dashboard() == nullptr);
    }

    void unreachablePortal_keepsTheFileAndOpensTheDashboard() {
        // Starting and stopping a server gives a URL with a port on which nothing listens any
        // more, so connecting fails quickly instead of running into the timeout.
        test::LoopbackServer closed;
        closed.start();
        const std::string url = closed.url();
        closed.stop();
        // Saved for the closed URL, because a session saved for another portal would not be tried
        // there at all.
        saveSession(validToken(), "Sam Staff", url);
        launch(url);
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(fs::exists(sessionPath()));
        QVERIFY(m_log->contains("Session check failed: "));
        QVERIFY(!m_log->contains("Session invalid"));
        QTRY_VERIFY(dashboard()->Status()->text().startsWith("Cannot reach Pellicor - retrying every "));
    }

    void emptyObjectFile_isCheckedWithAnEmptyTokenAndRemoved() {
        // The missing fields are read as empty: the name is blank at the end of the log line, and
        // the empty token ends as an invalid session.
        writeSessionFile("{}");
        m_unboundTokenPortals.push_back(m_server->url());  // files of an earlier version, at its portal
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        QVERIFY(m_log->lines().front() == "Existing session found for ");
        QVERIFY(m_log->contains("Session invalid"));
        QVERIFY(!fs::exists(sessionPath()));
    }

    void malformedFile_leavesTheSignInWindowAndTheFile() {
        // Cut off in the middle of the object, so it does not parse. Unlike the empty object
        // above, it is neither logged nor removed.
        writeSessionFile("{\"token\":");
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QVERIFY(fs::exists(sessionPath()));
        QVERIFY(m_log->lines().empty());
    }

    void failedSignIn_saysWhyAndChangesNothingElse() {
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        signIn(kEmail, "wrong password");
        QTRY_VERIFY(m_log->contains("Login failed: Invalid email or password"));
        // The button is enabled again once the answer has been dealt with, so the checks below see
        // the window settled.
        QTRY_VERIFY(field("signInButton")->isEnabled());
        QCOMPARE(status(), QString("Sign-in failed: Invalid email or password"));
        QCOMPARE(qobject_cast<QLineEdit*>(field("passwordEntry"))->text(), QString("wrong password"));
        QVERIFY(dashboard() == nullptr);
        QVERIFY(!fs::exists(sessionPath()));
    }

    void signInLongAfterStart_notifiesAlertsCreatedInBetween() {
        m_db->AddAlert("Before start", "m", "Info", "North Campus", utcText(-120s));
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        // Dated ahead, so it counts as newer than the start whatever the rounding to seconds. It
        // exists before the sign-in, and must still be notified.
        m_db->AddAlert("While signed out", "m", "CRITICAL", "North Campus", utcText(5s));
        QTest::qWait(300);
        signIn(kEmail, kPassword);
        QTRY_VERIFY(dashboard() != nullptr);
        QTRY_VERIFY(m_app->loginWindow() == nullptr);
        QTRY_VERIFY(!m_notifier->titles().empty());
        // Leaves time for about three more polls at 100 ms each, which could wrongly notify the
        // old alert or repeat the new one, before the exact list is compared.
        QTest::qWait(300);
        QCOMPARE(m_notifier->titles(), std::vector<std::string>({"While signed out - North Campus"}));
        QVERIFY(m_notifier->sent()[0].critical);
        QVERIFY(m_log->contains("Logged in user:"));
        QCOMPARE(dashboard()->Username(), QString("Sam Staff"));
        QVERIFY(fs::exists(sessionPath()));
        std::ifstream file(sessionPath());
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        QVERIFY(bytes.find(R"("email":"staff@school.example")") != std::string::npos);
        // Exactly 0600: the comparison also fails if the group or others get a permission.
        QCOMPARE(fs::status(sessionPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }

    void unwritableSessionFile_stillOpensTheDashboardAndStartsBothTasks() {
        // A plain file where the session's folder belongs makes saving fail even for root, whom
        // file permissions would not stop.
        std::ofstream(m_config->path() / "Orvane") << "not a folder";
        m_db->AddAlert("Visible", "m", "Info", "North Campus", utcText(-30s));
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        signIn(kEmail, kPassword);
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(m_log->contains("Unable to save session: "));
        QTRY_VERIFY(dashboard() != nullptr && !dashboard()->Alerts().empty());
        // The alerts above show that the poller runs, and this line that the heartbeat does.
        QTRY_VERIFY(m_log->contains("Heartbeat OK"));
    }

    void expiry_returnsToSignIn_thenANewSessionNotifiesOnlyWhatIsNew() {
        m_db->AddAlert("Seen before expiry", "m", "Info", "North Campus", utcText(3s));
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        signIn(kEmail, kPassword);
        QTRY_COMPARE(m_notifier->titles().size(), 1u);
        // Revoked in the database, so the client learns of it only from the portal's next answer.
        // value_or(0) makes a database error fail the check just as finding no session does.
        QVERIFY(m_db->RevokeSessions(kEmail).value_or(0) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible(), 10000);
        QVERIFY(dashboard() == nullptr);
        QVERIFY(!m_app->signedIn());
        QCOMPARE(status(), QString("Your session has expired. Please sign in again."));
        QVERIFY(!fs::exists(sessionPath()));
        QVERIFY(m_log->contains("Session expired"));
        // The second entry is the notice of the expiry, which titles() lists below as "Orvane".
        QTRY_COMPARE(m_notifier->sent().size(), 2u);
        QCOMPARE(m_notifier->sent()[1].content, std::string("Your session has expired. Please sign in again."));

        m_db->AddAlert("While nobody was signed in", "m", "Info", "North Campus", utcText(3s));
        signIn(kEmail, kPassword);
        QTRY_VERIFY(dashboard() != nullptr);
        // Both alerts are listed, since the new dashboard loads them afresh, but the first must
        // not be notified a second time.
        QTRY_COMPARE(dashboard()->Alerts().size(), 2u);
        QTest::qWait(300);
        QCOMPARE(m_notifier->titles(), std::vector<std::string>({"Seen before expiry - North Campus", "Orvane",
                                                                 "While nobody was signed in - North Campus"}));
    }

    void closingTheSignInWindowEndsTheRun_closingTheDashboardDoesNot() {
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        signIn(kEmail, kPassword);
        QTRY_VERIFY(dashboard() != nullptr);
        // The event loop goes on after the dashboard is closed; only the fallback ends it.
        QTimer::singleShot(50, [this] { dashboard()->Window()->close(); });
        // The code 7 comes only from this timer, while a run ended by its last window gives 0.
        // Getting 7 therefore means that the loop went on for some 450 ms after the dashboard
        // closed.
        QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QVERIFY(!m_app->signedIn());  // leaving the loop stopped and joined the session's tasks

        m_app.reset();
        // The sign-in above saved a session, which would open the dashboard instead of the sign-in
        // window needed here.
        fs::remove(sessionPath());
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QTimer::singleShot(50, [this] { m_app->loginWindow()->close(); });
        // Turns a run that does not end into a failed comparison instead of a test that hangs.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 0);  // the last window closed ends the run
    }

    void logout_asksThenEndsTheSession() {
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr);
        signIn(kEmail, kPassword);
        QTRY_VERIFY(dashboard() != nullptr);
        auto* window = dashboard()->Window();
        QTest::mouseClick(window->findChild<QPushButton*>("logoutButton"), Qt::LeftButton);
        // Looked up directly after the click, so the dialog must exist by then. It must not run an
        // event loop of its own either, as mouseClick would then not return until it was answered.
        auto* confirm = window->findChild<QMessageBox*>("logoutConfirmDialog");
        QVERIFY(confirm != nullptr);
        QCOMPARE(confirm->text(), QString("Sign out of Orvane? This computer will stop showing alerts until "
                                          "someone signs in again."));
        QTest::mouseClick(confirm->button(QMessageBox::No), Qt::LeftButton);
        QTest::qWait(50);
        QVERIFY(dashboard() != nullptr);
        // Asks a second time and finds the dialog by name again, because the one behind `confirm`
        // may have been deleted once it was answered.
        QTest::mouseClick(window->findChild<QPushButton*>("logoutButton"), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QMessageBox*>("logoutConfirmDialog")->button(QMessageBox::Yes),
                          Qt::LeftButton);
        QTRY_VERIFY(dashboard() == nullptr);
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        // Leaving on purpose is not shown as an expiry: no message in the window and, below, no
        // such line in the log.
        QCOMPARE(status(), QString());
        QVERIFY(!fs::exists(sessionPath()));
        QVERIFY(!m_log->contains("Session expired"));
    }

    // After a resume from sleep (logind's PrepareForSleep(false)) the client polls and checks the
    // session at once; the same signal from anyone but logind does nothing.
    void resumeFromSleep_pollsAndChecksAtOnce() {
        saveSession(validToken(), "Sam Staff");
        launch("", 1h, 1h);  // no tick of their own during the test
        // The first poll comes with the start, not after a period. With periods of an hour, a
        // second one within the test can only come from the signal.
        QTRY_COMPARE(m_log->count("Alert response status:"), 1u);

        QDBusConnection logind =
            QDBusConnection::connectToBus(QString::fromUtf8(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "stand-in-logind");
        QVERIFY(logind.isConnected());
        // A QVERIFY that fails in here returns from the lambda alone; the test is marked as failed
        // but runs on.
        const auto prepareForSleep = [&logind](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/login1",
                                                             "org.freedesktop.login1.Manager", "PrepareForSleep");
            signal << sleeping;
            QVERIFY(logind.send(signal));
        };
        prepareForSleep(false);  // not logind yet: no name
        QTest::qWait(300);
        QCOMPARE(m_log->count("Alert response status:"), 1u);

        QVERIFY(logind.registerService("org.freedesktop.login1"));
        prepareForSleep(true);  // going to sleep: nothing
        prepareForSleep(false);
        QTRY_COMPARE(m_log->count("Alert response status:"), 2u);
        QTRY_VERIFY(m_log->contains("Heartbeat OK"));
        QVERIFY(order({"Resumed; polling now"}));
        // Exactly one line: neither the signal sent before the name was owned nor the one for
        // going to sleep has added its own.
        QCOMPARE(m_log->count("Resumed; polling now"), 1u);
        logind.unregisterService("org.freedesktop.login1");
        QDBusConnection::disconnectFromBus("stand-in-logind");
    }

    // A keyring that is locked (or not running) at start costs nothing: the file stays, the token
    // is sent nowhere, the sign-in window says why and still works, and the session comes back by
    // itself once the keyring opens.
    void lockedKeyring_waitsAndRestoresTheSessionWhenItOpens() {
        LockableSealer sealer(*m_sealer);
        // Saved while the sealer is still open, since a locked one could not seal the token.
        saveSession(validToken(), "Sam Staff");
        sealer.locked = true;
        // Retries the storage every 200 ms instead of launch()'s usual 10 s, so that the wait of
        // 500 ms below covers more than one attempt.
        launch("", 100ms, 200ms, false, &sealer, 200ms);
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QVERIFY(status().startsWith("Secure storage is locked - unlock it to continue"));
        QVERIFY(m_log->contains("Waiting for secure storage: "));
        QTest::qWait(500);  // a few retries while locked: said once
        QCOMPARE(m_log->count("Waiting for secure storage"), 1u);
        QVERIFY(fs::exists(sessionPath()));
        QVERIFY(dashboard() == nullptr);
        QVERIFY(!m_log->contains("Session invalid"));
        QVERIFY(!m_log->contains("Existing session found"));
        sealer.locked = false;
        QTRY_VERIFY(dashboard() != nullptr);
        QTRY_VERIFY(m_log->contains("Desktop alert polling started"));  // the poller's thread says it
        QTRY_VERIFY(m_app->loginWindow() == nullptr || !m_app->loginWindow()->isVisible());
        QVERIFY(order({"Existing session found for Sam Staff", "Session validated", "Desktop alert polling started"}));
        m_app.reset();  // before the sealer goes
    }

    // The same with the real Secret Service: stopped (the bus then starts a locked one), and
    // started again unlocked; its return on the bus brings the session back at once.
    void secretServiceStoppedAndStartedAgain_restoresTheSession() {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        // The reply reads as 0 when nobody owns the name, and the test is then skipped.
        const uint keyringPid = bus->servicePid("org.freedesktop.secrets");
        if (keyringPid == 0) QSKIP("needs the keyring of with-keyring.sh");
        // The token has to be sealed before the keyring is stopped.
        saveSession(validToken(), "Sam Staff");
        QCOMPARE(::kill(static_cast<pid_t>(keyringPid), SIGTERM), 0);
        QTRY_VERIFY(!bus->isServiceRegistered("org.freedesktop.secrets"));
        launch("", 100ms, 200ms, false, nullptr, 1h);  // no timed retry during the test
        QTRY_VERIFY_WITH_TIMEOUT(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible(), 15000);
        QVERIFY(m_log->contains("Waiting for secure storage: "));
        QVERIFY(fs::exists(sessionPath()));

        QProcess keyring;
        keyring.start("gnome-keyring-daemon", {"--replace", "--unlock", "--components=secrets"});
        QVERIFY(keyring.waitForStarted());
        keyring.write("orvane-test");
        // The daemon reads the password from its standard input up to the end, so the channel is
        // closed before waiting for it.
        keyring.closeWriteChannel();
        QVERIFY(keyring.waitForFinished(10000));  // it forks and leaves the daemon running
        QTRY_VERIFY_WITH_TIMEOUT(dashboard() != nullptr, 15000);
        QVERIFY(order({"Existing session found for Sam Staff", "Session validated"}));
        QTRY_VERIFY(m_app->loginWindow() == nullptr || !m_app->loginWindow()->isVisible());
    }

    // A saved session belongs to the portal it was made for: another portal gets nothing.
    void savedSessionOfAnotherPortal_isSentNowhereAndKept() {
        test::LoopbackServer other;
        // Answers any GET with success, so a token sent here by mistake would be counted and could
        // even open the dashboard.
        other.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"success":true})", "application/json");
        });
        other.start();
        saveSession(validToken(), "Sam Staff");  // for m_server
        launch(other.url());
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        // Gives a stray request time to arrive before the count is compared with zero.
        QTest::qWait(200);
        QCOMPARE(other.requestCount(), 0u);
        QVERIFY(fs::exists(sessionPath()));
        QVERIFY(dashboard() == nullptr);
    }

    // A token that cannot be put into a request header is handled like one the portal refused.
    void tokenWithALineBreak_isRefusedWithoutARequest() {
        // In the raw string, \r\n are JSON escapes that decoding turns into a real line break. Put
        // into a request as it is, the token would begin a second header.
        writeSessionFile(R"({"token":"abc\r\nX-Injected: 1","user_id":1,"user_name":"Sam","device_id":1,"email":"a"})");
        m_unboundTokenPortals.push_back(m_server->url());  // files of an earlier version, at its portal
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QVERIFY(m_log->contains("Session invalid"));
        QVERIFY(!fs::exists(sessionPath()));
        QVERIFY(!m_log->contains("Session check failed"));
    }

    // A notified CRITICAL alert takes over the screen; one loaded silently, or a HIGH one, does not.
    void criticalAlertTakesOverOnlyWhenNotified() {
        m_db->AddAlert("Old lockdown", "Earlier today", "CRITICAL", "North Campus", utcText(-120s));
        saveSession(validToken(), "Sam Staff");
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        QTRY_COMPARE(dashboard()->Alerts().size(), 1u);
        m_db->AddAlert("Water leak", "Avoid the gym", "HIGH", "North Campus", utcText(2s));
        QTRY_COMPARE(dashboard()->Alerts().size(), 2u);
        // The HIGH alert is already listed, so a takeover by it would show within this short wait.
        QTest::qWait(100);
        QCOMPARE(takeoverWindows(), 0);
        m_db->AddAlert("Intruder", "Lock your doors", "CRITICAL", "North Campus", utcText(2s));
        QTRY_VERIFY(takeoverWindows() > 0);
        // One window for each screen.
        QCOMPARE(takeoverWindows(), static_cast<int>(QGuiApplication::screens().size()));
        QVERIFY(m_app->session()->takeover().isShown());
        QCOMPARE(m_app->session()->takeover().alerts().size(), 1u);
        QCOMPARE(m_app->session()->takeover().alerts()[0].item.Title, std::string("Intruder"));
        // These are the water leak and the intruder; the old lockdown was loaded without a
        // notification.
        QCOMPARE(m_notifier->sent().size(), 2u);  // and the notifications, as before
    }

    // A CRITICAL alert nobody has acknowledged stays on the screen when its session ends (here the
    // portal refuses the session): it is not lost with the dashboard, nor skipped by the next one.
    void unacknowledgedAlertOutlivesItsSession() {
        saveSession(validToken(), "Sam Staff");
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        m_db->AddAlert("Intruder", "Lock your doors", "CRITICAL", "North Campus", utcText(2s));
        QTRY_VERIFY(takeoverWindows() > 0);
        QVERIFY(m_db->RevokeSessions(kEmail).value_or(0) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible(), 10000);
        QVERIFY(!m_app->signedIn());
        // The windows stay, one for each screen, although the session that raised them has ended.
        QCOMPARE(takeoverWindows(), static_cast<int>(QGuiApplication::screens().size()));
        // Ending the session must not count as an acknowledgement.
        QVERIFY(!m_log->contains("acknowledged"));
    }

    // A portal under strain answers everything with a refusal in a 503: the saved session is kept,
    // the dashboard opens and says so in plain words, and polling goes on.
    void busyPortal_keepsTheSessionAndSaysSo() {
        test::HttpServer busy([](const test::SeenRequest&) {
            return test::HttpReply(503, R"({"success":false,"message":"Server busy"})", "application/json",
                                   {{"Retry-After", "1"}});
        });
        // Saved for the busy server, since a session bound to m_server would not be sent to it.
        saveSession(validToken(), "Sam Staff", busy.url());
        launch(busy.url());
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(fs::exists(sessionPath()));
        QVERIFY(m_log->contains("Session check failed: Server busy"));
        QVERIFY(!m_log->contains("Session invalid"));
        QTRY_COMPARE(dashboard()->Status()->text(), QString("Pellicor is busy - retrying"));
        // A second line shows that polling went on after the first refusal. A pause of one second,
        // as Retry-After asks, still fits into the five seconds QTRY_VERIFY waits by default.
        QTRY_VERIFY(m_log->count("Alert polling error: alerts API returned HTTP 503") >= 2);
        QVERIFY(m_app->signedIn());
    }

    // A takeover nobody acknowledged comes back after a restart, though its alert is now old; once
    // acknowledged, it does not.
    void unacknowledgedCritical_takesOverAgainAfterARestart() {
        const std::string token = validToken();
        saveSession(token, "Sam Staff");
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        // Dated now and not ahead, so that the wait below is enough to make it older than the next
        // start.
        m_db->AddAlert("Intruder", "Lock your doors", "CRITICAL", "North Campus", utcText(0s));
        QTRY_VERIFY(takeoverWindows() > 0);
        // Ends the client without an acknowledgement. The windows go with it, while the record in
        // unacknowledgedFile stays in m_config, which lasts for the whole test.
        m_app.reset();
        QCOMPARE(takeoverWindows(), 0);
        // The next start is two seconds later than the alert: old now, though the portal stamps whole
        // seconds and its Date tells its clock to the second.
        QTest::qWait(2100);

        // A new capture, so that the line looked for below can only come from this second run.
        m_log.emplace();
        launch();
        QTRY_VERIFY(takeoverWindows() > 0);
        QVERIFY(m_log->contains("Historical alert"));
        // The notifier is shared by both runs, so the one entry is the notification of the first.
        QCOMPARE(m_notifier->sent().size(), 1u);  // the takeover again, not the notification
        m_app->session()->takeover().acknowledge();
        QCOMPARE(takeoverWindows(), 0);
        m_app.reset();

        m_log.emplace();
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        QTRY_VERIFY(m_log->contains("Historical alert"));
        // The alert has been loaded by now; this gives a takeover time to show if one were still
        // to come.
        QTest::qWait(200);
        QCOMPARE(takeoverWindows(), 0);
    }

    // A token an earlier version saved names no portal: it goes to a portal that version used without
    // a command line, and to no other. Elsewhere the sign-in window opens and the file stays as it was.
    void earlierVersionsToken_goesOnlyToThePortalItWasMadeWith() {
        const std::string bytes =
            EncodeSession(Session{validToken(), m_userId, "Sam Staff", m_deviceId, kEmail});  // the token plain
        writeSessionFile(bytes);
        m_log.emplace();
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        QVERIFY(m_log->contains("Saved session not used:"));
        QVERIFY(!m_log->contains("Existing session found"));
        std::ifstream kept(sessionPath(), std::ios::binary);
        // Compared byte for byte: a token that is not used must not be rewritten in the new form
        // either.
        QCOMPARE(std::string(std::istreambuf_iterator<char>(kept), {}), bytes);
        m_app.reset();

        m_log.emplace();
        // The list now names this portal, so the same file is accepted, and afterwards saved again
        // in the present form.
        m_unboundTokenPortals.push_back(m_server->url());
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(order({"Existing session found for Sam Staff", "Session validated",
                       "Saved session updated to this version's form"}));
    }

    // What a second start asks for: the dashboard shown and raised, or the sign-in window.
    void activation_showsTheWindowTheUserNeeds() {
        launch();
        QTRY_VERIFY(m_app->loginWindow() != nullptr && m_app->loginWindow()->isVisible());
        m_app->loginWindow()->hide();
        m_app->activate();
        // Checked without waiting, so activate() must have shown the window by the time it
        // returns.
        QVERIFY(m_app->loginWindow()->isVisible());
        m_app.reset();

        saveSession(validToken(), "Sam Staff");
        launch();
        QTRY_VERIFY(dashboard() != nullptr);
        dashboard()->Window()->close();  // hidden (minimised without a tray)
        m_app->activate();
        QVERIFY(dashboard()->Window()->isVisible());
        QVERIFY(!dashboard()->Window()->isMinimized());
    }

    // Started at sign-in to the desktop: without a tray to wait in, the dashboard shows all the same.
    void backgroundStartWithoutTray_showsTheDashboard() {
        saveSession(validToken(), "Sam Staff");
        // The periods are launch()'s defaults, spelled out only to reach the background flag.
        launch("", 100ms, 200ms, true);
        QTRY_VERIFY(dashboard() != nullptr);
        QVERIFY(dashboard()->Window()->isVisible());
    }

private:
    // Starts the client on the test portal, or on `url` if one is given. The new application is
    // built before the assignment destroys an old one, so a test that starts twice resets m_app
    // first and the two do not overlap.
    void launch(std::string url = "", std::chrono::nanoseconds pollPeriod = 100ms,
                std::chrono::nanoseconds heartbeatPeriod = 200ms, bool background = false,
                TokenSealer* sealer = nullptr, std::chrono::nanoseconds storageRetry = 10s) {
        app::AppOptions options;
        options.portalUrl = url.empty() ? m_server->url() : url;
        options.unboundTokenPortals = m_unboundTokenPortals;
        options.http.timeout = 3s;
        options.pollPeriod = pollPeriod;
        options.heartbeatPeriod = heartbeatPeriod;
        options.background = background;
        options.notifier = m_notifier.get();
        options.sealer = sealer != nullptr ? sealer : m_sealer.get();
        options.storageRetryPeriod = storageRetry;
        // Lies in the test's own folder, so it outlasts a restart within a test but does not reach
        // the next one.
        options.unacknowledgedFile = m_config->path() / "state" / "unacknowledged.json";
        m_app = std::make_unique<app::Application>(*qApp, options);
        m_app->start();
    }

    // Makes a session directly in the database, without a sign-in over HTTP. Each call adds a
    // device and a session, notes the token for cleanupTestCase() and sets the two ids that
    // saveSession() stores.
    std::string validToken() {
        auto user = m_db->CheckPassword(kEmail, kPassword);
        auto device = m_db->AddDevice((*user)->id, "Pellicor");
        auto token = m_db->CreateSession((*user)->id, *device, 3600);
        m_tokens.push_back(*token);
        m_deviceId = *device;
        m_userId = (*user)->id;
        return *token;
    }
    // Writes the file through SessionStore with the fixture's sealer, bound to `url` or else to
    // m_server. Passing validToken() as the argument works because it runs before this body reads
    // the ids. A failed QVERIFY ends this helper, not the test that called it.
    void saveSession(const std::string& token, const std::string& name, std::string url = "") {
        SessionStore store(*m_sealer);
        if (url.empty()) url = m_server->url();
        QVERIFY(store.SaveSession(url, token, m_userId, name, m_deviceId, kEmail).has_value());
        m_log.emplace();  // start-up's lines only
    }
    // Goes round SessionStore and its sealing, for contents it would not write itself: broken,
    // empty or in an earlier form.
    void writeSessionFile(const std::string& bytes) {
        fs::create_directories(m_config->path() / "Orvane");
        std::ofstream(sessionPath()) << bytes;
    }
    fs::path sessionPath() const { return m_config->path() / "Orvane" / "session.json"; }

    // Recognises the windows by their title, so this text has to change together with the
    // takeover's, or a shown takeover would count as none.
    static int takeoverWindows() {
        int shown = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            shown += w->isVisible() && w->windowTitle() == "Orvane - CRITICAL alert" ? 1 : 0;
        }
        return shown;
    }
    // The dashboard of the running session, if one runs.
    ui::Dashboard* dashboard() const {
        // Null before a session begins and again after it ends. Tests ask anew each time, as a
        // pointer kept from earlier would dangle once the session is over.
        return m_app != nullptr && m_app->session() != nullptr ? &m_app->session()->dashboard() : nullptr;
    }
    // Needs the sign-in window to exist, so tests wait for loginWindow() first. The same holds for
    // status() and signIn().
    QWidget* field(const char* name) { return m_app->loginWindow()->findChild<QWidget*>(name); }
    QString status() { return m_app->loginWindow()->findChild<QLabel*>("statusLabel")->text(); }
    // Fills in the form and clicks as a person would. The portal's answer comes later, so callers
    // wait for its effect.
    void signIn(const char* email, const char* password) {
        qobject_cast<QLineEdit*>(field("emailEntry"))->setText(email);
        qobject_cast<QLineEdit*>(field("passwordEntry"))->setText(password);
        QTest::mouseClick(qobject_cast<QPushButton*>(field("signInButton")), Qt::LeftButton);
    }
    // The lines appear in this order (others may come between).
    bool order(const std::vector<std::string>& expected) {
        // `next` is the index of the line awaited and moves only on an exact match. For A, B
        // expected, a log of A, X, B ends with 2 and passes, while B, A ends with 1 and fails.
        std::size_t next = 0;
        for (const auto& line : m_log->lines()) {
            if (next < expected.size() && line == expected[next]) ++next;
        }
        if (next != expected.size()) qWarning("log was:\n%s", m_log->joined().c_str());
        return next == expected.size();
    }

    // Members are destroyed in reverse order, so even without cleanup() m_app goes before the
    // sealer, the notifier, the server and the database. Keep it declared after them.
    std::optional<test::TempDir> m_dbDir;
    std::unique_ptr<portal::PortalDb> m_db;
    std::unique_ptr<portal::PortalServer> m_server;
    std::optional<test::TempDir> m_config;
    std::optional<test::LogCapture> m_log;
    std::optional<test::LogCapture> m_allLog;
    std::unique_ptr<RecordingNotifier> m_notifier;
    std::unique_ptr<TokenSealer> m_sealer;
    std::unique_ptr<app::Application> m_app;
    std::vector<std::string> m_tokens;
    std::vector<std::string> m_unboundTokenPortals;
    // Set by validToken() and kept from one test to the next, so a test that saves a made-up token
    // stores whatever ids were set last, or 0.
    std::int64_t m_deviceId = 0;
    std::int64_t m_userId = 0;
};

// Creates the application object that launch() hands on as *qApp, then runs the slots.
QTEST_MAIN(StartupTest)
#include "startup_test.moc"
