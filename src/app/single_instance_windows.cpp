// One client per user and Windows session: the platform layer's lock file in the user's state
// folder decides, and a pipe whose name the running client publishes there carries a later start's
// request to show the window, handed to the UI thread by an event notifier. Windows releases both
// when the process ends, crashed or not. When the check cannot be made or the running client cannot
// be reached, the log and a message say so: the person is never left with a start that did nothing.

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
#include <QWinEventNotifier>

#include "app_metadata.h"
#include "base/log.h"
#include "platform/instance_pipe.h"
#include "platform/platform.h"
#include "single_instance.h"
#include "user_message.h"

namespace orvane::app {
namespace {

class WindowsSingleInstance final : public SingleInstance {
public:
    explicit WindowsSingleInstance(QObject* parent) : SingleInstance(parent) {}

    Claim claim() override {
        auto names = platform::InstanceNamesFor(QString(kDesktopId).toStdWString(), platform::UserStateFolder());
        if (!names) return unavailable(names.error().message);
        m_names = *names;
        auto lock = platform::InstanceLock::Claim(m_names.lock);
        if (!lock) return unavailable(lock.error().message);
        if (*lock == nullptr) return Claim::Running;
        m_lock = std::move(*lock);

        auto server = platform::InstancePipeServer::Listen(m_names.pipe);
        if (!server) {
            // This client runs, but a later start cannot show it; that start says so.
            log::Print("A second start cannot show this window:", server.error().message);
            return Claim::Claimed;
        }
        if (auto published = m_lock->publish(m_names.pipe); !published) {
            log::Print("A second start cannot show this window:", published.error().message);
            return Claim::Claimed;
        }
        m_server = std::move(*server);
        m_notifier = std::make_unique<QWinEventNotifier>(m_server->event());
        connect(m_notifier.get(), &QWinEventNotifier::activated, this, [this] {
            if (m_server->takeRequest()) emit activationRequested({});
        });
        return Claim::Claimed;
    }

    bool activateRunning(std::chrono::milliseconds limit) override {
        const auto start = std::chrono::steady_clock::now();
        auto pipe = platform::PublishedPipe(m_names.lock, limit);
        Result<void> sent = pipe ? Result<void>{} : std::unexpected(pipe.error());
        if (pipe) {
            const auto left =
                limit - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            sent = platform::RequestActivation(*pipe, std::max(left, std::chrono::milliseconds(100)));
        }
        if (!sent) {
            log::Print("Showing the running client's window failed:", sent.error().message);
            ShowUserMessage(MessageKind::Mistake,
                            QCoreApplication::translate("orvane::app::SingleInstance",
                                                        "Orvane is already running for you, but its window could not "
                                                        "be shown (%1). Open it from its icon in the notification "
                                                        "area, or sign out and in again.",
                                                        "%1 is the system's reason")
                                .arg(QString::fromStdString(sent.error().message))
                                .toStdString());
        }
        return sent.has_value();
    }

private:
    Claim unavailable(const std::string& why) {
        log::Print("One client per user cannot be kept:", why);
        ShowUserMessage(MessageKind::Mistake,
                        QCoreApplication::translate("orvane::app::SingleInstance",
                                                    "Orvane cannot tell whether it is already running for you (%1). "
                                                    "This start runs on its own, so it may be a second copy.",
                                                    "%1 is the system's reason")
                            .arg(QString::fromStdString(why))
                            .toStdString());
        return Claim::Unavailable;
    }

    platform::InstanceNames m_names;
    std::unique_ptr<platform::InstanceLock> m_lock;
    std::unique_ptr<platform::InstancePipeServer> m_server;
    // Last, so that it stops watching before the pipe's event is closed.
    std::unique_ptr<QWinEventNotifier> m_notifier;
};

}  // namespace

std::unique_ptr<SingleInstance> MakeSingleInstance(QObject* parent) {
    return std::make_unique<WindowsSingleInstance>(parent);
}

}  // namespace orvane::app
