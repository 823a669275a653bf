/*
 * Builds the main window and keeps its state: the sidebar, the status card, the lockdown button
 * and a content list whose page is swapped as the user navigates. An arriving alert is appended to
 * one vector, and a queued refresh then gives the list model the indices of today's alerts, newest
 * first. Portal status goes to the labels, the sidebar and the tray icon. Closing the window only
 * hides or minimizes it. Widgets and state belong to the UI thread; AddAlert and the alert sink
 * hand their work over to it through RunOn.
 */
#include "dashboard.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "alert_list.h"
#include "alert_texts.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/time_util.h"
#include "base/translate.h"
#include "hand_over.h"
#include "logo.h"
#include "palette.h"
#include "platform/autostart.h"
#include "session/status_words.h"
#include "sidebar_nav.h"
#include "theme.h"
#include "tray_icon.h"
#include "widgets.h"
#include "window_activation.h"
#include "window_size.h"

namespace orvane::ui {
namespace {

// The dashboard made last, while it exists. Read and written on the UI thread only.
QPointer<Dashboard>& openDashboard() {
    // The QPointer turns null when its dashboard is destroyed, so nothing has to reset it.
    static QPointer<Dashboard> dashboard;
    return dashboard;
}

// Without autofill a plain child widget does not paint its Window colour. Returns the same widget,
// so that calls can be nested.
QWidget* filled(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    return widget;
}

// Adding the children to the layout makes the box their parent, and so their owner.
QWidget* column(const std::vector<QWidget*>& children, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child);
    return box;
}

// A coloured panel, padded, holding a border layout: `top` at the top edge, `bottom` at the
// bottom edge, and `centre` (or empty space) stretching between them.
QWidget* borderPanel(const QColor& colour, QWidget* top, QWidget* centre, QWidget* bottom) {
    auto* panel = filled(new QWidget, colour);
    auto* layout = new QVBoxLayout(panel);
    const int pad = ThemePadding() * 2;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(ThemePadding());
    if (top != nullptr) layout->addWidget(top);
    if (centre != nullptr) {
        layout->addWidget(centre, 1);
    } else {
        // Takes up the free height, which keeps the bottom part at the bottom edge when there is
        // no centre.
        layout->addStretch(1);
    }
    if (bottom != nullptr) layout->addWidget(bottom);
    return panel;
}

// A label whose text wraps at the width it is given: a longer translation (or name) takes more
// lines, never more width.
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

// A label's own pixel size and text colour.
void style(QLabel* label, int pixelSize, const QColor& colour) {
    // Changes copies of the current font and palette, so that their other attributes stay as they
    // were.
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

}  // namespace

// Time is read through m_now, both for the day's cut-off in the alert list and for the last
// contact in the status. The dashboard is registered only once it is fully built, and a later one
// takes the place of an earlier one.
Dashboard::Dashboard(QApplication* app, QString username, QObject* parent)
    : QObject(parent), m_app(app), m_username(std::move(username)), m_now([] { return SystemClock().now(); }) {
    build();
    openDashboard() = this;
}

Dashboard::~Dashboard() {
    // All tasks are asked to stop before the first join, so they wind down together: three that
    // need 1, 2 and 3 seconds hold this up for about 3 seconds, not 6.
    for (auto& [id, task] : m_lockdownTasks) task.request_stop();
    m_lockdownTasks.clear();  // joins; what they handed over is dropped with this object
    delete m_tray;
    // The window has no parent, so it is deleted here. Its child, the alert model, refers to
    // m_alerts, which still exists at this point because members are destroyed after this body.
    delete m_window;
}

// The order matters: the content list and the two status labels must exist before makeMainArea
// places them, and makeSidebar must have filled m_nav before an entry is selected.
void Dashboard::build() {
    m_window = new DashboardWindow(*this);
    m_window->setWindowTitle("Orvane");
    m_window->resize(OpeningSize(QSize(1050, 700), m_window->screen()));
    m_window->setWindowIcon(AppMark());

    m_list = new QWidget;
    m_list->setObjectName("contentList");
    auto* listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(ThemePadding());
    m_status = MakeLabel(tr("Monitoring for new alerts..."));
    m_status->setObjectName("statusLabel");
    m_stateLine = MakeLabel(QString::fromStdString(Translate("StatusWords", "Connected to Pellicor")));
    m_stateLine->setObjectName("stateLine");
    for (QLabel* label : {m_status, m_stateLine}) label->setWordWrap(true);
    m_model = new AlertListModel(m_alerts, m_window);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("split");
    split->addWidget(makeSidebar());
    split->addWidget(makeMainArea());
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 26);
    split->setStretchFactor(1, 74);
    // Adds up to the 1050 asked for as the opening width, with 273 being 26 percent of it; the
    // stretch factors keep about that share when the window is resized.
    split->setSizes({273, 777});
    auto* root = new QVBoxLayout(m_window);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(split);

