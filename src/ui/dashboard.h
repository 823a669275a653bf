#pragma once

// Dashboard: the main window, its content views, the lockdown dialogs and the hand-over from the
// alert poller. UI thread only (DashboardAlertSink is called from the poller's thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "base/error.h"
#include "monitoring/alerts.h"

class QApplication;
class QLabel;
class QTimer;

namespace orvane {
class Autostart;
}  // namespace orvane

namespace orvane::ui {

class AlertListModel;
class AlertListView;
class DashboardWindow;
class SidebarNavItem;
class TrayIcon;

// Raises a lockdown alert with a reason and a device group ID. Runs on a background thread of
// the dashboard's; `stop` is requested when the dashboard closes, and the routine should then
// give up at once.
using LockdownHandler =
    std::function<Result<void>(const std::string& reason, std::int64_t deviceGroupId, std::stop_token stop)>;

// The one open dashboard: the main window with its sidebar, cards and alert list, its tray icon,
// the alerts delivered to it, and the lockdown requests it started. Owned by the running session
// (or a test); destroying it closes the window and the tray icon, and stops and joins its
// lockdown requests. Lives on the UI thread; background tasks reach it only through RunOn
// (hand_over.h), as DashboardAlertSink does.
class Dashboard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Dashboard)

public:
    // Builds the window (with a tray icon where the desktop has a tray) and records the dashboard
    // as the open one. StartDashboard shows it.
    Dashboard(QApplication* app, QString username, QObject* parent = nullptr);
    ~Dashboard() override;

    void SetLockdownHandler(LockdownHandler handler) { m_lockdownHandler = std::move(handler); }
    // The start at sign-in that the settings view offers to turn off; none: not offered.
    void setAutostart(Autostart* autostart) { m_autostart = autostart; }

    QApplication* App() const { return m_app; }
    DashboardWindow* Window() const { return m_window; }
    const QString& Username() const { return m_username; }
    // Every alert delivered, in order of delivery; never shortened.
    const std::vector<AlertItem>& Alerts() const { return m_alerts; }
    // The content list under "Recent Alerts"; the content views replace its children.
    QWidget* List() const { return m_list; }
    // The status line of the system status card.
    QLabel* Status() const { return m_status; }

    // The three content views; each replaces what the list holds.
    void showDashboard();
    void showAlerts();
    void showSettings();
    void showLockdownDialog();

    // Appends one alert and shows the alert view (coalesced with others delivered now).
    void appendAlert(AlertItem item);
    // The poller's word on the last cycle (nothing: the portal was reached): the status card says
    // it in plain words (connected and monitoring, cannot reach the portal, or the portal answered
    // with an error), and so does the tray icon's tooltip while it fails.
    void SetPortalStatus(const std::optional<Error>& failure);
    // The time between two polls, as the status says it while the portal cannot be reached.
    void setRetryPeriod(std::chrono::seconds period) { m_retryPeriod = period; }

    // Shows, raises and focuses the window.
    void showWindow();
    // The same, for a request that came with the launcher's or notification server's activation
    // token (see BringToFront).
    void bringToFront(const QString& activationToken);

    SidebarNavItem* navItem(const QString& title) const;
    TrayIcon* tray() const { return m_tray; }  // null without a system tray
    AlertListModel* alertModel() const { return m_model; }
    bool hasUnseenAlerts() const { return m_unseen; }
    void setClock(std::function<SysTime()> now) { m_now = std::move(now); }

signals:
    // The user asked to sign out (the Logout button).
    void logoutRequested();

private:
    void build();
    QWidget* makeSidebar();
    QWidget* makeMainArea();
    void makeTray();
    void select(SidebarNavItem* item);
    void replaceList(const std::vector<QWidget*>& children);
    void scheduleShowAlerts();
    void lockdownConfirmed(const QString& reason);
    void lockdownFinished(std::uint64_t task, const Result<void>& outcome);
    void markSeen();
    void closeRequested();

    QApplication* m_app;
    QString m_username;
    std::vector<AlertItem> m_alerts;
    DashboardWindow* m_window = nullptr;
    QWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_stateLine = nullptr;   // the status card's first line
    QLabel* m_monitoring = nullptr;  // the sidebar's line: monitoring, or the status's failure
    LockdownHandler m_lockdownHandler;
    Autostart* m_autostart = nullptr;
    std::function<SysTime()> m_now;
    std::vector<SidebarNavItem*> m_nav;
    TrayIcon* m_tray = nullptr;
    QTimer* m_trayWatch = nullptr;  // looks for a tray while there is none
    AlertListModel* m_model = nullptr;
    QPointer<AlertListView> m_alertView;
    bool m_showPending = false;
    bool m_unseen = false;
    bool m_portalReached = true;
    std::optional<SysTime> m_lastContact;  // the portal last reached in this session
    std::chrono::seconds m_retryPeriod{10};
    std::vector<std::pair<std::uint64_t, std::jthread>> m_lockdownTasks;
    std::uint64_t m_nextTask = 0;

    friend class DashboardWindow;
};

// The open dashboard: the one made last that still exists, or null. Kept as the thin lookup the
// alert hand-over below needs; everything else reaches a dashboard through its owner (the running
// session, or a test).
Dashboard* activeDashboard();

// Makes the dashboard with its lockdown routine and shows its window (unless `visible` is false:
// then it waits in the tray); the caller owns it.
std::unique_ptr<Dashboard> StartDashboard(QApplication* app, const QString& username, LockdownHandler lockdown,
                                          bool visible = true);
// The dashboard as start-up opens it: display name "User".
std::unique_ptr<Dashboard> Start(QApplication* app, LockdownHandler lockdown, bool visible = true);

// Hands an alert to the open dashboard from any thread; returns at once. Dropped when no
// dashboard is open when the UI thread takes it. The poller uses its session's own
// DashboardAlertSink instead; this free form stays for callers that know no dashboard.
void AddAlert(AlertItem item);

// The dashboard's main window. Closing it hides it (or minimises it without a system tray).
class DashboardWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardWindow)

public:
    explicit DashboardWindow(Dashboard& dashboard);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Dashboard& m_dashboard;
};

// Where the alert poller's hand-overs and statuses enter the UI thread. The poller that uses it
// must be stopped and joined before `dashboard` is destroyed; hand-overs still queued then are
// dropped with the dashboard.
class DashboardAlertSink final : public AlertSink {
public:
    explicit DashboardAlertSink(Dashboard& dashboard) : m_dashboard(&dashboard) {}
    // Called on the poller's thread.
    void AddAlert(AlertItem item) override;
    void ReportStatus(const std::optional<Error>& failure);

private:
    Dashboard* m_dashboard;
};

}  // namespace orvane::ui
