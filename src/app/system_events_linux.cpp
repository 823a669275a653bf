// Resume from sleep on Linux: systemd-logind's PrepareForSleep(false) on the system bus.

#include <QDBusConnection>

#include "system_events.h"

namespace orvane::app {

void SystemEvents::watchPower() {
    // Only logind itself may tell: the match names its bus name.
    QDBusConnection::systemBus().connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                         SLOT(prepareForSleep(bool)));
}

void SystemEvents::unwatchPower() {}

}  // namespace orvane::app
