#include "application.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "base/log.h"
#include "dashboard.h"
#include "desktop_notifier.h"
#include "hand_over.h"
#include "login.h"
#include "logo.h"
#include "net/network_change.h"
#include "portal_theme.h"
#include "session/status_words.h"
#include "takeover/critical_takeover.h"
#include "tray_icon.h"
#include "window_activation.h"

namespace orvane::app {

namespace {
constexpr const char* kExpiredText =
    QT_TRANSLATE_NOOP("orvane::app::Application", "Your session has expired. Please sign in again.");
}  // namespace

Application::Application(QApplication& app, AppOptions options)
    : m_app(app),
      m_options(std::move(options)),
      m_ownSealer(m_options.sealer == nullptr ? MakePlatformSealer() : nullptr),
      m_ownAutostart(m_options.autostart == nullptr
                         ? MakePlatformAutostart(QCoreApplication::applicationFilePath().toStdString())
                         : nullptr),
      m_desktopNotifier(m_options.notifier == nullptr ? std::make_unique<ui::DesktopNotifier>() : nullptr),
      m_sealer(m_options.sealer != nullptr ? m_options.sealer : m_ownSealer.get()),
      m_notifier(m_options.notifier != nullptr ? m_options.notifier : m_desktopNotifier.get()),
      m_autostart(m_options.autostart != nullptr ? m_options.autostart : m_ownAutostart.get()),
      m_store(*m_sealer),
      m_flow(m_store, m_options.portalUrl, m_options.unboundTokenPortals) {
    connect(&m_app, &QCoreApplication::aboutToQuit, this, &Application::shutdown);
}

Application::~Application() {
    shutdown();
}

void Application::start() {
    m_app.setWindowIcon(ui::AppMark());
    ui::InstallTheme(m_app, ui::NewPortalTheme(ui::DefaultTheme()), ui::DesktopVariant());
    m_takeover = std::make_unique<ui::CriticalTakeover>();
    // An acknowledged alert is done with: it is no longer kept to take over again, and its desktop
    // notification, which stays until dismissed, is taken down.
    connect(m_takeover.get(), &ui::CriticalTakeover::acknowledged, this, [this](const std::vector<std::int64_t>& ids) {
        if (m_unacknowledged) m_unacknowledged->Remove(ids);
        if (m_desktopNotifier) m_desktopNotifier->closeAlerts(ids);
    });
    m_startTime = m_options.clock->now();
    m_startSteady = m_options.clock->steadyNow();
    m_systemEvents = new SystemEvents(this);
    connect(m_systemEvents, &SystemEvents::resumed, this, &Application::resumed);
    connect(m_systemEvents, &SystemEvents::networkBack, this, &Application::networkBack);

    // A keyring that was locked or not running at start: tried again every period, and as soon
    // as the Secret Service appears on the bus.
    m_storageRetry.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(m_options.storageRetryPeriod));
    connect(&m_storageRetry, &QTimer::timeout, this, &Application::checkSavedSession);
    connect(m_systemEvents, &SystemEvents::secureStorageAppeared, this, [this] {
        if (m_storageRetry.isActive()) checkSavedSession();
    });
    checkSavedSession();
}

// The saved session is read and checked off the UI thread; no window shows meanwhile.
void Application::checkSavedSession() {
    if (m_session != nullptr || m_signingIn) return;  // the sign-in decides now
    if (m_checkTask.joinable()) {
        if (m_checking) return;  // one check at a time
        m_checkTask.join();
    }
    m_checking = true;
    m_checkTask = std::jthread([this, stop = m_workersStop.get_token()] {
        HttpOptions http = m_options.http;
        http.stop = stop;
        RestoredSession restored = m_flow.Restore(http);
        if (stop.stop_requested()) return;
        ui::RunOn(this, [this, restored = std::move(restored)]() mutable { savedSessionChecked(std::move(restored)); });
    });
}

void Application::activate(const QString& activationToken) {
    if (m_session != nullptr) {
        m_session->dashboard().bringToFront(activationToken);
    } else if (m_login) {
        ui::BringToFront(m_login.data(), activationToken);
    } else {
        m_activateWhenReady = true;  // the saved session is still being checked
    }
}

void Application::resumed() {
    NetworkChanged();  // the machine may wake on another network
    if (m_session == nullptr) return;
    log::Print("Resumed; polling now");
    m_session->pollNow();
    m_session->checkNow();
}

void Application::networkBack() {
    NetworkChanged();
    if (m_session == nullptr) return;
    log::Print("Network is back; polling now");
    m_session->pollNow();
}

void Application::savedSessionChecked(RestoredSession restored) {
    using Outcome = RestoredSession::Outcome;
    m_checking = false;
    if (m_session != nullptr || m_signingIn) return;  // signed in, or signing in, meanwhile
    if (restored.outcome != Outcome::StorageLocked) m_storageRetry.stop();
    switch (restored.outcome) {
        case Outcome::None:
        case Outcome::Refused:
            showLogin("");
            break;
        case Outcome::StorageLocked: {
            // Signing in works all the same; the saved session comes back once the storage opens.
            const QString text = QString::fromStdString(StorageWaitText(restored.failure));
            if (!m_storageRetry.isActive()) {
                showLogin(text);
                m_storageRetry.start();
            } else if (m_login && m_login->status() == m_storageText) {
                m_login->setStatus(text);  // the reason changed (a service that appeared locked)
            }
            m_storageText = text;
            break;
        }
        case Outcome::Confirmed:
            beginSession(std::move(restored.config), std::nullopt, restored.userName);
            break;
        case Outcome::Unreachable:
            beginSession(std::move(restored.config), restored.failure, restored.userName);
            break;
    }
}

