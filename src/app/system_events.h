#pragma once

// SystemEvents: what the desktop tells about the machine that matters to a client that must be
// on duty: a resume from sleep, and the network coming back. UI thread only.

#include <memory>

#include <QNetworkInformation>
#include <QObject>

namespace orvane::app {

// Follows the network's reachability as Qt reports it: true when a report says it is back after
// being down (disconnected, or this machine only). Unknown reports change nothing.
class ReachabilityWatch {
public:
    explicit ReachabilityWatch(QNetworkInformation::Reachability now) { report(now); }
    bool report(QNetworkInformation::Reachability now);

private:
    bool m_down = false;
};

class SystemEvents final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemEvents)

public:
    // Starts listening: to the platform's own events (on Linux logind's PrepareForSleep on the
    // system bus and the Secret Service on the session bus; on Windows the power broadcasts), and,
    // where Qt has a backend for it, to the network's reachability.
    explicit SystemEvents(QObject* parent = nullptr);
    ~SystemEvents() override;

    // The platform's listeners: one implementation per platform (system_events_linux.cpp,
    // system_events_windows.cpp), made by makePlatform() and owned here.
    class Platform {
    public:
        Platform() = default;
        Platform(const Platform&) = delete;
        Platform& operator=(const Platform&) = delete;
        virtual ~Platform() = default;
    };

signals:
    void resumed();      // the system woke from sleep
    void networkBack();  // the network became reachable after being down
    // The user's secure storage came (back) onto the session bus (Linux; on Windows it is always there).
    void secureStorageAppeared();

private:
    static std::unique_ptr<Platform> makePlatform(SystemEvents& events);
    void watchNetwork();

    std::unique_ptr<Platform> m_platform;
};

}  // namespace orvane::app
