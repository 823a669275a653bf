// Windows: every notification is shown as the tray icon's message, which Windows puts in its
// notification centre; a click on it opens the dashboard through the tray icon.

#include "desktop_notifier.h"
#include "hand_over.h"

namespace orvane::ui {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

void DesktopNotifier::Notify(DesktopNotification notification) {
    RunOn(this, [this, notification = std::move(notification)]() mutable { send(notification); });
}

void DesktopNotifier::enqueue(DesktopNotification notification) {
    send(notification);
}

void DesktopNotifier::send(const DesktopNotification& n) {
    emit undelivered(QString::fromStdString(n.title), QString::fromStdString(n.content), n.critical);
}

void DesktopNotifier::actionInvoked(uint, const QString&) {}

}  // namespace orvane::ui
