#pragma once

// RunningSession: one signed-in session with its dashboard, heartbeat and poller. Made and
// destroyed on the UI thread; the two tasks run on threads of their own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include <QObject>

#include "base/clock.h"
#include "monitoring/alerts.h"
#include "net/http.h"
#include "portal/config.h"

class QApplication;

namespace orvane {
class Autostart;
class Wakeup;
}  // namespace orvane

namespace orvane::ui {
class CriticalTakeover;
class Dashboard;
class DashboardAlertSink;
}  // namespace orvane::ui

namespace orvane::app {

// What a session takes from start-up.
struct SessionSettings {
    HttpOptions http;
    std::chrono::nanoseconds pollPeriod = std::chrono::seconds(10);
    std::chrono::nanoseconds heartbeatPeriod = std::chrono::seconds(60);
    Clock* clock = &SystemClock();
    SysTime startTime{};
    std::optional<SteadyTime> startSteady;  // the start on the steady clock
    std::string userName;                   // who signed in (from the sign-in reply or the saved session); may be empty
    std::int64_t notifiedUpTo = 0;          // alerts up to this ID were notified by an earlier session of this run
    Notifier* notifier = nullptr;
    // Where every notified CRITICAL alert takes over the screen. It outlives the session: alerts not
    // yet acknowledged when the session ends (a sign-out, a refused session) stay on the screen.
    ui::CriticalTakeover* takeover = nullptr;
    // Where the CRITICAL alerts taken over are kept until acknowledged, across restarts; may be null.
    std::shared_ptr<UnacknowledgedAlerts> unacknowledged;
    Autostart* autostart = nullptr;  // offered in the dashboard's settings
    bool showDashboard = true;       // false: the dashboard waits in the tray
};

// One established session: its Config, the heartbeat, the dashboard and the alert poller, which
// hands every notified CRITICAL alert to the takeover it is given. Made, used and destroyed on the
// UI thread; destroying it stops and joins both tasks (aborting any request in flight), then closes
// the dashboard.
class RunningSession final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunningSession)

public:
    // Starts the heartbeat, then opens the dashboard.
    RunningSession(QApplication& app, Config config, const SessionSettings& settings, QObject* parent = nullptr);
    ~RunningSession() override;

    // Starts the alert poller.
    void startPolling();
    // Stops and joins both tasks; what they handed over and has not run yet is dropped.
    void stop();
    // A poll cycle, or a session check, at once (in place of the next one); never beside one
    // that is running.
    void pollNow();
    void checkNow();

    ui::Dashboard& dashboard() const { return *m_dashboard; }
    ui::CriticalTakeover& takeover() const { return m_takeover; }
    // The largest alert ID handed to the dashboard so far.
    std::int64_t handledUpTo() const { return m_handledUpTo->load(); }

signals:
    // The portal refused the session at a heartbeat.
    void expired();

private:
    std::shared_ptr<const Config> m_config;
    SessionSettings m_settings;
    ui::CriticalTakeover& m_takeover;
    std::shared_ptr<std::atomic<std::int64_t>> m_handledUpTo = std::make_shared<std::atomic<std::int64_t>>(0);
    std::unique_ptr<ui::Dashboard> m_dashboard;
    std::unique_ptr<ui::DashboardAlertSink> m_sink;
    std::unique_ptr<Notifier> m_burst;     // the settings' notifier, a few per cycle
    std::unique_ptr<Notifier> m_notifier;  // the takeover, then m_burst
    std::shared_ptr<Wakeup> m_pollWakeup;
    std::shared_ptr<Wakeup> m_checkWakeup;
    std::jthread m_heartbeat;
    std::jthread m_poller;
};

}  // namespace orvane::app
