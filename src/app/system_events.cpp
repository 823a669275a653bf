/*
 * Turns Qt's reachability reports into networkBack(), emitted when the network goes from down to
 * up; the platform object emits through the same SystemEvents.
 */
#include "system_events.h"

#include <QNetworkInformation>

namespace orvane::app {

SystemEvents::SystemEvents(QObject* parent) : QObject(parent), m_platform(makePlatform(*this)) {
    watchNetwork();
}

SystemEvents::~SystemEvents() = default;

bool ReachabilityWatch::report(QNetworkInformation::Reachability now) {
    using R = QNetworkInformation::Reachability;
    // Leaves m_down as it was, so Disconnected, Unknown, Online still returns true at Online.
    if (now == R::Unknown) return false;
    const bool down = now == R::Disconnected || now == R::Local;
    const bool back = m_down && !down;
    m_down = down;
    return back;
}

void SystemEvents::watchNetwork() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    // Seeded with the current state, so a start while offline makes the first Online count.
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this, watch = ReachabilityWatch(info->reachability())](QNetworkInformation::Reachability now) mutable {
                if (watch.report(now)) emit networkBack();
            });
}

}  // namespace orvane::app
