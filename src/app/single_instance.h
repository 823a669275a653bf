#pragma once

// SingleInstance: one running client per desktop user. The first start claims it; a later start
// asks the running one to show its window and ends. Made in main() on the UI thread; a crashed
// instance leaves nothing behind that blocks the next start.

#include <chrono>
#include <memory>

#include <QObject>

namespace orvane::app {

class SingleInstance : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    enum class Claim {
        Claimed,      // this process is the running client now
        Running,      // another client of this user runs
        Unavailable,  // it cannot be told (no session bus): this process runs on its own
    };

    explicit SingleInstance(QObject* parent = nullptr) : QObject(parent) {}

    virtual Claim claim() = 0;
    // Asks the running client to show its window; false when it did not answer in time.
    virtual bool activateRunning(std::chrono::milliseconds limit) = 0;

signals:
    // Another start asked this one to show itself. `activationToken` is the one that start was
    // launched with (Wayland's XDG_ACTIVATION_TOKEN, X11's DESKTOP_STARTUP_ID), if it had one that
    // IsActivationToken accepts; else empty.
    void activationRequested(const QString& activationToken);
};

// The platform's: on Linux the well-known name "example.pellicor.Orvane" on the session bus with
// the org.freedesktop.Application interface; on Windows a lock file in the user's state folder and a pipe.
std::unique_ptr<SingleInstance> MakeSingleInstance(QObject* parent = nullptr);

}  // namespace orvane::app
