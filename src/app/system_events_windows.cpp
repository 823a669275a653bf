// Windows: resume from sleep is the power broadcast that every top-level window receives; the
// network coming back is an address the machine did not have, told by the IP helper (the toolkit
// has no reachability backend here).

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QTimer>

#include "base/log.h"
#include "net/address_watch.h"
#include "platform/address_change.h"
#include "system_events.h"

namespace orvane::app {
namespace {

class WindowsEvents final : public QAbstractNativeEventFilter, public SystemEvents::Platform {
public:
    explicit WindowsEvents(SystemEvents& events)
        : m_events(events), m_addresses(platform::ReadUsableAddresses().value_or(UsableAddresses{})) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        // An address comes with a burst of notices (each family, each state); the machine is
        // looked at once the burst is over.
        m_settle.setSingleShot(true);
        m_settle.setInterval(1000);
        QObject::connect(&m_settle, &QTimer::timeout, &m_events, [this] {
            // A reading that failed says nothing about the network.
            if (auto now = platform::ReadUsableAddresses(); now && m_addresses.report(std::move(*now))) {
                emit m_events.networkBack();
            }
        });
        // Called on a thread of the system's: the timer starts on the UI thread.
        auto subscription = platform::AddressChangeSubscription::Start(
            [this] { QMetaObject::invokeMethod(&m_settle, qOverload<>(&QTimer::start), Qt::QueuedConnection); });
        if (subscription) {
            m_subscription = std::move(*subscription);
        } else {
            log::Print("The network's return will not be noticed:", subscription.error().message);
        }
    }
    ~WindowsEvents() override {
        m_subscription.reset();  // no notice comes after this
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }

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
    QTimer m_settle;
    AddressWatch m_addresses;
    std::unique_ptr<platform::AddressChangeSubscription> m_subscription;
};

}  // namespace

std::unique_ptr<SystemEvents::Platform> SystemEvents::makePlatform(SystemEvents& events) {
    return std::make_unique<WindowsEvents>(events);
}

}  // namespace orvane::app
