#include "monitoring/alerts.h"

#include <algorithm>

#include "base/display_text.h"
#include "base/log.h"
#include "portal/severity.h"

namespace orvane {

AlertItem ItemFor(const Alert& alert, std::optional<SysTime> createdAt, SysTime receivedAt) {
    AlertItem item{alert.Title, alert.Message, alert.SiteName, "", alert.Severity, createdAt.value_or(receivedAt)};
    item.TimeKnown = createdAt.has_value();
    return item;
}

DesktopNotification NotificationFor(const Alert& alert, const AlertItem& item) {
    return {Isolated(DisplayText(alert.Title)) + " - " + Isolated(DisplayText(alert.SiteName)),
            DisplayText(alert.Message, TextLines::Multiple) +
                "\n\nSent: " + (item.TimeKnown ? FormatSentTime(item.CreatedAt) : std::string("time unknown")),
            SeverityLevelOf(alert.Severity) == SeverityLevel::Critical, alert.ID, item};
}

std::optional<std::chrono::nanoseconds> PortalClockOffset(std::string_view date, SysTime sent, SysTime received) {
    auto portal = ParseHttpDate(date);
    if (!portal || received < sent) return std::nullopt;
    // The Date is the portal's time at some moment of the round trip, cut to its second: taken as
    // the middle of both.
    const SysTime midway = sent + (received - sent) / 2;
    return (*portal + std::chrono::milliseconds(500)) - midway;
}

AlertPoller::AlertPoller(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink, Notifier& notifier,
                         PollerSettings settings)
    : m_config(std::move(config)),
      m_startTime(startTime),
      m_sink(sink),
      m_notifier(notifier),
      m_settings(std::move(settings)) {}

bool AlertPoller::isNew(const AlertItem& item) const {
    if (m_backlogDone) return true;
    if (!item.TimeKnown) return false;
    // The portal stamps alerts in whole seconds: one stamped in the second the client started may
    // have been created after the start, and is notified rather than risk missing it.
    return item.CreatedAt >= m_portalStart.value_or(std::chrono::floor<std::chrono::seconds>(m_startTime));
}

AlertPoller::ListOutcome AlertPoller::handle(std::vector<Alert>& alerts, SysTime receivedAt, std::stop_token stop) {
    std::ranges::sort(alerts, {}, &Alert::ID);
    const auto& unacknowledged = m_settings.unacknowledged;
    for (const Alert& alert : alerts) {
        if (stop.stop_requested()) return ListOutcome::StoppedEarly;
        if (alert.ID <= 0 && !alert.Unreadable.empty()) {
            log::Printf("Unreadable alert record skipped: %s", alert.Unreadable);
            continue;
        }
        if (alert.ID <= m_lastTaken) continue;
        if (!alert.Unreadable.empty()) log::Printf("Alert %d could not be read whole: %s", alert.ID, alert.Unreadable);
        std::optional<SysTime> createdAt;
        if (auto parsed = parseAlertTime(alert.CreatedAt); parsed) {
            createdAt = *parsed;
        } else {
            log::Printf("Invalid timestamp for alert %d: %q: %v", alert.ID, alert.CreatedAt, parsed.error());
        }
        const AlertItem item = ItemFor(alert, createdAt, receivedAt);
        m_sink.AddAlert(item);
        DesktopNotification notification = NotificationFor(alert, item);
        const bool fresh = isNew(item);
        if (fresh && alert.ID > m_settings.notifiedUpTo) {
            if (notification.critical && unacknowledged) unacknowledged->Add(alert.ID);
            m_notifier.Notify(std::move(notification));
            log::Printf("Notification requested for alert %d", alert.ID);
        } else {
            if (!fresh) {
                log::Printf("Historical alert %d loaded silently", alert.ID);
            } else {
                log::Printf("Alert %d was notified earlier in this run; loaded silently", alert.ID);
            }
            if (notification.critical && unacknowledged && unacknowledged->Contains(alert.ID)) {
                log::Printf("Alert %d was never acknowledged; taking over the screen again", alert.ID);
                notification.resumed = true;
                m_notifier.Notify(std::move(notification));
            }
        }
        m_lastTaken = alert.ID;
        if (m_settings.handledUpTo) m_settings.handledUpTo->store(m_lastTaken);
    }
    return ListOutcome::Done;
}

void AlertPoller::runCycle(std::stop_token stop) {
    Clock& clock = *m_settings.clock;
    const SysTime startOfDay = startOfLocalDay(clock.now());
    HttpOptions http = m_settings.http;
    http.stop = stop;
    http.connection = &m_connection;
    std::optional<Error> failure;
    bool complete = false;
    m_retryWait = std::chrono::seconds{0};
    while (!stop.stop_requested()) {
        std::string date;
        const SysTime sent = clock.now();
        auto alerts = GetAlerts(*m_config, m_lastTaken, startOfDay, http, &date);
        const SysTime received = clock.now();
        if (!alerts) {
            if (stop.stop_requested()) return;
            log::Print("Alert polling error:", alerts.error());
            failure = alerts.error();
            if (failure->kind == ErrorKind::Busy) {
                m_retryWait = std::min(failure->retryAfter, m_settings.longestRetryWait);
            }
            break;
        }
        if (!m_portalStart) {
            if (auto offset = PortalClockOffset(date, sent, received)) {
                m_portalStart = std::chrono::floor<std::chrono::seconds>(m_startTime + *offset);
            }
        }
        const bool full = alerts->size() >= kFullReply;
        const std::int64_t before = m_lastTaken;
        if (handle(*alerts, received, stop) == ListOutcome::StoppedEarly) return;
        // A full page that brought nothing new (a portal that ignores after_id) is not asked for
        // again at once: that would only fetch the same page, with no pause in between.
        if (!full || m_lastTaken == before) {
            complete = true;
            break;
        }
    }
    if (stop.stop_requested()) return;
    if (complete) m_backlogDone = true;
    m_notifier.CycleEnded();
    if (m_settings.onStatus) m_settings.onStatus(failure);
}

void AlertPoller::run(std::stop_token stop) {
    Ticker ticker(*m_settings.clock, m_settings.period, m_settings.wakeup);
    log::Print("Desktop alert polling started");
    do {
        runCycle(stop);
        if (m_retryWait.count() > 0) ticker.delayNext(m_retryWait);
    } while (ticker.wait(stop));
}

std::jthread StartAlertPolling(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink,
                               Notifier& notifier, PollerSettings settings) {
    return std::jthread([poller = AlertPoller(std::move(config), startTime, sink, notifier, std::move(settings))](
                            std::stop_token stop) mutable { poller.run(stop); });
}

}  // namespace orvane
