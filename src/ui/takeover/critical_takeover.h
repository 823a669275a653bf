#pragma once

// The critical-alert takeover: a full-screen red window on every screen showing the CRITICAL
// alerts not yet acknowledged, with the alarm tone playing, until the user acknowledges them.
// UI thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "monitoring/alerts.h"
#include "takeover/alarm_sound.h"
#include "takeover/takeover_list.h"
#include "takeover/takeover_window.h"

class QScreen;

namespace orvane::ui {

struct TakeoverSettings {
    // Time from the takeover first drawn on the screen (or alerts added to it once its button took
    // input) until its button takes input, so that a key typed into another window at that moment
    // does not acknowledge an unseen alert. Counted from the drawing, not from the request to show,
    // so that a busy moment cannot let a key queued meanwhile through.
    std::chrono::milliseconds acknowledgeDelay{1500};
    // Acknowledged alerts logged per pass of the event loop.
    std::size_t logLinesPerPass = 250;
    // Where the desktop lets a window that opens later go above the takeover and take the focus
    // (Wayland has no "stay on top"), a takeover that lost the focus maps its windows again, which
    // puts them on top with the focus; it looks again after `regainInterval`, and never maps them
    // more often, so that two programs that both want the top cannot fight in a tight loop. Unset:
    // on Wayland only (on X11 the window manager keeps the takeover above).
    std::optional<bool> regainFocus = std::nullopt;
    std::chrono::milliseconds regainInterval{2000};
};

// Takes over every screen while CRITICAL alerts wait for acknowledgement: one TakeoverWindow per
// screen, all showing the same alerts, and the alarm tone in a loop. The first alert shows at once;
// alerts arriving meanwhile are gathered and join the windows already shown in one step per pass of
// the event loop, so that a thousand at once cost one insertion, and the UI thread never stalls.
// The button takes input a delay after the takeover appears; alerts that arrive once it does take
// it away again for one more delay (while it waits, more alerts change nothing). One
// acknowledgement (the button on any screen, or, once the button takes input, closing any window)
// covers every alert shown: it closes every window, stops the alarm, emits acknowledged(), and logs
// "Alert <id> acknowledged" for each alert in ascending ID order, a few hundred lines per pass.
// Until then, where the desktop does not keep it above other windows, it takes the top and the
// focus back from any window that took them (see TakeoverSettings::regainFocus).
// Lives on the UI thread.
class CriticalTakeover final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CriticalTakeover)

public:
    explicit CriticalTakeover(QObject* parent = nullptr);  // the build's alarm, the standard delay
    CriticalTakeover(std::unique_ptr<AlarmSound> alarm, TakeoverSettings settings, QObject* parent = nullptr);
    ~CriticalTakeover() override;

    // Shows a CRITICAL alert (the caller decides which alerts are critical; see SeverityLevelOf in
    // portal/severity.h): at once when nothing is shown, else with the others of this pass. An ID
    // already shown or waiting is ignored.
    void showAlert(std::int64_t id, AlertItem item);
    // What the button does; nothing when nothing is shown. Alerts still waiting to join are not
    // acknowledged: they take over the screen next.
    void acknowledge();

    bool isShown() const { return !m_windows.empty(); }
    // The alerts shown, newest first (by creation time, then by ID).
    const std::vector<CriticalAlert>& alerts() const { return m_model.alerts(); }
    // The windows shown, one per screen, in the order of QGuiApplication::screens().
    const std::vector<TakeoverWindow*>& windows() const { return m_windows; }

signals:
    // True when the takeover appears, false when it is acknowledged (for the tray icon).
    void shownChanged(bool shown);
    // Every alert shown (`ids`, ascending) was acknowledged and the windows are closed.
    void acknowledged(const std::vector<std::int64_t>& ids);

private:
    void join();
    void makeWindows();
    TakeoverWindow* makeWindow(QScreen* screen);
    void screenAdded(QScreen* screen);
    void showWindows();
    void closeWindows();
    void holdButton();
    void logAcknowledged();
    bool hasFocus() const;
    void focusMoved();
    void regainIfLost();

    std::unique_ptr<AlarmSound> m_alarm;
    TakeoverSettings m_settings;
    TakeoverAlertModel m_model;
    std::vector<CriticalAlert> m_waiting;    // to join at the next pass
    std::unordered_set<std::int64_t> m_ids;  // shown or waiting
    std::vector<TakeoverWindow*> m_windows;  // owned; top-level windows have no parent
    QTimer m_joinTimer;
    QTimer m_enableTimer;
    bool m_buttonTakesInput = false;
    bool m_drawn = false;              // a window of this takeover has been drawn: the delay may run
    QTimer m_notDrawn;                 // the delay runs all the same if nothing is drawn within this
    std::deque<std::int64_t> m_toLog;  // acknowledged, not yet logged
    QTimer m_logTimer;
    bool m_regains = false;       // takes the focus back when it is lost
    QTimer m_regainTimer;         // the next look at the focus
    QElapsedTimer m_sinceRegain;  // since the windows were last mapped again
    bool m_remapping = false;
    bool m_regainLogged = false;  // once per takeover
};

}  // namespace orvane::ui
