#include "monitoring/alerts.h"

#include <algorithm>

#include "base/display_text.h"
#include "base/log.h"
#include "portal/severity.h"

namespace orvane {

DesktopNotification NotificationFor(const Alert& alert, SysTime createdAt) {
    return {Isolated(DisplayText(alert.Title)) + " - " + Isolated(DisplayText(alert.SiteName)),
            DisplayText(alert.Message, TextLines::Multiple) + "\n\nSent: " + FormatSentTime(createdAt),
            SeverityLevelOf(alert.Severity) == SeverityLevel::Critical, alert.ID, ItemFor(alert, createdAt)};
}

AlertItem ItemFor(const Alert& alert, SysTime createdAt) {
    return AlertItem{alert.Title, alert.Message, alert.SiteName, "", alert.Severity, createdAt};
}

AlertPoller::AlertPoller(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink, Notifier& notifier,
                         PollerSettings settings)
    : m_config(std::move(config)),
      // The portal stamps alerts in whole seconds: one stamped in the second the client started
      // may have been created after the start, and is notified rather than risk missing it.
      m_startTime(std::chrono::floor<std::chrono::seconds>(startTime)),
      m_sink(sink),
      m_notifier(notifier),
      m_settings(std::move(settings)) {}

AlertPoller::ListOutcome AlertPoller::handle(std::vector<Alert>& alerts, std::stop_token stop) {
    std::ranges::sort(alerts, {}, &Alert::ID);
    for (const Alert& alert : alerts) {
        if (stop.stop_requested()) return ListOutcome::StoppedEarly;
        if (alert.ID <= m_lastTaken) continue;
        auto createdAt = parseAlertTime(alert.CreatedAt);
        if (!createdAt) {
            log::Printf("Invalid timestamp for alert %d: %q: %v", alert.ID, alert.CreatedAt, createdAt.error());
            return ListOutcome::StoppedEarly;
        }
        m_sink.AddAlert(ItemFor(alert, *createdAt));
        if (*createdAt < m_startTime) {
            log::Printf("Historical alert %d loaded silently", alert.ID);
        } else if (alert.ID <= m_settings.notifiedUpTo) {
            log::Printf("Alert %d was notified earlier in this run; loaded silently", alert.ID);
        } else {
            m_notifier.Notify(NotificationFor(alert, *createdAt));
            log::Printf("Notification requested for alert %d", alert.ID);
        }
        m_lastTaken = alert.ID;
        if (m_settings.handledUpTo) m_settings.handledUpTo->store(m_lastTaken);
    }
    return ListOutcome::Done;
}

void AlertPoller::runCycle(std::stop_token stop) {
    const SysTime startOfDay = startOfLocalDay(m_settings.clock->now());
    HttpOptions http = m_settings.http;
    http.stop = stop;
    http.connection = &m_connection;
    std::optional<Error> failure;
    while (!stop.stop_requested()) {
        auto alerts = GetAlerts(*m_config, m_lastTaken, startOfDay, http);
        if (!alerts) {
            if (stop.stop_requested()) return;
            log::Print("Alert polling error:", alerts.error());
            failure = alerts.error();
            break;
        }
        if (alerts->empty()) break;
        const bool full = alerts->size() >= kFullReply;
        const std::int64_t before = m_lastTaken;
        // A page left early (an unreadable time) waits for the next tick rather than being
        // asked for again at once.
        if (handle(*alerts, stop) == ListOutcome::StoppedEarly || !full) break;
        // Nor is a full page that brought nothing new (a portal that ignores after_id): asking
        // again at once would only fetch the same page, with no pause in between.
        if (m_lastTaken == before) break;
    }
    if (stop.stop_requested()) return;
    m_notifier.CycleEnded();
    if (m_settings.onStatus) m_settings.onStatus(failure);
}

void AlertPoller::run(std::stop_token stop) {
    Ticker ticker(*m_settings.clock, m_settings.period, m_settings.wakeup);
    log::Print("Desktop alert polling started");
    do {
        runCycle(stop);
    } while (ticker.wait(stop));
}

std::jthread StartAlertPolling(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink,
                               Notifier& notifier, PollerSettings settings) {
    return std::jthread([poller = AlertPoller(std::move(config), startTime, sink, notifier, std::move(settings))](
                            std::stop_token stop) mutable { poller.run(stop); });
}

}  // namespace orvane
