#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "alerts.h"
#include "error.h"

class QApplication;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QVBoxLayout;

namespace orvane::ui {

class AlertListModel;
class AlertListView;
class DashboardWindow;
class SidebarNavItem;

// Raises a lockdown alert with a reason and a device group ID. Runs on a background thread.
using LockdownHandler = std::function<Result<void>(const std::string& reason, std::int64_t deviceGroupId)>;
using LogoutHandler = std::function<void()>;

// The state of the one open dashboard. Lives on the UI thread only.
class Dashboard {
public:
    Dashboard(QApplication* app, QString username);
    Dashboard(const Dashboard&) = delete;
    Dashboard& operator=(const Dashboard&) = delete;
    ~Dashboard();

    void SetLockdownHandler(LockdownHandler handler) { m_lockdownHandler = std::move(handler); }

    // The three content views; each replaces what the list holds.
    void showDashboard();
    void showAlerts();
    void showSettings();
    void showLockdownDialog();

    // On the UI thread: append one alert and show the alert view (coalesced with others queued now).
    void appendAlert(AlertItem item);
    // The poller's word on the last cycle: reached the portal, or failed with a message.
    void SetPortalStatus(bool reached, const QString& message);

    // Shows, raises and focuses the window.
    void showWindow();

    QApplication* App;
    DashboardWindow* Window = nullptr;
    QString Username;
    std::vector<AlertItem> Alerts;
    QWidget* List = nullptr;
    QLabel* Status = nullptr;

    // For tests and the lifecycle.
    SidebarNavItem* navItem(const QString& title) const;
    QSystemTrayIcon* tray() const { return m_tray; }
    AlertListModel* alertModel() const { return m_model; }
    bool hasUnseenAlerts() const { return m_unseen; }
    void setClock(std::function<SysTime()> now) { m_now = std::move(now); }
    std::uint64_t generation() const { return m_generation; }

private:
    friend void StartDashboard(QApplication*, const QString&, LogoutHandler, LockdownHandler);
    void build(LogoutHandler onLogout);
    void select(SidebarNavItem* item);
    void replaceList(const std::vector<QWidget*>& children);
    void scheduleShowAlerts();
    void lockdownConfirmed(const QString& reason);
    void lockdownFinished(std::uint64_t task, const Result<void>& outcome);
    void markSeen();
    void updateTrayIcon();

    LockdownHandler m_lockdownHandler;
    LogoutHandler m_logout;
    std::function<SysTime()> m_now;
    std::vector<SidebarNavItem*> m_nav;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    AlertListModel* m_model = nullptr;
    QPointer<AlertListView> m_alertView;
    bool m_showPending = false;
    bool m_unseen = false;
    bool m_portalReached = true;
    QString m_trayTooltip;
    std::vector<std::pair<std::uint64_t, std::jthread>> m_lockdownTasks;
    std::uint64_t m_nextTask = 0;
    std::uint64_t m_generation;

    friend class DashboardWindow;
};

// The open dashboard, or null before StartDashboard (and after CloseDashboard).
Dashboard* activeDashboard();

// Builds and shows the main window with its tray menu and records it as the open dashboard.
void StartDashboard(QApplication* app, const QString& username, LogoutHandler onLogout, LockdownHandler lockdown);
// The dashboard as start-up opens it: display name "User", no logout routine.
void Start(QApplication* app, LockdownHandler lockdown);
// Closes the open dashboard for good: window and tray icon go, lockdown requests are joined.
void CloseDashboard();

// Hands an alert to the open dashboard from any thread; returns at once. Dropped when no
// dashboard is open then. With a generation (never 0), dropped unless that dashboard is still the
// open one.
void AddAlert(AlertItem item);
void AddAlertFor(std::uint64_t generation, AlertItem item);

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

// Where the alert poller's hand-overs and statuses enter the UI thread.
class DashboardAlertSink final : public AlertSink {
public:
    explicit DashboardAlertSink(std::uint64_t generation) : m_generation(generation) {}
    void AddAlert(AlertItem item) override { AddAlertFor(m_generation, std::move(item)); }
    // Called on the poller's thread.
    void ReportStatus(const PollStatus& status) const;

private:
    std::uint64_t m_generation;
};

}  // namespace orvane::ui
