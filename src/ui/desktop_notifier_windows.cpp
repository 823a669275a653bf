// Windows: every notification is shown as the tray icon's message, which Windows puts in its
// notification centre; a click on it opens the dashboard through the tray icon.

#include "desktop_notifier.h"

namespace orvane::ui {
namespace {

class TrayMessages final : public DesktopNotifier::Platform {
public:
    explicit TrayMessages(DesktopNotifier& notifier) : m_notifier(notifier) {}

    void send(DesktopNotification n) override {
        emit m_notifier.undelivered(QString::fromStdString(n.title), QString::fromStdString(n.content), n.critical);
    }

private:
    DesktopNotifier& m_notifier;
};

}  // namespace

std::unique_ptr<DesktopNotifier::Platform> DesktopNotifier::makePlatform(DesktopNotifier& notifier) {
    return std::make_unique<TrayMessages>(notifier);
}

}  // namespace orvane::ui
