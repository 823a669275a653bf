/*
 * Shows the program's icon in the system tray and turns menu choices and clicks into signals. The
 * setters store their state and call refresh, which alone picks the icon and tooltip after
 * construction, so the order in which they are called does not matter.
 */
#include "tray_icon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "logo.h"
#include "widgets.h"

namespace orvane::ui {

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent)
    : QObject(parent),
      m_icon(icon),
      m_menu(std::make_unique<QMenu>("Orvane")),
      m_tray(new QSystemTrayIcon(icon, this)) {
    m_menu->setObjectName("trayMenu");
    m_menu->addAction(tr("Open Orvane"), this, &TrayIcon::openRequested);
    m_menu->addAction(tr("Exit"), this, &TrayIcon::exitRequested);
    m_tray->setToolTip("Orvane");
    m_tray->setContextMenu(m_menu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens; the context menu is shown by Qt itself.
        if (reason == QSystemTrayIcon::Trigger) emit openRequested();
    });
    m_tray->show();
}

TrayIcon::~TrayIcon() {
    // The menu is freed before m_tray, which the QObject base deletes last, so the icon leaves the
    // tray first.
    m_tray->hide();
}

bool TrayIcon::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAttention(bool attention) {
    if (attention == m_attention) return;
    m_attention = attention;
    refresh();
}

void TrayIcon::setCritical(bool critical) {
    if (critical == m_critical) return;
    m_critical = critical;
    refresh();
}

void TrayIcon::setStatusText(const QString& text) {
    m_statusText = text;
    refresh();
}

void TrayIcon::refresh() {
    // Critical goes first and hides the status text too. Both the text and the attention flag stay
    // stored, and show again on the refresh that follows its end.
    if (m_critical) {
        m_tray->setIcon(AppMark(MarkState::Critical));
        m_tray->setToolTip(tr("Orvane - CRITICAL alert"));
        return;
    }
    m_tray->setIcon(m_attention ? AppMark(MarkState::Attention) : m_icon);
    m_tray->setToolTip(m_statusText.isEmpty() ? QStringLiteral("Orvane") : TrayToolTip(m_statusText));
}

QString TrayToolTip(const QString& text, TrayToolTipForm form) {
    // The portal's texts are never markup.
    return form == TrayToolTipForm::PlainText ? text : PlainToolTip(text);
}

void TrayIcon::showMessage(const QString& title, const QString& body, bool critical) {
    // The flag only picks the balloon's symbol; the tray icon's own state is untouched.
    m_tray->showMessage(title, body, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
}

bool TrayIcon::isVisible() const {
    return m_tray->isVisible();
}

QString TrayIcon::toolTip() const {
    return m_tray->toolTip();
}

QIcon TrayIcon::icon() const {
    return m_tray->icon();
}

}  // namespace orvane::ui
