#pragma once

// NotificationBurst: what the desktop is told when a poll cycle brings many alerts at once. Called
// on the poller's thread, like the Notifier it wraps.

#include <cstddef>
#include <string>

#include "monitoring/alerts.h"

namespace orvane {

// Passes the first few notifications of a poll cycle on as they come, and tells of the rest in one
// summary when the cycle ends ("997 more new alerts"): in an incident, hundreds of bubbles would
// bury the desktop, and the dashboard lists every alert anyway. The summary is critical (urgent, no
// time-out) when any alert it covers is. Notifications of the program's own (alert ID 0) always
// pass.
class NotificationBurst final : public Notifier {
public:
    explicit NotificationBurst(Notifier& inner, std::size_t oneByOne = kOneByOne);

    void Notify(DesktopNotification notification) override;
    void CycleEnded() override;

    // How many alerts of a cycle are notified one by one.
    static constexpr std::size_t kOneByOne = 3;

private:
    Notifier& m_inner;
    std::size_t m_oneByOne;
    std::size_t m_passed = 0;  // this cycle's notifications passed on one by one
    std::size_t m_held = 0;    // this cycle's notifications the summary tells of
    bool m_heldCritical = false;
};

// The summary of `count` alerts.
DesktopNotification SummaryNotification(std::size_t count, bool critical);

}  // namespace orvane
