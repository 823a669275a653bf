#pragma once

// Application: start-up, sign-in and the session lifecycle. UI thread only.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "base/clock.h"
#include "login.h"
#include "monitoring/alerts.h"
#include "monitoring/unacknowledged.h"
#include "net/http.h"
#include "platform/autostart.h"
#include "portal/config.h"
#include "running_session.h"
#include "session/session_flow.h"
#include "session/sessions.h"
#include "system_events.h"

class QApplication;

namespace orvane::ui {
class CriticalTakeover;
class DesktopNotifier;
}  // namespace orvane::ui

namespace orvane::app {

// What start-up may be given instead of the defaults (tests shorten periods and limits).
struct AppOptions {
    std::string portalUrl = std::string(DefaultPortalURL());
    // The portals a token saved by an earlier version (bound to no portal) may be sent to: those
    // that version used without a command line, the default compiled in and the administrator's.
    std::vector<std::string> unboundTokenPortals = {std::string(DefaultPortalURL())};
    HttpOptions http;
    std::chrono::nanoseconds pollPeriod = std::chrono::seconds(10);
    std::chrono::nanoseconds heartbeatPeriod = std::chrono::seconds(60);
    Clock* clock = &SystemClock();
    Notifier* notifier = nullptr;    // default: desktop notifications over D-Bus
    TokenSealer* sealer = nullptr;   // default: the platform's
    Autostart* autostart = nullptr;  // default: the platform's
    bool background = false;         // started at sign-in to the desktop: a restored session stays in the tray
    std::chrono::nanoseconds storageRetryPeriod = std::chrono::seconds(10);  // while the keyring is locked
    // Where CRITICAL alerts taken over and not yet acknowledged are kept across restarts; empty:
    // nowhere.
    std::filesystem::path unacknowledgedFile = UnacknowledgedFile();
};

// The spine of a run: restores or establishes a session, opens the right window, owns the running
// session (its dashboard and background tasks), and ends it (expiry, logout, quit) before anything
// else goes. Lives on the UI thread; the saved-session check and the sign-in run on worker threads
// of its own, which hand their outcome back with RunOn and are joined at shutdown.
class Application final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Application)

public:
    Application(QApplication& app, AppOptions options);
    ~Application() override;

    // Reads the clock and checks a saved session in the background; then opens a window.
    void start();
    // Shows the window the user needs now (the dashboard, or the sign-in window), raised: what a
    // second start of the program asks for, with the token it was launched with (see BringToFront).
    void activate(const QString& activationToken = {});

    // State, for tests.
    ui::LoginWindow* loginWindow() const { return m_login.data(); }
    bool signedIn() const { return m_session != nullptr; }
    RunningSession* session() const { return m_session.get(); }
    SysTime startTime() const { return m_startTime; }

private:
    void checkSavedSession();
    void savedSessionChecked(RestoredSession restored);
    void showLogin(const QString& status);
    void onLogin(const QString& email, const QString& password);
    void loginFinished(Result<SignedIn> signedIn);
    // Starts the session's tasks and opens its dashboard; `failure`: the portal could not confirm
    // the saved session at start, and the dashboard says why.
    void beginSession(Config config, const std::optional<Error>& failure, const std::string& userName);
    void connectNotifier(ui::Dashboard& dashboard);
    void resumed();
    void networkBack();
    void endSession(bool expired);
    void confirmLogout();
    void shutdown();

    QApplication& m_app;
    AppOptions m_options;
    std::unique_ptr<TokenSealer> m_ownSealer;
    std::unique_ptr<Autostart> m_ownAutostart;
    std::unique_ptr<ui::DesktopNotifier> m_desktopNotifier;  // unless the options give a notifier
    TokenSealer* m_sealer;
    Notifier* m_notifier;
    Autostart* m_autostart;
    SystemEvents* m_systemEvents = nullptr;
    bool m_activateWhenReady = false;  // asked to show a window before the start-up check ended
    SessionStore m_store;
    SessionFlow m_flow;
    SysTime m_startTime{};
    SteadyTime m_startSteady{};
    QPointer<ui::LoginWindow> m_login;
    // Outlives each session: CRITICAL alerts not yet acknowledged stay on the screen after it ends.
    std::unique_ptr<ui::CriticalTakeover> m_takeover;
    // The signed-in user's unacknowledged alerts; kept after the session ends, so that what is
    // acknowledged later is still written down, until another user signs in.
    std::shared_ptr<UnacknowledgedAlerts> m_unacknowledged;
    std::int64_t m_unacknowledgedUser = 0;
    std::unique_ptr<RunningSession> m_session;
    std::int64_t m_notifiedUpTo = 0;  // the largest alert ID handled by earlier sessions of this run
    std::stop_source m_workersStop;
    std::jthread m_checkTask;
    bool m_checking = false;   // a saved-session check is under way
    QString m_storageText;     // what the sign-in window last said about the secure storage
    bool m_signingIn = false;  // a sign-in is under way
    QTimer m_storageRetry;
    std::jthread m_loginTask;
};

}  // namespace orvane::app