    makeTray();
    // Entry 1 is "Alerts", by the order of the table in makeSidebar. select only marks the entry;
    // showAlerts fills the page.
    select(m_nav[1]);
    showAlerts();
}

// The dark sidebar: logo, greeting and the three destinations above, the monitoring line and
// "Logout" at the bottom edge.
QWidget* Dashboard::makeSidebar() {
    auto* greeting =
        wrapped(MakeLabel(tr("Hello, %1", "%1 is the name of the person signed in").arg(m_username), true));
    greeting->setObjectName("greeting");
    style(greeting, 14, greetingColor);

    // The titles are only marked for translation in the table and are translated in the loop,
    // where tr() runs.
    struct Destination {
        const char* title;
        const char* icon;
        void (Dashboard::*view)();
    };
    const Destination destinations[] = {{QT_TR_NOOP("Dashboard"), "home", &Dashboard::showDashboard},
                                        {QT_TR_NOOP("Alerts"), "info", &Dashboard::showAlerts},
                                        {QT_TR_NOOP("Settings"), "settings", &Dashboard::showSettings}};
    for (const auto& d : destinations) {
        // The position the new item is about to get: 0, 1, then 2. The handler captures it because
        // the item does not exist yet when the handler is made.
        const std::size_t index = m_nav.size();
        m_nav.push_back(newSidebarNavItem(tr(d.title), AppTheme().Icon(d.icon), [this, index, view = d.view] {
            select(m_nav[index]);
            (this->*view)();
        }));
    }

    auto* logout = new QPushButton(AppTheme().Icon("logout"), tr("Logout"));
    logout->setObjectName("logoutButton");
    connect(logout, &QPushButton::clicked, this, [this] {
        // With nobody connected the signal would vanish without a trace, so the click is answered
        // in the status line instead.
        if (isSignalConnected(QMetaMethod::fromSignal(&Dashboard::logoutRequested))) {
            emit logoutRequested();
        } else {
            m_status->setText(tr("Logout is not connected yet."));
            m_status->repaint();
        }
    });

    auto* logo = new ContainImage(WhiteLogo().pixmap(), QSize(210, 75));
    logo->setObjectName("sidebarLogo");
    logo->setAccessibleName("Orvane");

    const int spacing = ThemePadding();
    auto* upper = column(
        {column({logo}, spacing), new Separator, greeting, new Separator, m_nav[0], m_nav[1], m_nav[2]}, spacing);
    m_monitoring = MakeLabel(QString::fromUtf8("\u25CF ") + tr("Monitoring for alerts"));
    m_monitoring->setObjectName("monitoringLine");
    m_monitoring->setWordWrap(true);
    style(m_monitoring, 12, accentColor);
    auto* lower = column({new Separator, m_monitoring, logout}, spacing);
    auto* sidebar = borderPanel(navyColor, upper, nullptr, lower);
    sidebar->setObjectName("sidebar");
    return sidebar;
}

// The light main area: header, status card, emergency controls, and the scrolling content list.
QWidget* Dashboard::makeMainArea() {
    auto* lockdown = new QPushButton(AppTheme().Icon("warning"), tr("Activate Lockdown"));
    lockdown->setObjectName("lockdownButton");
    lockdown->setProperty("importance", "danger");
    connect(lockdown, &QPushButton::clicked, this, [this] { showLockdownDialog(); });

    const int spacing = ThemePadding();
    auto* title = wrapped(MakeLabel(tr("Dashboard"), true));
    title->setObjectName("headerTitle");
    auto* header =
        column({title, wrapped(MakeLabel(tr("System overview and emergency notifications"))), new Separator}, spacing);
    auto* statusCard =
        new Card("", "", column({wrapped(MakeLabel(tr("SYSTEM STATUS"), true)), m_stateLine, m_status}, spacing));
    statusCard->setObjectName("statusCard");
    statusCard->setAccessibleName(tr("System status"));
    auto* controlsCard = new Card(tr("Emergency Controls"), tr("Create a critical lockdown alert"), lockdown);
    controlsCard->setObjectName("controlsCard");
    controlsCard->setAccessibleName(tr("Emergency Controls"));
    auto* recent = wrapped(MakeLabel(tr("Recent Alerts"), true));
    auto* upperPart = column({header, statusCard, controlsCard, recent}, spacing);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("listScroll");
    scroll->setWidget(m_list);
    // Lets the list follow the size of the viewport, so that labels wrap at its width and the
    // alert view can fill its height.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);  // no Tab stop that shows nothing; the alert list scrolls itself
    filled(scroll->viewport(), paleColor);

    auto* main = borderPanel(paleColor, upperPart, scroll, nullptr);
    main->setObjectName("mainArea");
    return main;
}

