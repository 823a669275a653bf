// Linux: resume from sleep is systemd-logind's PrepareForSleep(false) on the system bus; the
// Secret Service appearing on the session bus.

#include <QDBusConnection>
#include <QDBusServiceWatcher>

#include "system_events.h"

namespace orvane::app {
namespace {

class LinuxEvents final : public QObject, public SystemEvents::Platform {
    Q_OBJECT

public:
    explicit LinuxEvents(SystemEvents& events) : m_events(events) {
        // Only logind itself may tell: the match names its bus name. A D-Bus signal reaches a slot
        // by its signature.
        QDBusConnection::systemBus().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                             "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                             SLOT(prepareForSleep(bool)));
        auto* secrets = new QDBusServiceWatcher("org.freedesktop.secrets", QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(secrets, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    if (!newOwner.isEmpty()) emit m_events.secureStorageAppeared();
                });
    }

private slots:
    void prepareForSleep(bool sleeping) {
        if (!sleeping) emit m_events.resumed();
    }

private:
    SystemEvents& m_events;
};

}  // namespace

std::unique_ptr<SystemEvents::Platform> SystemEvents::makePlatform(SystemEvents& events) {
    return std::make_unique<LinuxEvents>(events);
}

}  // namespace orvane::app

#include "system_events_linux.moc"
