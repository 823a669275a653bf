#pragma once

// The takeover's window on one screen and what it shows of each alert. UI thread only.

#include <cstdint>
#include <vector>

#include <QObject>
#include <QWidget>

#include "monitoring/alerts.h"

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

}  // namespace orvane::ui
