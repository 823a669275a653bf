#include "takeover/takeover_window.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "alert_texts.h"
#include "palette.h"

namespace orvane::ui {
namespace {

QString countText(std::size_t alerts) {
    return alerts == 1 ? QStringLiteral("1 critical alert") : QStringLiteral("%1 critical alerts").arg(alerts);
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

QLabel* makeLabel(const QString& text, int pixels, bool bold, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // portal texts are never markup
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

}  // namespace

TakeoverWindow::TakeoverWindow(QScreen* screen) : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
    static const bool factoryInstalled = (QAccessible::installFactory(takeoverAccessible), true);
    (void)factoryInstalled;

    setObjectName("takeoverWindow");
    setWindowTitle("Orvane - CRITICAL alert");
    setAccessibleName(windowTitle());
    setAttribute(Qt::WA_QuitOnClose, false);  // acknowledging never ends the program
    setScreen(screen);
    setGeometry(screen->geometry());

    // Sizes follow the screen, to be read from across a room.
    const int height = screen->geometry().height();
    m_titlePixels = std::max(28, height / 12);
    m_textPixels = std::max(20, height / 24);
    const int margin = std::max(16, height / 20);
    const int border = std::max(4, height / 100);

    // The colours come from the window's own style sheet: with the application's sheet in force,
    // sheets and not palettes decide how widgets are painted. It is set before any child is made.
    // The button: white with red text; a navy focus ring inside it; while disabled, an outline.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#takeoverWindow { background: %1; }"
                          "#takeoverWindow QLabel { color: %2; background: transparent; }"
                          "#takeoverAlerts, #takeoverViewport, #takeoverContent { background: transparent; }"
                          "#alertRule { background: %2; }"
                          "QPushButton#acknowledgeButton { background: %2; color: %1; border: %3px solid %2;"
                          " border-radius: 8px; padding: %4px %5px; }"
                          "QPushButton#acknowledgeButton:focus { border-color: %6; }"
                          "QPushButton#acknowledgeButton:disabled { background: %1; color: %2; border-color: %2; }")
                      .arg(colorName(criticalColor), colorName(onCriticalColor))
                      .arg(border)
                      .arg(m_textPixels / 2)
                      .arg(m_textPixels * 2)
                      .arg(colorName(navyColor)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin / 2);

    m_count = makeLabel(QString(), std::max(18, height / 30), true, "alertCount", this);
    layout->addWidget(m_count);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("takeoverAlerts");
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setObjectName("takeoverViewport");
    layout->addWidget(m_scroll, 1);

    m_button = new QPushButton("Acknowledge", this);
    m_button->setObjectName("acknowledgeButton");
    m_button->setAccessibleName("Acknowledge");
    m_button->setAutoDefault(true);  // Enter and Return press it, not only Space
    m_button->setEnabled(false);
    QFont buttonFont = m_button->font();
    buttonFont.setPixelSize(m_textPixels);
    buttonFont.setBold(true);
    m_button->setFont(buttonFont);
    m_button->installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, &TakeoverWindow::acknowledgeRequested);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
}

void TakeoverWindow::setAlerts(const std::vector<CriticalAlert>& alerts) {
    auto* content = new QWidget;
    content->setObjectName("takeoverContent");
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_textPixels / 3);
    QStringList description{countText(alerts.size())};
    for (std::size_t i = 0; i < alerts.size(); ++i) {
        const AlertItem& item = alerts[i].item;
        if (i > 0) {
            auto* rule = new QFrame(content);
            rule->setObjectName("alertRule");
            rule->setFixedHeight(2);
            column->addSpacing(m_textPixels / 2);
            column->addWidget(rule);
            column->addSpacing(m_textPixels / 2);
        }
        const QString title = ShownText(item.Title);
        const QString message = ShownText(item.Message);
        column->addWidget(makeLabel(title, m_titlePixels, true, "alertTitle", content));
        column->addWidget(makeLabel(message, m_textPixels, false, "alertMessage", content));
        column->addWidget(makeLabel(AlertSiteLine(item), m_textPixels, false, "alertSite", content));
        column->addWidget(makeLabel(AlertTimeText(item), m_textPixels, false, "alertTime", content));
        description << title + "\n" + message + "\n" + AlertSiteLine(item) + "\n" + AlertTimeText(item);
    }
    column->addStretch(1);
    m_scroll->setWidget(content);  // deletes the previous content
    m_count->setText(countText(alerts.size()));
    setAccessibleDescription(description.join("\n\n"));
}

void TakeoverWindow::setAcknowledgeEnabled(bool enabled) {
    m_button->setEnabled(enabled);
    if (enabled) m_button->setFocus(Qt::OtherFocusReason);
}

void TakeoverWindow::release() {
    m_released = true;
    close();
}

void TakeoverWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (!m_released) emit acknowledgeRequested();
}

bool TakeoverWindow::eventFilter(QObject* watched, QEvent* event) {
    // A key held down since before the button was enabled repeats: it must not acknowledge.
    if (watched == m_button && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane::ui
