#include "takeover/takeover_window.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/log.h"
#include "base/time_util.h"
#include "palette.h"

namespace orvane::ui {
namespace {

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString countText(std::size_t alerts) {
    return alerts == 1 ? QStringLiteral("1 critical alert") : QStringLiteral("%1 critical alerts").arg(alerts);
}

QString siteText(const AlertItem& item) {
    return QStringLiteral("Site: ") + (item.SiteName.empty() ? QStringLiteral("Not provided") : fromStd(item.SiteName));
}

QString timeText(const AlertItem& item) {
    return fromStd(FormatCardTime(item.CreatedAt));  // local time, 24-hour clock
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
        const QString title = fromStd(item.Title);
        const QString message = fromStd(item.Message);
        column->addWidget(makeLabel(title, m_titlePixels, true, "alertTitle", content));
        column->addWidget(makeLabel(message, m_textPixels, false, "alertMessage", content));
        column->addWidget(makeLabel(siteText(item), m_textPixels, false, "alertSite", content));
        column->addWidget(makeLabel(timeText(item), m_textPixels, false, "alertTime", content));
        description << title + "\n" + message + "\n" + siteText(item) + "\n" + timeText(item);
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

CriticalTakeover::CriticalTakeover(QObject* parent) : CriticalTakeover(NewAlarmSound(), {}, parent) {}

CriticalTakeover::CriticalTakeover(std::unique_ptr<AlarmSound> alarm, TakeoverSettings settings, QObject* parent)
    : QObject(parent), m_alarm(std::move(alarm)), m_settings(settings) {
    m_enableTimer.setSingleShot(true);
    connect(&m_enableTimer, &QTimer::timeout, this, [this] {
        for (TakeoverWindow* window : m_windows) window->setAcknowledgeEnabled(true);
    });
}

CriticalTakeover::~CriticalTakeover() {
    for (TakeoverWindow* window : m_windows) delete window;
    if (isShown()) m_alarm->stop();
}

void CriticalTakeover::showAlert(std::int64_t id, AlertItem item) {
    const auto same = [id](const CriticalAlert& a) { return a.id == id; };
    if (std::ranges::any_of(m_alerts, same)) return;
    const bool first = m_alerts.empty();
    m_alerts.push_back(CriticalAlert{id, std::move(item)});
    std::ranges::stable_sort(m_alerts, [](const CriticalAlert& a, const CriticalAlert& b) {
        if (a.item.CreatedAt != b.item.CreatedAt) return a.item.CreatedAt > b.item.CreatedAt;
        return a.id > b.id;
    });
    if (first) makeWindows();
    for (TakeoverWindow* window : m_windows) {
        window->setAlerts(m_alerts);
        // A new alert is not acknowledged by a press meant for the ones before it.
        window->setAcknowledgeEnabled(false);
    }
    if (first) showWindows();
    for (TakeoverWindow* window : m_windows) {
        QAccessibleEvent announce(window, QAccessible::Alert);
        QAccessible::updateAccessibility(&announce);
    }
    m_enableTimer.start(m_settings.acknowledgeDelay);
    if (first) {
        m_alarm->start();
        emit shownChanged(true);
    }
}

void CriticalTakeover::makeWindows() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        auto* window = new TakeoverWindow(screen);
        connect(window, &TakeoverWindow::acknowledgeRequested, this, &CriticalTakeover::acknowledge);
        m_windows.push_back(window);
    }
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

void CriticalTakeover::closeWindows() {
    for (TakeoverWindow* window : m_windows) {
        window->release();
        window->deleteLater();  // possibly called from this window's own close
    }
    m_windows.clear();
}

void CriticalTakeover::acknowledge() {
    if (m_alerts.empty()) return;
    std::vector<CriticalAlert> shown = std::move(m_alerts);
    m_alerts.clear();
    m_enableTimer.stop();
    m_alarm->stop();
    closeWindows();
    std::ranges::sort(shown, {}, &CriticalAlert::id);
    for (const CriticalAlert& alert : shown) log::Printf("Alert %d acknowledged", alert.id);
    emit shownChanged(false);
    emit acknowledged();
}

}  // namespace orvane::ui
