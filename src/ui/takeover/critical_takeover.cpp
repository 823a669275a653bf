#include "takeover/critical_takeover.h"

#include <algorithm>

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "base/log.h"

namespace orvane::ui {

CriticalTakeover::CriticalTakeover(QObject* parent) : CriticalTakeover(NewAlarmSound(), {}, parent) {}

CriticalTakeover::CriticalTakeover(std::unique_ptr<AlarmSound> alarm, TakeoverSettings settings, QObject* parent)
    : QObject(parent), m_alarm(std::move(alarm)), m_settings(settings) {
    m_enableTimer.setSingleShot(true);
    connect(&m_enableTimer, &QTimer::timeout, this, [this] {
        for (TakeoverWindow* window : m_windows) window->setAcknowledgeEnabled(true);
    });
}

CriticalTakeover::~CriticalTakeover() {
    for (TakeoverWindow* window : m_windows) delete window;
    if (isShown()) m_alarm->stop();
}

void CriticalTakeover::showAlert(std::int64_t id, AlertItem item) {
    const auto same = [id](const CriticalAlert& a) { return a.id == id; };
    if (std::ranges::any_of(m_alerts, same)) return;
    const bool first = m_alerts.empty();
    m_alerts.push_back(CriticalAlert{id, std::move(item)});
    std::ranges::stable_sort(m_alerts, [](const CriticalAlert& a, const CriticalAlert& b) {
        if (a.item.CreatedAt != b.item.CreatedAt) return a.item.CreatedAt > b.item.CreatedAt;
        return a.id > b.id;
    });
    if (first) makeWindows();
    for (TakeoverWindow* window : m_windows) {
        window->setAlerts(m_alerts);
        // A new alert is not acknowledged by a press meant for the ones before it.
        window->setAcknowledgeEnabled(false);
    }
    if (first) showWindows();
    for (TakeoverWindow* window : m_windows) {
        QAccessibleEvent announce(window, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
    m_enableTimer.start(m_settings.acknowledgeDelay);
    if (first) {
        m_alarm->start();
        emit shownChanged(true);
    }
}

void CriticalTakeover::makeWindows() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        auto* window = new TakeoverWindow(screen);
        connect(window, &TakeoverWindow::acknowledgeRequested, this, &CriticalTakeover::acknowledge);
        m_windows.push_back(window);
    }
}

void CriticalTakeover::showWindows() {
    for (TakeoverWindow* window : m_windows) {
        window->showFullScreen();
        window->raise();
    }
    // Keys go to the window where the user is, judged by the mouse pointer.
    QScreen* here = QGuiApplication::screenAt(QCursor::pos());
    for (TakeoverWindow* window : m_windows) {
        if (window->screen() == here || here == nullptr) {
            window->activateWindow();
            break;
        }
    }
}

void CriticalTakeover::closeWindows() {
    for (TakeoverWindow* window : m_windows) {
        window->release();
        window->deleteLater();  // possibly called from this window's own close
    }
    m_windows.clear();
}

void CriticalTakeover::acknowledge() {
    if (m_alerts.empty()) return;
    std::vector<CriticalAlert> shown = std::move(m_alerts);
    m_alerts.clear();
    m_enableTimer.stop();
    m_alarm->stop();
    closeWindows();
    std::ranges::sort(shown, {}, &CriticalAlert::id);
    for (const CriticalAlert& alert : shown) log::Printf("Alert %d acknowledged", alert.id);
    emit shownChanged(false);
    emit acknowledged();
}

}  // namespace orvane::ui
