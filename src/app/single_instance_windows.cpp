// One client per user and Windows session: the platform layer's mutex decides, and its pipe
// carries a later start's request to show the window, handed to the UI thread by an event notifier.
// Windows releases both when the process ends, crashed or not.

#include <QWinEventNotifier>

#include "app_metadata.h"
#include "base/log.h"
#include "platform/instance_pipe.h"
#include "single_instance.h"

namespace orvane::app {
namespace {

class WindowsSingleInstance final : public SingleInstance {
public:
    explicit WindowsSingleInstance(QObject* parent) : SingleInstance(parent) {}

    Claim claim() override {
        auto names = platform::InstanceNamesFor(QString(kDesktopId).toStdWString());
        if (!names) {
            log::Print("One client per user cannot be kept:", names.error().message);
            return Claim::Unavailable;
        }
        m_names = *names;
        auto mutex = platform::InstanceMutex::Claim(m_names.mutex);
        if (!mutex) {
            log::Print("One client per user cannot be kept:", mutex.error().message);
            return Claim::Unavailable;
        }
        if (*mutex == nullptr) return Claim::Running;
        m_mutex = std::move(*mutex);

        auto server = platform::InstancePipeServer::Listen(m_names.pipe);
        if (!server) {
            // Somebody made the pipe first: this client runs, but a later start cannot show it.
            log::Print("A second start cannot show this window:", server.error().message);
            return Claim::Claimed;
        }
        m_server = std::move(*server);
        m_notifier = std::make_unique<QWinEventNotifier>(m_server->event());
        connect(m_notifier.get(), &QWinEventNotifier::activated, this, [this] {
            if (m_server->takeRequest()) emit activationRequested();
        });
        return Claim::Claimed;
    }

    bool activateRunning(std::chrono::milliseconds limit) override {
        auto sent = platform::RequestActivation(m_names.pipe, limit);
        if (!sent) log::Print("Showing the running client's window failed:", sent.error().message);
        return sent.has_value();
    }

private:
    platform::InstanceNames m_names;
    std::unique_ptr<platform::InstanceMutex> m_mutex;
    std::unique_ptr<platform::InstancePipeServer> m_server;
    // Last, so that it stops watching before the pipe's event is closed.
    std::unique_ptr<QWinEventNotifier> m_notifier;
};

}  // namespace

std::unique_ptr<SingleInstance> MakeSingleInstance(QObject* parent) {
    return std::make_unique<WindowsSingleInstance>(parent);
}

}  // namespace orvane::app