// The tray icon and its menu, where the desktop has a tray. Without one (GNOME by default), it is
// looked for again every few seconds: a panel started after the client, or an extension turned on,
// brings one.
void Dashboard::makeTray() {
    // The watch timer calls this again and again; once there is an icon, it does nothing.
    if (m_tray != nullptr) return;
    if (!TrayIcon::available()) {
        // The timer is made only once, however often the tray is found missing.
        if (m_trayWatch == nullptr) {
            m_trayWatch = new QTimer(this);
            m_trayWatch->setInterval(std::chrono::seconds(5));
            connect(m_trayWatch, &QTimer::timeout, this, &Dashboard::makeTray);
            m_trayWatch->start();
        }
        return;
    }
    if (m_trayWatch != nullptr) {
        m_trayWatch->stop();
        log::Print("A system tray appeared: closing the window now hides Orvane in it");
    }
    m_tray = new TrayIcon(m_app->windowIcon(), this);
    connect(m_tray, &TrayIcon::openRequested, this, &Dashboard::showWindow);
    // Not quit(): that first asks every window to close, and this window refuses (it hides to
    // the tray), which can drop the quit altogether.
    connect(m_tray, &TrayIcon::exitRequested, m_app, [] { QCoreApplication::exit(0); });
}

// Compares with the translated title, so the argument must be in the current language. Returns
// null when no entry has that title.
SidebarNavItem* Dashboard::navItem(const QString& title) const {
    for (auto* item : m_nav) {
        if (item->title() == title) return item;
    }
    return nullptr;
}

// Goes through every entry, so that the one selected before is cleared in the same pass.
void Dashboard::select(SidebarNavItem* tapped) {
    for (auto* item : m_nav) {
        item->setSelected(item == tapped);
        item->Refresh();
    }
}

// Deletes the widgets shown until now and takes over the new ones. A widget that is to stay must
// therefore not be in the old list.
void Dashboard::replaceList(const std::vector<QWidget*>& children) {
    auto* layout = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt hands the layout item to the caller, while the widget in it is a separate object:
    // both are deleted. For a stretch, widget() is null and the first delete does nothing.
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();  // views are never replaced from inside their own handlers
        delete old;
    }
    for (QWidget* child : children) {
        layout->addWidget(child);
        child->show();  // at once, so that it is in the Tab order from now on
    }
    // The alert view on its own takes the full height and scrolls itself. Other pages get a
    // stretch below them, which keeps their texts at the top. showAlerts must set m_alertView
    // before it calls this, or the view would share the height with a stretch.
    const bool fills = children.size() == 1 && children[0] == m_alertView.data();
    if (!fills) layout->addStretch(1);
    m_list->update();
}

void Dashboard::showDashboard() {
    replaceList(
        {wrapped(MakeLabel(tr("Welcome to Orvane"), true)),
         wrapped(MakeLabel(tr("You are signed in as %1", "%1 is the name of the person signed in").arg(m_username))),
         wrapped(MakeLabel(tr("The app is monitoring for new alerts.")))});
    m_alertView = nullptr;
}

