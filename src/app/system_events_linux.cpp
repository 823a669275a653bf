// Resume from sleep on Linux: systemd-logind's PrepareForSleep(false) on the system bus; the
// Secret Service appearing on the session bus.

#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include "system_events.h"

namespace orvane::app {

void SystemEvents::watchPower() {
    // Only logind itself may tell: the match names its bus name.
    QDBusConnection::systemBus().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                         SLOT(prepareForSleep(bool)));
}

void SystemEvents::unwatchPower() {}

void SystemEvents::watchSecureStorage() {
    auto* secrets = new QDBusServiceWatcher("org.freedesktop.secrets", QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(secrets, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (!newOwner.isEmpty()) emit secureStorageAppeared();
            });
}

}  // namespace orvane::app