void Application::showLogin(const QString& status) {
    if (m_login.isNull()) {
        m_login =
            new ui::LoginWindow([this](const QString& email, const QString& password) { onLogin(email, password); });
        m_login->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_login->setStatus(status);
    m_login->setBusy(false);
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
    m_app.setQuitOnLastWindowClosed(true);
}

void Application::onLogin(const QString& email, const QString& password) {
    if (m_login) m_login->setBusy(true);
    m_signingIn = true;  // a saved session that opens meanwhile gives way to this sign-in
    m_loginTask = std::jthread([this, stop = m_workersStop.get_token(), email = email.toStdString(),
                                password = password.toStdString()]() mutable {
        HttpOptions http = m_options.http;
        http.stop = stop;
        auto signedIn = m_flow.SignIn(email, std::move(password), http);
        if (stop.stop_requested()) return;
        ui::RunOn(this, [this, signedIn = std::move(signedIn)]() mutable { loginFinished(std::move(signedIn)); });
    });
}

void Application::loginFinished(Result<SignedIn> signedIn) {
    m_signingIn = false;
    if (!signedIn) {
        // The form says why and takes input again.
        if (m_login) {
            m_login->setStatus(QString::fromStdString(SignInFailureText(signedIn.error())));
            m_login->setBusy(false);
        }
        return;
    }
    beginSession(std::move(signedIn->config), std::nullopt, signedIn->userName);
}

void Application::beginSession(Config config, const std::optional<Error>& failure, const std::string& userName) {
    m_storageRetry.stop();
    m_app.setQuitOnLastWindowClosed(false);  // closing the dashboard only hides it
    SessionSettings settings;
    settings.http = m_options.http;
    settings.pollPeriod = m_options.pollPeriod;
    settings.heartbeatPeriod = m_options.heartbeatPeriod;
    settings.clock = m_options.clock;
    settings.startTime = m_startTime;
    settings.startSteady = m_startSteady;
    settings.userName = userName;
    settings.notifiedUpTo = m_notifiedUpTo;
    settings.notifier = m_notifier;
    settings.takeover = m_takeover.get();
    if (!m_unacknowledged || m_unacknowledgedUser != config.UserID) {
        m_unacknowledged.reset();  // what it had left to write is on disk before the next one reads
        m_unacknowledged = std::make_shared<UnacknowledgedAlerts>(m_options.unacknowledgedFile, m_options.portalUrl,
                                                                  config.UserID, *m_options.clock);
        m_unacknowledgedUser = config.UserID;
    }
    settings.unacknowledged = m_unacknowledged;
    settings.autostart = m_autostart;
    // Started at sign-in with a restored session: stay in the tray, where there is one.
    settings.showDashboard = m_activateWhenReady || m_login || !m_options.background || !ui::TrayIcon::available();
    m_activateWhenReady = false;
    m_session = std::make_unique<RunningSession>(m_app, std::move(config), settings);
    connect(m_session.get(), &RunningSession::expired, this, [this] { endSession(true); });
    ui::Dashboard& dashboard = m_session->dashboard();
    connect(&dashboard, &ui::Dashboard::logoutRequested, this, &Application::confirmLogout);
    connectNotifier(dashboard);
    if (failure) dashboard.SetPortalStatus(failure);
    if (m_login) m_login->close();
    m_session->startPolling();
}

// A click on a notification opens the dashboard; a notification that no service took shows as
// the tray icon's message. The connections go with the dashboard.
void Application::connectNotifier(ui::Dashboard& dashboard) {
    if (!m_desktopNotifier) return;
    connect(m_desktopNotifier.get(), &ui::DesktopNotifier::activated, &dashboard, &ui::Dashboard::bringToFront);
    connect(m_desktopNotifier.get(), &ui::DesktopNotifier::undelivered, &dashboard,
            [&dashboard](const QString& title, const QString& body, bool critical) {
                if (dashboard.tray() != nullptr) dashboard.tray()->showMessage(title, body, critical);
            });
}

void Application::endSession(bool expired) {
    if (m_session == nullptr) return;
    if (expired) log::Print("Session expired");
    m_session->stop();
    m_notifiedUpTo = std::max(m_notifiedUpTo, m_session->handledUpTo());
    m_flow.Clear();
    // Signing out drops the alerts that would take over again at the next start; a session the
    // portal ended keeps them for whoever signs in as that user again.
    if (!expired && m_unacknowledged) m_unacknowledged->Forget();
    showLogin(expired ? tr(kExpiredText) : QString());
    m_session.reset();  // closes the dashboard
    if (expired) m_notifier->Notify({"Orvane", tr(kExpiredText).toStdString(), true, 0, {}});
}

void Application::confirmLogout() {
    if (m_session == nullptr) return;
    auto* box = new QMessageBox(QMessageBox::Question, tr("Logout"),
                                tr("Sign out of Orvane? This computer will stop showing alerts until someone "
                                   "signs in again."),
                                QMessageBox::Yes | QMessageBox::No, m_session->dashboard().Window());
    box->setObjectName("logoutConfirmDialog");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            // Not from inside the dialog's own signal: ending the session closes its parent window.
            QTimer::singleShot(0, this, [this] { endSession(false); });
        }
    });
    box->open();
}

void Application::shutdown() {
    m_workersStop.request_stop();
    if (m_checkTask.joinable()) m_checkTask.join();
    if (m_loginTask.joinable()) m_loginTask.join();
    m_session.reset();
    m_takeover.reset();
    m_unacknowledged.reset();  // writes what is left
    delete m_login.data();
}

}  // namespace orvane::app