void Dashboard::showSettings() {
    std::vector<QWidget*> children = {
        wrapped(MakeLabel(tr("Settings"), true)), wrapped(MakeLabel(tr("Orvane settings"))),
        wrapped(MakeLabel(m_tray != nullptr ? tr("Closing the window hides the app in the system tray.")
                                            : tr("This desktop has no system tray. Closing the window minimizes "
                                                 "Orvane, which keeps running and watching for alerts; start "
                                                 "Orvane again to bring it back."))),
        wrapped(MakeLabel(tr("Alert polling currently runs every 10 seconds.")))};
    // Without an autostart object the page has no checkbox.
    if (m_autostart != nullptr) {
        auto* autostart = new QCheckBox(tr("Start Orvane when I sign in to this computer"));
        autostart->setObjectName("autostartCheck");
        // Set before the signal is connected, so that showing the present state does not write it
        // back.
        autostart->setChecked(m_autostart->enabled());
        if (m_autostart->setByAdministrator()) {
            autostart->setText(tr("Start Orvane when I sign in to this computer (set by your administrator)"));
            autostart->setEnabled(false);
        }
        connect(autostart, &QCheckBox::toggled, this, [this, autostart](bool on) {
            if (auto changed = m_autostart->setEnabled(on); !changed) {
                log::Print("Unable to change the start at sign-in:", changed.error());
            }
            // What the next sign-in will do, whether or not the change went through.
            const QSignalBlocker quiet(autostart);
            // If enabling fails, enabled() is still false and the tick goes away again. Without
            // the blocker this correction would emit toggled and run the handler a second time.
            autostart->setChecked(m_autostart->enabled());
        });
        children.push_back(autostart);
    }
    replaceList(children);
    m_alertView = nullptr;
}

void Dashboard::showAlerts() {
    // Cleared first, so that a refresh still queued finds its work done and skips it.
    m_showPending = false;
    if (m_alerts.empty()) {
        auto* placeholder =
            new Card(tr("No recent alerts"), "", wrapped(MakeLabel(tr("New notifications will appear here."))));
        placeholder->setObjectName("alertPlaceholder");
        m_alertView = nullptr;
        replaceList({placeholder});
        return;
    }
    // Only alerts since local midnight are listed. At 14:07 on 5 March, one from 00:00 that day is
    // kept and one from 23:59 the evening before is left out, though it stays in m_alerts.
    const SysTime cutOff = startOfLocalDay(m_now());
    std::vector<std::size_t> rows;
    rows.reserve(m_alerts.size());
    for (std::size_t i = 0; i < m_alerts.size(); ++i) {
        if (m_alerts[i].CreatedAt >= cutOff) rows.push_back(i);
    }
    // Newest first, and the stable sort keeps alerts of the same time in order of arrival: times
    // 10:00, 12:00 and 10:00 give the rows 1, 0, 2.
    std::ranges::stable_sort(
        rows, [this](std::size_t a, std::size_t b) { return m_alerts[a].CreatedAt > m_alerts[b].CreatedAt; });
    m_model->setRows(std::move(rows));
    // An existing view has already been refreshed by the model's reset. A new one is needed only
    // when the placeholder or another page was shown before.
    if (m_alertView.isNull()) {
        m_alertView = new AlertListView(m_model);
        m_alertView->setAccessibleName(tr("Recent Alerts"));
        replaceList({m_alertView.data()});
    }
}

// Joins a burst of alerts into one refresh: if 50 are appended before control returns to the event
// loop, the list is sorted and reset once, not 50 times.
void Dashboard::scheduleShowAlerts() {
    if (m_showPending) return;
    m_showPending = true;
    QTimer::singleShot(0, this, [this] {
        // A direct call of showAlerts in the meantime has cleared the flag, and then nothing is
        // left to do.
        if (m_showPending) showAlerts();
    });
}

void Dashboard::appendAlert(AlertItem item) {
    // Alerts are only ever added at the end: the model's rows and its cached heights refer to them
    // by index, which removing or reordering them would shift.
    m_alerts.push_back(std::move(item));
    m_status->setText(QString::fromStdString(Translate("StatusWords", "Connected \u2022 Monitoring for new alerts")));
    // A window that is shown but covered by another one does not count as hidden, so it raises no
    // attention mark.
    if (!m_window->isVisible() || m_window->isMinimized()) {
        m_unseen = true;
        if (m_tray != nullptr) m_tray->setAttention(true);
    }
    scheduleShowAlerts();
}

