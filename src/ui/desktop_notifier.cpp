/*
 * Forwards notifications and closings to the platform's half, sending through the UI thread's
 * queue but closing directly.
 */
#include "desktop_notifier.h"

#include "hand_over.h"

namespace orvane::ui {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent), m_platform(makePlatform(*this)) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(DesktopNotification notification) {
    // Mutable, so that the queued work can move its notification out.
    RunOn(this,
          [this, notification = std::move(notification)]() mutable { m_platform->send(std::move(notification)); });
}

void DesktopNotifier::closeAlerts(const std::vector<std::int64_t>& alertIds) {
    m_platform->close(alertIds);
}

}  // namespace orvane::ui
