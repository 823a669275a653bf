#include "monitoring/alerts.h"

#include <algorithm>

#include "base/display_text.h"
#include "base/log.h"
#include "base/translate.h"
#include "portal/severity.h"

namespace orvane {

AlertItem ItemFor(const Alert& alert, std::optional<SysTime> createdAt, SysTime receivedAt) {
    AlertItem item{alert.Title, alert.Message, alert.SiteName, "", alert.Severity, createdAt.value_or(receivedAt)};
    item.TimeKnown = createdAt.has_value();
    return item;
}

DesktopNotification NotificationFor(const Alert& alert, const AlertItem& item) {
    return {Isolated(DisplayText(alert.Title)) + " - " + Isolated(DisplayText(alert.SiteName)),
            DisplayText(alert.Message, TextLines::Multiple) + "\n\n" +
                Filled(Translate("Notifications", "Sent: %1", "%1 is when the alert was sent"),
                       item.TimeKnown ? FormatSentTime(item.CreatedAt) : Translate("AlertTexts", "time unknown")),
            SeverityLevelOf(alert.Severity) == SeverityLevel::Critical, alert.ID, item};
}

std::optional<std::chrono::nanoseconds> PortalClockOffset(std::string_view date, SysTime received) {
    auto portal = ParseHttpDate(date);
    if (!portal) return std::nullopt;
    // The Date is the portal's time, cut to its second, at some moment before the reply came: at
    // `received` the portal's clock read at least that. Taking that least keeps the start dated no
    // later than it was, so that no alert created after it is taken for an old one.
    // Beyond a century (a Date from nowhere) the offset is no reading of a clock, and could not be
    // held in nanoseconds either.
    const auto apart =
        std::chrono::floor<std::chrono::seconds>(*portal) - std::chrono::floor<std::chrono::seconds>(received);
    constexpr std::chrono::seconds kCentury{100LL * 366 * 86'400};
    if (apart > kCentury || apart < -kCentury) return std::nullopt;
    // The Date's whole second against the exact moment of arrival: the portal's clock read at least
    // the Date then, however far into its second it was.
    return std::chrono::floor<std::chrono::seconds>(*portal) - received;
}

AlertPoller::AlertPoller(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink, Notifier& notifier,
                         PollerSettings settings)
    : m_config(std::move(config)),
      m_startTime(startTime),
      m_sink(sink),
      m_notifier(notifier),
      m_settings(std::move(settings)) {}

bool AlertPoller::isNew(std::int64_t id, const AlertItem& item) const {
    if (m_backlogDone) return true;
    // IDs only grow: an alert of unknown time after one created since the start came after it.
    if (!item.TimeKnown) return m_firstNew && id > *m_firstNew;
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
        const bool fresh = isNew(alert.ID, item);
        if (fresh && item.TimeKnown && !m_firstNew) m_firstNew = alert.ID;
        if (fresh && alert.ID > m_settings.notifiedUpTo) {
            if (notification.critical && unacknowledged) unacknowledged->Add(alert);
            if (notification.critical) m_toldCritical.insert(alert.ID);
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
                m_toldCritical.insert(alert.ID);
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
    // The day is the earlier of this computer's and the portal's, where its clock is known: the
    // alerts of its last minutes before midnight are not left out because this computer's clock is
    // ahead, and no clock takes it to a later day than this computer's. Until a cycle reads every
    // page, the day of the last one that did is kept: an alert created just before midnight and
    // not yet read is still asked for after it.
    const SysTime now = clock.now();
    const SysTime today =
        std::min(startOfLocalDay(now), startOfLocalDay(now + m_portalOffset.value_or(std::chrono::nanoseconds{0})));
    if (!m_dayRead) m_dayRead = today;
    SysTime startOfDay = std::min(today, *m_dayRead);
    HttpOptions http = m_settings.http;
    http.stop = stop;
    http.connection = &m_connection;
    std::optional<Error> failure;
    bool complete = false;
    m_retryWait = std::chrono::seconds{0};
    while (!stop.stop_requested()) {
        std::string date;
        auto alerts = GetAlerts(*m_config, m_lastTaken, startOfDay, http, &date, clock.now());
        const SysTime received = clock.now();
        const SteadyTime receivedSteady = clock.steadyNow();
        if (!alerts) {
            if (stop.stop_requested()) return;
            log::Print("Alert polling error:", alerts.error());
            failure = alerts.error();
            if (failure->kind == ErrorKind::Busy) {
                m_retryWait = std::min(failure->retryAfter, m_settings.longestRetryWait);
            }
            break;
        }
        if (!m_portalOffset) {
            takePortalClock(date, received, receivedSteady);
            // The first reply told the portal's clock, and on it the day had not begun yet: asked
            // again for the portal's day before anything is taken, or its last alerts before
            // midnight would come later and pass for new ones.
            const SysTime portalDay = startOfLocalDay(now + m_portalOffset.value_or(std::chrono::nanoseconds{0}));
            if (portalDay < startOfDay && !m_backlogDone && m_lastTaken == 0) {
                startOfDay = portalDay;
                m_dayRead = portalDay;
                continue;
            }
        }
        const bool full = alerts->size() >= kFullReply;
        const std::int64_t before = m_lastTaken;
        if (handle(*alerts, received, stop) == ListOutcome::StoppedEarly) return;
        // A full page that brought nothing new (a portal that ignores after_id) is not asked for
        // again at once: that would only fetch the same page, with no pause in between.
        if (full && m_lastTaken == before &&
            std::ranges::any_of(*alerts, [](const Alert& a) { return a.ID <= 0 && !a.Unreadable.empty(); })) {
            // A page of records without an ID to go on from: the feed is stuck, and says so.
            failure = Error{"a full page of alert records without a readable ID", ErrorKind::BadReply};
            log::Print("Alert polling error:", *failure);
            break;
        }
        if (!full || m_lastTaken == before) {
            complete = true;
            break;
        }
    }
    if (stop.stop_requested()) return;
    if (complete) {
        m_backlogDone = true;
        m_dayRead = today;
        resumeKept();
    }
    m_notifier.CycleEnded();
    if (m_settings.onStatus) m_settings.onStatus(failure);
}

void AlertPoller::takePortalClock(const std::string& date, SysTime received, SteadyTime receivedSteady) {
    const auto offset = PortalClockOffset(date, received);
    if (!offset) return;
    const auto most = std::chrono::duration_cast<std::chrono::nanoseconds>(m_settings.mostClockOffset);
    if (*offset > most || *offset < -most) {
        // A Date from another clock (a proxy's, or one set to another day): the alerts are stamped by
        // the portal's, which is taken to agree with this computer's.
        log::Printf(
            "The portal's Date is %d s from this computer's clock, more than the %d s allowed; this "
            "computer's clock is used",
            std::chrono::duration_cast<std::chrono::seconds>(*offset).count(), m_settings.mostClockOffset.count());
        m_portalOffset = std::chrono::nanoseconds{0};
        return;
    }
    m_portalOffset = *offset;
    SysTime start = m_startTime + *offset;
    // This computer's clock may have been set since the start (by the network's time, once it came
    // up): the time that passed since then on the steady clock says when the start was too. The
    // earlier of the two is taken.
    if (m_settings.startSteady && *m_settings.startSteady <= receivedSteady) {
        start = std::min(start, received + *offset - (receivedSteady - *m_settings.startSteady));
    }
    m_portalStart = std::chrono::floor<std::chrono::seconds>(start);
}

void AlertPoller::resumeKept() {
    if (m_keptResumed || !m_settings.unacknowledged) return;
    m_keptResumed = true;
    // Taken over before a restart and never acknowledged, but no longer in the feed: raised before
    // midnight. Shown again from what was kept of them.
    for (const Alert& alert : m_settings.unacknowledged->Alerts()) {
        if (m_toldCritical.contains(alert.ID)) continue;
        std::optional<SysTime> createdAt;
        if (auto parsed = parseAlertTime(alert.CreatedAt); parsed) createdAt = *parsed;
        const AlertItem item = ItemFor(alert, createdAt, m_settings.clock->now());
        DesktopNotification notification = NotificationFor(alert, item);
        notification.critical = true;
        notification.resumed = true;
        log::Printf("Alert %d of an earlier day was never acknowledged; taking over the screen again", alert.ID);
        m_toldCritical.insert(alert.ID);
        m_notifier.Notify(std::move(notification));
    }
}

void AlertPoller::run(std::stop_token stop) {
    Ticker ticker(*m_settings.clock, m_settings.period, m_settings.wakeup);
    log::Print("Desktop alert polling started");
    do {
        // A busy portal's wait counts from the start of the cycle it answered, however long its
        // reply took to come.
        const SteadyTime began = m_settings.clock->steadyNow();
        runCycle(stop);
        if (m_retryWait.count() > 0) ticker.delayNext(m_retryWait, began);
    } while (ticker.wait(stop));
}

std::jthread StartAlertPolling(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink,
                               Notifier& notifier, PollerSettings settings) {
    return std::jthread([poller = AlertPoller(std::move(config), startTime, sink, notifier, std::move(settings))](
                            std::stop_token stop) mutable { poller.run(stop); });
}

}  // namespace orvane