void Dashboard::SetPortalStatus(const std::optional<Error>& failure) {
    // Noted before the early return below, so that the words of a later failure start from the
    // latest contact and not from the first.
    if (!failure) m_lastContact = m_now();
    // Only repeated success is skipped, while each failure is shown anew, as its text may differ.
    // From a reached portal, the reports success, success, failure, failure, success update the
    // labels for the last three.
    if (!failure && m_portalReached) return;
    m_portalReached = !failure;
    const ConnectionWords words = ConnectionStatusWords(failure, m_lastContact, m_retryPeriod);
    const QString line = QString::fromStdString(words.line);
    // The transport's or the portal's own text: for whoever looks closer, never the status itself.
    const QString detail =
        failure ? tr("Details: %1", "%1 is the transport's or the portal's own text").arg(ShownText(failure->message))
                : QString();
    // Escaped on every platform: Qt reads a widget tooltip that looks like markup as rich text.
    const QString tip = detail.isEmpty() ? QString() : PlainToolTip(detail);
    // A label's own style sheet: the application's sheet would win over its palette.
    const QString colour = failure ? "color: " + ThemeColor("error").name() + ";" : QString();
    // After a recovery, colour, tip and detail are all empty, so this same loop also removes the
    // marks of the failure.
    for (QLabel* label : {m_stateLine, m_status}) {
        label->setStyleSheet(colour);
        label->setToolTip(tip);
        label->setAccessibleDescription(detail);
    }
    m_stateLine->setText(QString::fromStdString(words.headline));
    m_status->setText(line);
    // The sidebar says the same, in its own light text.
    m_monitoring->setText(QString::fromUtf8("\u25CF ") + (failure ? line : tr("Monitoring for alerts")));
    m_monitoring->setToolTip(tip);
    style(m_monitoring, 12, failure ? greetingColor : accentColor);
    if (m_tray != nullptr) m_tray->setStatusText(failure ? line : QString());
}

// Reached from several window events for a single showing; the flag lets only the first of them
// touch the tray.
void Dashboard::markSeen() {
    if (!m_unseen) return;
    m_unseen = false;
    if (m_tray != nullptr) m_tray->setAttention(false);
}

void Dashboard::showWindow() {
    bringToFront({});
}

void Dashboard::bringToFront(const QString& activationToken) {
    BringToFront(m_window, activationToken);
    markSeen();
}

void Dashboard::closeRequested() {
    if (m_tray != nullptr) {
        m_window->hide();
    } else {
        m_window->showMinimized();  // without a tray nothing could bring a hidden window back
    }
}

DashboardWindow::DashboardWindow(Dashboard& dashboard) : m_dashboard(dashboard) {
    setObjectName("dashboardWindow");
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event stops Qt from closing the window itself; what happens to it is left to
    // closeRequested.
    event->ignore();
    m_dashboard.closeRequested();
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Showing the window minimized also ends up here, and then nobody has seen the alerts yet.
    if (!isMinimized()) m_dashboard.markSeen();
}

void DashboardWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Minimizing and maximizing send this event too, hence the test of the state reached. A hidden
    // window can change state as well, which does not count as seen.
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && isVisible()) m_dashboard.markSeen();
}

Dashboard* activeDashboard() {
    return openDashboard().data();
}

std::unique_ptr<Dashboard> StartDashboard(QApplication* app, const QString& username, LockdownHandler lockdown,
                                          bool visible) {
    auto dashboard = std::make_unique<Dashboard>(app, username);
    // Set before the window is shown, so that the handler is in place by the first click on the
    // lockdown button. With visible false the dashboard runs all the same, with its window not
    // shown.
    dashboard->SetLockdownHandler(std::move(lockdown));
    if (visible) dashboard->Window()->show();
    return dashboard;
}

std::unique_ptr<Dashboard> Start(QApplication* app, LockdownHandler lockdown, bool visible) {
    return StartDashboard(app, "User", std::move(lockdown), visible);
}

void AddAlert(AlertItem item) {
    // Which dashboard is open is known only on the UI thread.
    RunOn(QCoreApplication::instance(), [item = std::move(item)]() mutable {
        // Looked up when the call is delivered, not when it is made; with no dashboard open at
        // that moment the alert is dropped.
        if (Dashboard* dashboard = activeDashboard()) dashboard->appendAlert(std::move(item));
    });
}

void DashboardAlertSink::AddAlert(AlertItem item) {
    // Goes to the sink's own dashboard, whichever was opened last. The pointer is not checked, so
    // that dashboard must exist when this is called.
    RunOn(m_dashboard,
          [dashboard = m_dashboard, item = std::move(item)]() mutable { dashboard->appendAlert(std::move(item)); });
}

void DashboardAlertSink::ReportStatus(const std::optional<Error>& failure) {
    // The status is captured by value, because the caller's object may be gone by the time this
    // runs.
    RunOn(m_dashboard, [dashboard = m_dashboard, failure] { dashboard->SetPortalStatus(failure); });
}

}  // namespace orvane::ui
