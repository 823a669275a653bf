#include "takeover/takeover_window.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "palette.h"
#include "takeover/key_time.h"
#include "takeover/takeover_list.h"
#include "translation.h"

namespace orvane::ui {
namespace {

QString countText(std::size_t alerts) {
    const int n = static_cast<int>(alerts);
    return Translated("orvane::ui::TakeoverWindow", "%n critical alert(s)", nullptr, n);
}

QString colorName(const QColor& color) {
    return color.name(QColor::HexRgb);
}

// Announces the window as an alert rather than as a plain window.
QAccessibleInterface* takeoverAccessible(const QString& key, QObject* object) {
    if (key == QLatin1String(TakeoverWindow::staticMetaObject.className()) && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    }
    return nullptr;
}

}  // namespace

TakeoverWindow::TakeoverWindow(QScreen* screen, TakeoverAlertModel& model)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      m_model(model),
      m_stampsOnSteadyClock(KeyStampsOnSteadyClock()) {
    static const bool factoryInstalled = (QAccessible::installFactory(takeoverAccessible), true);
    (void)factoryInstalled;

    setObjectName("takeoverWindow");
    setWindowTitle(tr("Orvane - CRITICAL alert"));
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_QuitOnClose, false);  // acknowledging never ends the program
    setScreen(screen);
    setGeometry(screen->geometry());

    // Sizes follow the screen, to be read from across a room.
    const int height = screen->geometry().height();
    const int titlePixels = std::max(28, height / 12);
    const int textPixels = std::max(20, height / 24);
    const int margin = std::max(16, height / 20);
    const int border = std::max(4, height / 100);

    // The colours come from the window's own style sheet: with the application's sheet in force,
    // sheets and not palettes decide how widgets are painted. It is set before any child is made.
    // The button: white with red text; a navy focus ring inside it; while disabled, an outline.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#takeoverWindow { background: %1; }"
                          "#takeoverWindow QLabel { color: %2; background: transparent; }"
                          "#takeoverAlerts, #takeoverAlerts > QWidget { background: transparent; border: none; }"
                          "QPushButton#acknowledgeButton { background: %2; color: %1; border: %3px solid %2;"
                          " border-radius: 8px; padding: %4px %5px; }"
                          "QPushButton#acknowledgeButton:focus { border-color: %6; }"
                          "QPushButton#acknowledgeButton:disabled { background: %1; color: %2; border-color: %2; }")
                      .arg(colorName(criticalColor), colorName(onCriticalColor))
                      .arg(border)
                      .arg(textPixels / 2)
                      .arg(textPixels * 2)
                      .arg(colorName(navyColor)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin / 2);

    m_count = new QLabel(this);
    m_count->setObjectName("alertCount");
    m_count->setTextFormat(Qt::PlainText);
    QFont countFont = m_count->font();
    countFont.setPixelSize(std::max(18, height / 30));
    countFont.setBold(true);
    m_count->setFont(countFont);
    layout->addWidget(m_count);

    // Every alert, newest first; the list lays out and paints only what is in view, so a thousand
    // cost no more to show than one.
    m_list = new QListView(this);
    m_list->setObjectName("takeoverAlerts");
    m_list->setAccessibleName(tr("Critical alerts"));
    m_list->setModel(&m_model);
    m_list->setItemDelegate(new TakeoverAlertDelegate(titlePixels, textPixels, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);  // the keys go to the button; PageDown and the like scroll
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(100);
    m_list->setUniformItemSizes(false);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_list, 1);

    m_button = new QPushButton(tr("Acknowledge"), this);
    m_button->setObjectName("acknowledgeButton");
    m_button->setAccessibleName(tr("Acknowledge"));
    m_button->setAutoDefault(true);  // Enter and Return press it, not only Space
    m_button->setEnabled(false);
    QFont buttonFont = m_button->font();
    buttonFont.setPixelSize(textPixels);
    buttonFont.setBold(true);
    m_button->setFont(buttonFont);
    m_button->installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, &TakeoverWindow::acknowledgeRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    refresh();
}

void TakeoverWindow::refresh() {
    const auto& alerts = m_model.alerts();
    m_count->setText(countText(alerts.size()));
    QString description = countText(alerts.size());
    if (!alerts.empty()) {
        const QModelIndex newest = m_model.index(0);
        description += "\n\n" + newest.data(Qt::DisplayRole).toString();
        if (alerts.size() > 1) description += "\n\n" + tr("Earlier alerts follow in the list.");
    }
    setAccessibleDescription(description);
}

void TakeoverWindow::setAcknowledgeEnabled(bool enabled) {
    if (enabled && !m_button->isEnabled()) m_takesInputSince = std::chrono::steady_clock::now();
    m_button->setEnabled(enabled);
    if (enabled) m_button->setFocus(Qt::OtherFocusReason);
}

void TakeoverWindow::release() {
    m_released = true;
    close();
}

void TakeoverWindow::closeEvent(QCloseEvent* event) {
    if (m_released) {
        event->accept();
        return;
    }
    if (!m_button->isEnabled()) {
        event->ignore();  // too soon: nobody can have read it yet
        return;
    }
    event->accept();
    emit acknowledgeRequested();
}

void TakeoverWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (m_painted) return;
    m_painted = true;
    emit firstPainted();
}

void TakeoverWindow::keyPressEvent(QKeyEvent* event) {
    QScrollBar* bar = m_list->verticalScrollBar();
    switch (event->key()) {
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_Down:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Up:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Home:
            bar->triggerAction(QAbstractSlider::SliderToMinimum);
            break;
        case Qt::Key_End:
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

bool TakeoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // A key pressed before the button took input must not acknowledge, even when its event comes
    // after (a busy moment, a loaded machine): it is judged by the time it was pressed, not by when
    // it is handled. A key held down since then repeats: the repeats must not acknowledge either.
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) return true;
        const SteadyTime pressed =
            KeyPressedAt(key->timestamp(), std::chrono::steady_clock::now(), m_stampsOnSteadyClock);
        if (pressed < m_takesInputSince) return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::ui
