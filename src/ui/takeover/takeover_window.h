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
#include <QWidget>

#include "monitoring/alerts.h"
#include "takeover/alarm_sound.h"

class QLabel;
class QPushButton;
class QScreen;
class QScrollArea;

namespace orvane::ui {

// One alert of the takeover: the portal's ID (for the log) and what is shown of it.
struct CriticalAlert {
    std::int64_t id = 0;
    AlertItem item;
};

// The takeover's window on one screen: "Orvane - CRITICAL alert", red, full screen and on top of
// other windows. It shows a count ("2 critical alerts") and, newest first, each alert's title,
// message, site and local time (24-hour clock), and the "Acknowledge" button. The accessibility
// layer announces it as an alert, its description holding the alerts' texts. Made, shown and
// closed by CriticalTakeover.
class TakeoverWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TakeoverWindow)

public:
    explicit TakeoverWindow(QScreen* screen);

    // Shows these alerts, in this order (newest first).
    void setAlerts(const std::vector<CriticalAlert>& alerts);
    // Enabling gives the button the keyboard focus.
    void setAcknowledgeEnabled(bool enabled);
    // Closes the window without asking for acknowledgement (the owner's close).
    void release();

    QPushButton* acknowledgeButton() const { return m_button; }
    QLabel* countLabel() const { return m_count; }

signals:
    // The "Acknowledge" button was pressed, or the window was closed by anyone but its owner
    // (the window manager's close button, Alt+F4).
    void acknowledgeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_count;
    QScrollArea* m_scroll;
    QPushButton* m_button;
    int m_titlePixels;
    int m_textPixels;
    bool m_released = false;
};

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
