#pragma once

// DesktopNotifier: freedesktop notifications over D-Bus on Linux (desktop_notifier_dbus.cpp); on
// Windows the tray icon's messages (desktop_notifier_windows.cpp).

#include <deque>
#include <set>

#include <QObject>

#include "monitoring/alerts.h"

namespace orvane::ui {

// Desktop notifications over the freedesktop D-Bus interface, as "Orvane" with the logo. A click
// on one is reported as activated(); a notification that no service took is reported as
// undelivered(), so that its owner can show it another way (the tray icon's message). On Windows
// every notification is reported as undelivered(): the tray icon's message is Windows' own way. Notify may
// be called from any thread and returns at once; everything else runs on the UI thread.
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    void Notify(DesktopNotification notification) override;

signals:
    void activated();  // the user clicked one of our notifications
    void undelivered(const QString& title, const QString& body, bool critical);

private slots:
    void actionInvoked(uint id, const QString& action);

private:
    void enqueue(DesktopNotification notification);
    void send(const DesktopNotification& notification);

    // The server's capabilities are asked for once, before the first notification goes out:
    // where it reads markup in bodies, the body's text is escaped so that it shows as written.
    enum class Capabilities { Unknown, Asking, Known };
    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = false;
    std::deque<DesktopNotification> m_waiting;  // while the capabilities are asked for
    std::set<uint> m_ids;
};

}  // namespace orvane::ui
