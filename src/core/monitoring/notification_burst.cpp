/*
 * Forwards a cycle's first few alerts and replaces the rest with one summary when the cycle ends.
 */
#include "monitoring/notification_burst.h"

#include "base/log.h"
#include "base/translate.h"

namespace orvane {

NotificationBurst::NotificationBurst(Notifier& inner, std::size_t oneByOne) : m_inner(inner), m_oneByOne(oneByOne) {}

void NotificationBurst::Notify(DesktopNotification notification) {
    // With a limit of 3, ten alerts in a cycle give three passed on and seven held; ID 0 is
    // neither counted nor held.
    if (notification.alertId == 0 || m_passed < m_oneByOne) {
        if (notification.alertId != 0) ++m_passed;
        m_inner.Notify(std::move(notification));
        return;
    }
    // A held alert leaves only a count and a critical flag; its texts are dropped.
    ++m_held;
    m_heldCritical = m_heldCritical || notification.critical;
}

void NotificationBurst::CycleEnded() {
    // The summary goes out before the inner CycleEnded, so it belongs to the batch being closed.
    if (m_held > 0) {
        DesktopNotification summary = SummaryNotification(m_held, m_heldCritical);
        log::Print("Summary notification requested:", summary.title);
        m_inner.Notify(std::move(summary));
    }
    m_passed = 0;
    m_held = 0;
    m_heldCritical = false;
    m_inner.CycleEnded();
}

DesktopNotification SummaryNotification(std::size_t count, bool critical) {
    DesktopNotification summary;
    const int n = static_cast<int>(count);
    summary.title = Translate("Notifications", "%n more new alert(s)", nullptr, n);
    summary.content = Translate("Notifications", "Open Orvane to see every alert.");
    summary.critical = critical;
    return summary;
}

}  // namespace orvane
