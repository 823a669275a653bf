#include "system_events.h"

#include <QNetworkInformation>

#include "log.h"

namespace orvane::app {

SystemEvents::SystemEvents(QObject* parent) : QObject(parent) {
    watchPower();
    watchNetwork();
}

SystemEvents::~SystemEvents() {
    unwatchPower();
}

void SystemEvents::prepareForSleep(bool sleeping) {
    if (!sleeping) emit resumed();
}

void SystemEvents::watchNetwork() {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) return;
    QNetworkInformation* info = QNetworkInformation::instance();
    m_networkDown = info->reachability() == QNetworkInformation::Reachability::Disconnected;
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this](QNetworkInformation::Reachability now) {
        const bool down =
            now == QNetworkInformation::Reachability::Disconnected || now == QNetworkInformation::Reachability::Local;
        if (m_networkDown && !down && now != QNetworkInformation::Reachability::Unknown) emit networkBack();
        if (now != QNetworkInformation::Reachability::Unknown) m_networkDown = down;
    });
}

}  // namespace orvane::app
