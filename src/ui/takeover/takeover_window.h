#pragma once

// The takeover's window on one screen. UI thread only.

#include <QObject>
#include <QWidget>

#include "base/clock.h"

class QLabel;
class QListView;
class QPushButton;
class QScreen;

namespace orvane::ui {

class TakeoverAlertModel;

// The takeover's window on one screen: "Orvane - CRITICAL alert", red, full screen and on top of
// other windows. It shows a count ("2 critical alerts"), the alerts of `model` newest first, each
// with its title, message, site and local time (24-hour clock) in a list that scrolls (the mouse
// wheel, or PageUp, PageDown, Home and End while the button has the focus), and the "Acknowledge"
// button. The accessibility layer announces it as an alert, its description holding the count and
// the newest alert. Made, shown and closed by CriticalTakeover.
class TakeoverWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TakeoverWindow)

public:
    TakeoverWindow(QScreen* screen, TakeoverAlertModel& model);

    // The count and the description say what the model holds now.
    void refresh();
    // Enabling gives the button the keyboard focus. A key pressed before the button took input
    // never presses it, however late its event is handled (see KeyPressedAt), nor do the repeats of
    // a key held down.
    void setAcknowledgeEnabled(bool enabled);
    // Closes the window without asking for acknowledgement (the owner's close).
    void release();

    QPushButton* acknowledgeButton() const { return m_button; }
    QLabel* countLabel() const { return m_count; }
    QListView* alertList() const { return m_list; }

signals:
    // The window was drawn on its screen for the first time.
    void firstPainted();
    // The "Acknowledge" button was pressed, or, once the button takes input, the window was closed
    // by anyone but its owner (the window manager's close button, Alt+F4). Before that, a close is
    // refused: a key typed into another window must not acknowledge an alert nobody has read.
    void acknowledgeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TakeoverAlertModel& m_model;
    QLabel* m_count;
    QListView* m_list;
    QPushButton* m_button;
    bool m_released = false;
    bool m_painted = false;
    const bool m_stampsOnSteadyClock;
    SteadyTime m_takesInputSince;  // when the button last took input
};

}  // namespace orvane::ui
