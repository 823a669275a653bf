#pragma once

#include <functional>
#include <set>

#include <QObject>
#include <QPointer>

#include "alerts.h"

class QSystemTrayIcon;

namespace orvane::ui {

// Desktop notifications over the freedesktop D-Bus interface, as "Orvane" with the logo; a click
// on one opens the dashboard. Where no notification service answers, the open dashboard's tray
// icon shows the message instead. Notify may be called from any thread and returns at once.
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    void Notify(DesktopNotification notification) override;

    // What a click on a notification does (by default: show the open dashboard).
    void setOnActivated(std::function<void()> onActivated) { m_onActivated = std::move(onActivated); }

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void send(const DesktopNotification& notification);
    void fallBack(const DesktopNotification& notification);

    std::set<uint> m_ids;
    std::function<void()> m_onActivated;
};

}  // namespace orvane::ui
