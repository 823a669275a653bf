// Resume from sleep on Windows: the power broadcast that every top-level window receives.

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "system_events.h"

namespace orvane::app {
namespace {

class PowerFilter final : public QAbstractNativeEventFilter {
public:
    explicit PowerFilter(SystemEvents* events) : m_events(events) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC) {
            // Each top-level window gets the broadcast; only the first one of a burst counts.
            const DWORD now = GetTickCount();
            if (now - m_last > 2000 || m_last == 0) {
                m_last = now;
                QMetaObject::invokeMethod(m_events, "prepareForSleep", Qt::QueuedConnection, Q_ARG(bool, false));
            }
        }
        return false;
    }

private:
    SystemEvents* m_events;
    DWORD m_last = 0;
};

}  // namespace

void SystemEvents::watchPower() {
    auto* filter = new PowerFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(filter);
    m_platform = filter;
}

void SystemEvents::watchSecureStorage() {}

void SystemEvents::unwatchPower() {
    auto* filter = static_cast<PowerFilter*>(m_platform);
    QCoreApplication::instance()->removeNativeEventFilter(filter);
    delete filter;
}

}  // namespace orvane::app
