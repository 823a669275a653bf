// Windows: resume from sleep is the power broadcast that every top-level window receives.

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "system_events.h"

namespace orvane::app {
namespace {

class WindowsEvents final : public QAbstractNativeEventFilter, public SystemEvents::Platform {
public:
    explicit WindowsEvents(SystemEvents& events) : m_events(events) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowsEvents() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG") return false;
        const auto* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_POWERBROADCAST && msg->wParam == PBT_APMRESUMEAUTOMATIC) {
            // Each top-level window gets the broadcast; only the first one of a burst counts.
            const DWORD now = GetTickCount();
            if (now - m_last > 2000 || m_last == 0) {
                m_last = now;
                // Told once the window's message is handled, not from inside it.
                QMetaObject::invokeMethod(
                    &m_events, [events = &m_events] { emit events->resumed(); }, Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    SystemEvents& m_events;
    DWORD m_last = 0;
};

}  // namespace

std::unique_ptr<SystemEvents::Platform> SystemEvents::makePlatform(SystemEvents& events) {
    return std::make_unique<WindowsEvents>(events);
}

}  // namespace orvane::app
