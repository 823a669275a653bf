#include "running_session.h"

#include <QApplication>

#include "alert_texts.h"
#include "dashboard.h"
#include "hand_over.h"
#include "monitoring/heartbeat.h"
#include "monitoring/notification_burst.h"
#include "portal/create_alert.h"
#include "takeover/critical_takeover.h"
#include "tray_icon.h"

namespace orvane::app {
namespace {

// Passes every notification on; a CRITICAL alert's also opens the takeover, whatever becomes of
// its desktop notification. One resumed from before a restart only takes over: its desktop
// notification was shown then. Called on the poller's thread.
class TakeoverNotifier final : public Notifier {
public:
    TakeoverNotifier(Notifier& inner, ui::CriticalTakeover& takeover) : m_inner(inner), m_takeover(takeover) {}

    void Notify(DesktopNotification notification) override {
        if (notification.critical && notification.alertId != 0) {
            ui::RunOn(&m_takeover, [takeover = &m_takeover, id = notification.alertId,
                                    item = notification.alert]() mutable { takeover->showAlert(id, std::move(item)); });
        }
        if (notification.resumed) return;
        m_inner.Notify(std::move(notification));
    }
    void CycleEnded() override { m_inner.CycleEnded(); }

private:
    Notifier& m_inner;
    ui::CriticalTakeover& m_takeover;
};

}  // namespace

RunningSession::RunningSession(QApplication& app, Config config, const SessionSettings& settings, QObject* parent)
    : QObject(parent),
      m_config(std::make_shared<const Config>(std::move(config))),
      m_settings(settings),
      m_takeover(*settings.takeover),
      m_pollWakeup(std::make_shared<Wakeup>()),
      m_checkWakeup(std::make_shared<Wakeup>()) {
    HeartbeatSettings beat;
    beat.clock = m_settings.clock;
    beat.period = m_settings.heartbeatPeriod;
    beat.http = m_settings.http;
    beat.wakeup = m_checkWakeup;
    m_heartbeat = StartHeartbeat(
        m_config, [this] { ui::RunOn(this, [this] { emit expired(); }); }, beat);

    // The name of the person signed in, as the portal gave it; "User" only where none is known.
    const QString name = ui::ShownField(m_settings.userName);
    m_dashboard = ui::StartDashboard(
        &app,
        name.isEmpty() ? QCoreApplication::translate("orvane::app::RunningSession", "User",
                                                     "stands in for the name of a person the portal did not give")
                       : name,
        [config = m_config, http = m_settings.http](const std::string& reason, std::int64_t group,
                                                    std::stop_token stop) {
            HttpOptions options = http;
            options.stop = std::move(stop);
            return CreateLockdownAlert(*config, reason, group, options);
        },
        m_settings.showDashboard);
    m_dashboard->setAutostart(m_settings.autostart);
    m_dashboard->setRetryPeriod(std::chrono::ceil<std::chrono::seconds>(m_settings.pollPeriod));
    m_sink = std::make_unique<ui::DashboardAlertSink>(*m_dashboard);
    if (ui::TrayIcon* tray = m_dashboard->tray()) {
        tray->setCritical(m_takeover.isShown());  // still waiting from the session before
        connect(&m_takeover, &ui::CriticalTakeover::shownChanged, tray, &ui::TrayIcon::setCritical);
    }
    // The poller's notifications: every CRITICAL one to the takeover, then, per cycle, the first few
    // to the desktop one by one and the rest in one summary.
    m_burst = std::make_unique<NotificationBurst>(*m_settings.notifier);
    m_notifier = std::make_unique<TakeoverNotifier>(*m_burst, m_takeover);
}

RunningSession::~RunningSession() {
    stop();
}

void RunningSession::startPolling() {
    PollerSettings poll;
    poll.clock = m_settings.clock;
    poll.period = m_settings.pollPeriod;
    poll.http = m_settings.http;
    poll.onStatus = [sink = m_sink.get()](const std::optional<Error>& failure) { sink->ReportStatus(failure); };
    poll.notifiedUpTo = m_settings.notifiedUpTo;
    poll.handledUpTo = m_handledUpTo;
    poll.wakeup = m_pollWakeup;
    poll.unacknowledged = m_settings.unacknowledged;
    poll.startSteady = m_settings.startSteady;
    m_poller = StartAlertPolling(m_config, m_settings.startTime, *m_sink, *m_notifier, poll);
}

void RunningSession::pollNow() {
    m_pollWakeup->request();
}

void RunningSession::checkNow() {
    m_checkWakeup->request();
}

void RunningSession::stop() {
    m_heartbeat.request_stop();
    m_poller.request_stop();
    if (m_heartbeat.joinable()) m_heartbeat.join();
    if (m_poller.joinable()) m_poller.join();
}

}  // namespace orvane::app
