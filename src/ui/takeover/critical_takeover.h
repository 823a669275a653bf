#pragma once

// The critical-alert takeover: a full-screen red window on every screen showing the CRITICAL
// alerts not yet acknowledged, with the alarm tone playing, until the user acknowledges them.
// UI thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <QObject>
#include <QTimer>

#include "monitoring/alerts.h"
#include "takeover/alarm_sound.h"
#include "takeover/takeover_window.h"

namespace orvane::ui {

struct TakeoverSettings {
    // Time from showing the takeover (or adding an alert to it) until its button takes input, so
    // that a key typed into another window at that moment does not acknowledge an unseen alert.
    std::chrono::milliseconds acknowledgeDelay{1500};
};

// Takes over every screen while CRITICAL alerts wait for acknowledgement: one TakeoverWindow per
// screen, all showing the same alerts, and the alarm tone in a loop. Alerts arriving meanwhile
// join the windows already shown. One acknowledgement (the button on any screen, or closing any
// window) covers every alert shown: it closes every window, stops the alarm, logs
// "Alert <id> acknowledged" for each alert, in ascending ID order, and emits acknowledged().
// Lives on the UI thread.
class CriticalTakeover final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CriticalTakeover)

public:
    explicit CriticalTakeover(QObject* parent = nullptr);  // the build's alarm, the standard delay
    CriticalTakeover(std::unique_ptr<AlarmSound> alarm, TakeoverSettings settings, QObject* parent = nullptr);
    ~CriticalTakeover() override;

    // Shows a CRITICAL alert (the caller decides which alerts are critical; see
    // SeverityLevelOf in alert_list.h). An ID already shown is ignored.
    void showAlert(std::int64_t id, AlertItem item);
    // What the button does; nothing when nothing is shown.
    void acknowledge();

    bool isShown() const { return !m_alerts.empty(); }
    // The alerts shown, newest first (by creation time, then by ID).
    const std::vector<CriticalAlert>& alerts() const { return m_alerts; }
    // The windows shown, one per screen, in the order of QGuiApplication::screens().
    const std::vector<TakeoverWindow*>& windows() const { return m_windows; }

signals:
    // True when the takeover appears, false when it is acknowledged (for the tray icon).
    void shownChanged(bool shown);
    // Every alert shown was acknowledged and the windows are closed.
    void acknowledged();

private:
    void makeWindows();
    void showWindows();
    void closeWindows();

    std::unique_ptr<AlarmSound> m_alarm;
    TakeoverSettings m_settings;
    std::vector<CriticalAlert> m_alerts;
    std::vector<TakeoverWindow*> m_windows;  // owned; top-level windows have no parent
    QTimer m_enableTimer;
};

}  // namespace orvane::ui
