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

    // The tray icon's message is Windows' to show and to put away: Qt has no call that takes one
    // down, and the acknowledged alert's message may stay in the notification centre.
    void close(const std::vector<std::int64_t>&) override {}

private:
    DesktopNotifier& m_notifier;
};

}  // namespace

std::unique_ptr<DesktopNotifier::Platform> DesktopNotifier::makePlatform(DesktopNotifier& notifier) {
    return std::make_unique<TrayMessages>(notifier);
}

}  // namespace orvane::ui
