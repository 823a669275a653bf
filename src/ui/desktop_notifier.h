#pragma once

// DesktopNotifier: the desktop's notifications, through one private implementation per platform:
// freedesktop notifications over D-Bus on Linux (desktop_notifier_dbus.cpp), the tray icon's
// messages on Windows (desktop_notifier_windows.cpp).

#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "monitoring/alerts.h"

namespace orvane::ui {

// Desktop notifications as "Orvane" with the logo. A click on one is reported as activated(); a
// notification that the platform did not take is reported as undelivered(), so that its owner can
// show it another way (the tray icon's message). On Windows every notification is reported as
// undelivered(): the tray icon's message is Windows' own way. Notify may be called from any thread
// and returns at once; everything else runs on the UI thread.
//
// A CRITICAL alert's notification stays on the desktop until dismissed; closeAlerts() takes down
// those of the alerts acknowledged in the takeover, including one whose server has not yet
// answered the request that showed it.
class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotifier)

public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void Notify(DesktopNotification notification) override;

    // Closes the notifications still shown for these alerts (IDs of the portal's; 0, the program's
    // own notifications, never matches). On the UI thread.
    void closeAlerts(const std::vector<std::int64_t>& alertIds);

    // The platform's half, made by makePlatform() and owned here; it reports through the signals.
    class Platform {
    public:
        Platform() = default;
        Platform(const Platform&) = delete;
        Platform& operator=(const Platform&) = delete;
        virtual ~Platform() = default;
        // Shows one notification; on the UI thread.
        virtual void send(DesktopNotification notification) = 0;
        // Takes down what send() showed for these alerts, where the platform can; on the UI thread.
        virtual void close(const std::vector<std::int64_t>& alertIds) = 0;
    };

signals:
    // The user clicked one of our notifications; `activationToken` is the one the notification
    // server sent for the click (empty where it sends none).
    void activated(const QString& activationToken);
    void undelivered(const QString& title, const QString& body, bool critical);

private:
    static std::unique_ptr<Platform> makePlatform(DesktopNotifier& notifier);

    std::unique_ptr<Platform> m_platform;
};

}  // namespace orvane::ui
