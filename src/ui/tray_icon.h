#pragma once

// TrayIcon: the icon in the system tray and its menu. UI thread only.

#include <memory>

#include <QIcon>
#include <QObject>
#include <QString>

class QMenu;
class QSystemTrayIcon;

namespace orvane::ui {

// The dashboard's presence in the system tray: the icon, its tooltip and its menu "Orvane" with
// "Open Orvane" and "Exit". It only reports what the user chose; its owner decides what follows.
// Lives on the UI thread.
class TrayIcon final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)

public:
    // `icon` is shown while nothing waits; the attention and critical states show the product's
    // mark in those states (AppMark).
    explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a system tray to show an icon in.
    static bool available();

    // Marks the icon with an amber dot while something waits for the user's attention (an alert
    // not yet seen).
    void setAttention(bool attention);
    bool attention() const { return m_attention; }
    // Turns the icon red, the bell ringing, while a CRITICAL alert waits for acknowledgement; this
    // wins over the attention mark, which shows again once the critical state ends.
    void setCritical(bool critical);
    bool critical() const { return m_critical; }
    // The tooltip: the status text, or "Orvane" when empty.
    void setStatusText(const QString& text);
    // A balloon message, where no notification service is running.
    void showMessage(const QString& title, const QString& body, bool critical);

    QMenu* menu() const { return m_menu.get(); }
    bool isVisible() const;
    QString toolTip() const;
    QIcon icon() const;  // the icon shown now

signals:
    void openRequested();  // "Open Orvane", or a click on the icon
    void exitRequested();  // "Exit"

private:
    void refresh();

    QIcon m_icon;
    std::unique_ptr<QMenu> m_menu;  // a menu has no parent widget: owned here
    QSystemTrayIcon* m_tray;
    bool m_attention = false;
    bool m_critical = false;
    QString m_statusText;
};

// How the desktop takes the tray icon's tooltip: as plain text (the Windows shell), or as text that
// may be read as markup (Qt's own tooltip where the tray is an embedded window, and the panels that
// read a StatusNotifierItem's tooltip as rich text).
enum class TrayToolTipForm { PlainText, Markup };
#ifdef Q_OS_WIN
inline constexpr TrayToolTipForm kTrayToolTipForm = TrayToolTipForm::PlainText;
#else
inline constexpr TrayToolTipForm kTrayToolTipForm = TrayToolTipForm::Markup;
#endif

// The tray icon's tooltip that shows `text` as written: as it is where the desktop takes plain
// text, else escaped as PlainToolTip (widgets.h) does. For the tray icon only: a widget's tooltip is
// always PlainToolTip's.
QString TrayToolTip(const QString& text, TrayToolTipForm form = kTrayToolTipForm);

}  // namespace orvane::ui
