#include "takeover/critical_takeover.h"

#include <algorithm>
#include <utility>

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "base/log.h"

namespace orvane::ui {

CriticalTakeover::CriticalTakeover(QObject* parent) : CriticalTakeover(NewAlarmSound(), {}, parent) {}

CriticalTakeover::CriticalTakeover(std::unique_ptr<AlarmSound> alarm, TakeoverSettings settings, QObject* parent)
    : QObject(parent), m_alarm(std::move(alarm)), m_settings(settings) {
    m_joinTimer.setSingleShot(true);
    m_joinTimer.setInterval(0);
    connect(&m_joinTimer, &QTimer::timeout, this, &CriticalTakeover::join);
    m_enableTimer.setSingleShot(true);
    connect(&m_enableTimer, &QTimer::timeout, this, [this] {
        m_buttonTakesInput = true;
        for (TakeoverWindow* window : m_windows) window->setAcknowledgeEnabled(true);
    });
    // A takeover that is never drawn (no compositor, a screen off) must not stay for ever.
    m_notDrawn.setSingleShot(true);
    connect(&m_notDrawn, &QTimer::timeout, this, [this] {
        m_drawn = true;
        if (!m_buttonTakesInput) m_enableTimer.start(m_settings.acknowledgeDelay);
    });
    connect(qApp, &QGuiApplication::screenAdded, this, &CriticalTakeover::screenAdded);
    m_logTimer.setInterval(0);
    connect(&m_logTimer, &QTimer::timeout, this, &CriticalTakeover::logAcknowledged);
    m_regains = m_settings.regainFocus.value_or(QGuiApplication::platformName().startsWith("wayland"));
    m_regainTimer.setSingleShot(true);
    connect(&m_regainTimer, &QTimer::timeout, this, &CriticalTakeover::regainIfLost);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &CriticalTakeover::focusMoved);
}

CriticalTakeover::~CriticalTakeover() {
    for (TakeoverWindow* window : m_windows) delete window;
    if (isShown()) m_alarm->stop();
    while (!m_toLog.empty()) logAcknowledged();
}

void CriticalTakeover::showAlert(std::int64_t id, AlertItem item) {
    if (!m_ids.insert(id).second) return;
    m_waiting.push_back(CriticalAlert{id, std::move(item)});
    if (m_windows.empty()) {
        join();
    } else if (!m_joinTimer.isActive()) {
        m_joinTimer.start();
    }
}

void CriticalTakeover::join() {
    m_joinTimer.stop();
    if (m_waiting.empty()) return;
    const bool first = m_windows.empty();
    m_model.add(std::exchange(m_waiting, {}));
    if (first) {
        m_drawn = false;
        m_regainLogged = false;
        m_notDrawn.start(std::max(std::chrono::milliseconds(5000), 2 * m_settings.acknowledgeDelay));
        makeWindows();
        showWindows();
        m_alarm->start();
        emit shownChanged(true);
        holdButton();
        return;
    }
    for (TakeoverWindow* window : m_windows) window->refresh();
    // A press meant for the alerts before these must not acknowledge them too.
    if (m_buttonTakesInput) holdButton();
}

// Takes the button's input away for one delay, and tells a screen reader what is shown.
void CriticalTakeover::holdButton() {
    m_buttonTakesInput = false;
    for (TakeoverWindow* window : m_windows) {
        window->setAcknowledgeEnabled(false);
        QAccessibleEvent announce(window, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
    if (m_drawn) {
        m_enableTimer.start(m_settings.acknowledgeDelay);
    } else {
        m_enableTimer.stop();  // started when the first window is drawn
    }
}

void CriticalTakeover::makeWindows() {
    for (QScreen* screen : QGuiApplication::screens()) makeWindow(screen);
}

TakeoverWindow* CriticalTakeover::makeWindow(QScreen* screen) {
    auto* window = new TakeoverWindow(screen, m_model);
    connect(window, &TakeoverWindow::acknowledgeRequested, this, &CriticalTakeover::acknowledge);
    connect(window, &TakeoverWindow::firstPainted, this, [this] {
        if (m_drawn) return;
        m_drawn = true;
        m_notDrawn.stop();
        if (!m_buttonTakesInput) m_enableTimer.start(m_settings.acknowledgeDelay);
    });
    m_windows.push_back(window);
    return window;
}

// A screen plugged in while the takeover shows gets its window too.
void CriticalTakeover::screenAdded(QScreen* screen) {
    if (m_windows.empty()) return;
    TakeoverWindow* window = makeWindow(screen);
    window->setAcknowledgeEnabled(m_buttonTakesInput);
    window->showFullScreen();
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

bool CriticalTakeover::hasFocus() const {
    const QWindow* focus = QGuiApplication::focusWindow();
    return focus != nullptr && std::ranges::any_of(m_windows, [focus](const TakeoverWindow* window) {
               return window->windowHandle() == focus;
           });
}

// The focus went elsewhere: another program's window (or one of ours) may now cover the alert.
// The windows are mapped again at once, or when the interval since they last were has passed.
void CriticalTakeover::focusMoved() {
    if (!m_regains || m_windows.empty() || m_remapping || m_regainTimer.isActive() || hasFocus()) return;
    const qint64 interval = m_settings.regainInterval.count();
    const qint64 since = m_sinceRegain.isValid() ? m_sinceRegain.elapsed() : interval;
    m_regainTimer.start(static_cast<int>(std::max<qint64>(0, interval - since)));
}

void CriticalTakeover::regainIfLost() {
    if (m_windows.empty() || hasFocus()) return;
    if (!m_regainLogged) {
        m_regainLogged = true;
        log::Print("Another window took the focus from the critical alert; showing the alert again");
    }
    m_sinceRegain.start();
    m_remapping = true;
    for (TakeoverWindow* window : m_windows) window->hide();
    showWindows();  // a newly mapped window goes on top with the focus
    m_remapping = false;
    // The desktop may not give the focus back: look again, no sooner than the interval.
    m_regainTimer.start(static_cast<int>(m_settings.regainInterval.count()));
}

void CriticalTakeover::closeWindows() {
    for (TakeoverWindow* window : m_windows) {
        window->release();
        window->deleteLater();  // possibly called from this window's own close
    }
    m_windows.clear();
}

void CriticalTakeover::acknowledge() {
    if (m_windows.empty()) return;
    m_regainTimer.stop();
    m_enableTimer.stop();
    m_notDrawn.stop();
    m_buttonTakesInput = false;
    m_alarm->stop();
    closeWindows();
    std::vector<CriticalAlert> shown = m_model.takeAll();
    std::vector<std::int64_t> ids;
    ids.reserve(shown.size());
    for (const CriticalAlert& alert : shown) {
        ids.push_back(alert.id);
        m_ids.erase(alert.id);
    }
    std::ranges::sort(ids);
    m_toLog.insert(m_toLog.end(), ids.begin(), ids.end());
    m_logTimer.start();
    emit shownChanged(false);
    emit acknowledged(ids);
    // Alerts that came while the press was on its way take over the screen next.
    if (!m_waiting.empty()) m_joinTimer.start();
}

void CriticalTakeover::logAcknowledged() {
    for (std::size_t n = 0; n < m_settings.logLinesPerPass && !m_toLog.empty(); ++n) {
        log::Printf("Alert %d acknowledged", m_toLog.front());
        m_toLog.pop_front();
    }
    if (m_toLog.empty()) m_logTimer.stop();
}

}  // namespace orvane::ui
