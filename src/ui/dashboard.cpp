#include "dashboard.h"

#include <algorithm>
#include <atomic>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "alert_list.h"
#include "clock.h"
#include "logo.h"
#include "palette.h"
#include "sidebar_nav.h"
#include "theme.h"
#include "time_util.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

std::unique_ptr<Dashboard>& openDashboard() {
    static std::unique_ptr<Dashboard> dashboard;
    return dashboard;
}

std::uint64_t nextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

QWidget* filled(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    return widget;
}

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
        layout->addStretch(1);
    }
    if (bottom != nullptr) layout->addWidget(bottom);
    return panel;
}

// A label's own pixel size and text colour.
void style(QLabel* label, int pixelSize, const QColor& colour) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

QIcon markedIcon(const QIcon& base) {
    QPixmap pixmap = base.pixmap(64, 64);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ThemeColor("error"));
    painter.drawEllipse(QRectF(40, 0, 24, 24));
    return QIcon(pixmap);
}

}  // namespace

Dashboard::Dashboard(QApplication* app, QString username)
    : App(app),
      Username(std::move(username)),
      m_now([] { return SystemClock().now(); }),
      m_generation(nextGeneration()) {}

Dashboard::~Dashboard() {
    for (auto& [id, task] : m_lockdownTasks) task.request_stop();
    m_lockdownTasks.clear();  // joins
    if (m_tray != nullptr) m_tray->hide();
    delete m_tray;
    delete m_trayMenu;
    delete Window;
}

void Dashboard::build(LogoutHandler onLogout) {
    m_logout = std::move(onLogout);
    Window = new DashboardWindow(*this);
    Window->setWindowTitle("Orvane");

    List = new QWidget;
    List->setObjectName("contentList");
    auto* listLayout = new QVBoxLayout(List);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(ThemePadding());

    Status = MakeLabel("Monitoring for new alerts...");
    Status->setObjectName("statusLabel");
    m_model = new AlertListModel(Alerts, Window);

    Window->resize(1050, 700);
    Window->setWindowIcon(BlueLogo().icon());

    auto* greeting = MakeLabel("Hello, " + Username, true);
    greeting->setObjectName("greeting");
    style(greeting, 14, greetingColor);

    struct Destination {
        const char* title;
        const char* icon;
        void (Dashboard::*view)();
    };
    const Destination destinations[] = {{"Dashboard", "home", &Dashboard::showDashboard},
                                        {"Alerts", "info", &Dashboard::showAlerts},
                                        {"Settings", "settings", &Dashboard::showSettings}};
    for (const auto& d : destinations) {
        const std::size_t index = m_nav.size();
        m_nav.push_back(newSidebarNavItem(d.title, AppTheme().Icon(d.icon), [this, index, view = d.view] {
            select(m_nav[index]);
            (this->*view)();
        }));
    }

    auto* logout = new QPushButton(AppTheme().Icon("logout"), "Logout");
    logout->setObjectName("logoutButton");
    QObject::connect(logout, &QPushButton::clicked, Window, [this] {
        if (m_logout) {
            m_logout();
        } else {
            Status->setText("Logout is not connected yet.");
            Status->repaint();
        }
    });

    auto* lockdown = new QPushButton(AppTheme().Icon("warning"), "Activate Lockdown");
    lockdown->setObjectName("lockdownButton");
    lockdown->setProperty("importance", "danger");
    QObject::connect(lockdown, &QPushButton::clicked, Window, [this] { showLockdownDialog(); });

    auto* logo = new ContainImage(WhiteLogo().pixmap(), QSize(210, 75));
    logo->setObjectName("sidebarLogo");

    // Sidebar: upper column filling the space, lower column at the bottom edge.
    const int spacing = ThemePadding();
    auto* upper = column(
        {column({logo}, spacing), new Separator, greeting, new Separator, m_nav[0], m_nav[1], m_nav[2]}, spacing);
    auto* monitoring = MakeLabel(QString::fromUtf8("\u25CF Monitoring for alerts"));
    monitoring->setObjectName("monitoringLine");
    style(monitoring, 12, accentColor);
    auto* lower = column({new Separator, monitoring, logout}, spacing);
    auto* sidebar = borderPanel(navyColor, upper, nullptr, lower);
    sidebar->setObjectName("sidebar");

    // Main area.
    auto* title = MakeLabel("Dashboard", true);
    title->setObjectName("headerTitle");
    auto* header = column({title, MakeLabel("System overview and emergency notifications"), new Separator}, spacing);
    auto* statusCard = new Card(
        "", "", column({MakeLabel("SYSTEM STATUS", true), MakeLabel("Connected to Pellicor"), Status}, spacing));
    statusCard->setObjectName("statusCard");
    auto* controlsCard = new Card("Emergency Controls", "Create a critical lockdown alert", lockdown);
    controlsCard->setObjectName("controlsCard");
    auto* recent = MakeLabel("Recent Alerts", true);
    auto* upperPart = column({header, statusCard, controlsCard, recent}, spacing);

    auto* scroll = new QScrollArea;
    scroll->setObjectName("listScroll");
    scroll->setWidget(List);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    filled(scroll->viewport(), paleColor);

    auto* main = borderPanel(paleColor, upperPart, scroll, nullptr);
    main->setObjectName("mainArea");

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("split");
    split->addWidget(sidebar);
    split->addWidget(main);
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 26);
    split->setStretchFactor(1, 74);
    split->setSizes({273, 777});
    auto* root = new QVBoxLayout(Window);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(split);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayMenu = new QMenu("Orvane");
        m_trayMenu->setObjectName("trayMenu");
        m_trayMenu->addAction("Open Orvane", Window, [this] { showWindow(); });
        m_trayMenu->addAction("Exit", App, [] { QApplication::quit(); });
        m_tray = new QSystemTrayIcon(App->windowIcon());
        m_tray->setToolTip("Orvane");
        m_tray->setContextMenu(m_trayMenu);
        QObject::connect(m_tray, &QSystemTrayIcon::activated, Window, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) showWindow();
        });
        m_tray->show();
    }

    Window->show();
    select(m_nav[1]);
    showAlerts();
}

SidebarNavItem* Dashboard::navItem(const QString& title) const {
    for (auto* item : m_nav) {
        if (item->title() == title) return item;
    }
    return nullptr;
}

void Dashboard::select(SidebarNavItem* tapped) {
    for (auto* item : m_nav) {
        item->setSelected(item == tapped);
        item->Refresh();
    }
}

void Dashboard::replaceList(const std::vector<QWidget*>& children) {
    auto* layout = static_cast<QVBoxLayout*>(List->layout());
    while (QLayoutItem* old = layout->takeAt(0)) {
        delete old->widget();  // views are never replaced from inside their own handlers
        delete old;
    }
    for (QWidget* child : children) layout->addWidget(child);
    const bool fills = children.size() == 1 && children[0] == m_alertView.data();
    if (!fills) layout->addStretch(1);
    List->update();
}

void Dashboard::showDashboard() {
    replaceList({MakeLabel("Welcome to Orvane", true), MakeLabel("You are signed in as " + Username),
                 MakeLabel("The app is monitoring for new alerts.")});
    m_alertView = nullptr;
}

void Dashboard::showSettings() {
    replaceList({MakeLabel("Settings", true), MakeLabel("Orvane settings"),
                 MakeLabel("Closing the window hides the app in the system tray."),
                 MakeLabel("Alert polling currently runs every 10 seconds.")});
    m_alertView = nullptr;
}

void Dashboard::showAlerts() {
    m_showPending = false;
    if (Alerts.empty()) {
        auto* placeholder = new Card("No recent alerts", "", MakeLabel("New notifications will appear here."));
        placeholder->setObjectName("alertPlaceholder");
        m_alertView = nullptr;
        replaceList({placeholder});
        return;
    }
    const SysTime cutOff = startOfLocalDay(m_now());
    std::vector<std::size_t> rows;
    rows.reserve(Alerts.size());
    for (std::size_t i = 0; i < Alerts.size(); ++i) {
        if (Alerts[i].CreatedAt >= cutOff) rows.push_back(i);
    }
    std::ranges::stable_sort(
        rows, [this](std::size_t a, std::size_t b) { return Alerts[a].CreatedAt > Alerts[b].CreatedAt; });
    m_model->setRows(std::move(rows));
    if (m_alertView.isNull()) {
        m_alertView = new AlertListView(m_model);
        replaceList({m_alertView.data()});
    }
}

void Dashboard::scheduleShowAlerts() {
    if (m_showPending) return;
    m_showPending = true;
    QTimer::singleShot(0, Window, [this] {
        if (m_showPending) showAlerts();
    });
}

void Dashboard::appendAlert(AlertItem item) {
    Alerts.push_back(std::move(item));
    Status->setText(QString::fromUtf8("Connected \u2022 Monitoring for new alerts"));
    if (!Window->isVisible() || Window->isMinimized()) {
        m_unseen = true;
        updateTrayIcon();
    }
    scheduleShowAlerts();
}

void Dashboard::SetPortalStatus(bool reached, const QString& message) {
    if (reached == m_portalReached && reached) return;
    m_portalReached = reached;
    QPalette pal = Status->palette();
    if (reached) {
        Status->setText(QString::fromUtf8("Connected \u2022 Monitoring for new alerts"));
        pal.setColor(QPalette::WindowText, ThemeColor("foreground"));
        m_trayTooltip.clear();
    } else {
        const QString text = "Cannot reach Pellicor: " + message;
        Status->setText(text);
        pal.setColor(QPalette::WindowText, ThemeColor("error"));
        m_trayTooltip = text;
    }
    Status->setPalette(pal);
    updateTrayIcon();
}

void Dashboard::updateTrayIcon() {
    if (m_tray == nullptr) return;
    m_tray->setIcon(m_unseen ? markedIcon(App->windowIcon()) : App->windowIcon());
    m_tray->setToolTip(m_trayTooltip.isEmpty() ? QStringLiteral("Orvane") : m_trayTooltip);
}

void Dashboard::markSeen() {
    if (!m_unseen) return;
    m_unseen = false;
    updateTrayIcon();
}

void Dashboard::showWindow() {
    Window->show();
    if (Window->isMinimized()) Window->showNormal();
    Window->raise();
    Window->activateWindow();
    markSeen();
}

DashboardWindow::DashboardWindow(Dashboard& dashboard) : m_dashboard(dashboard) {
    setObjectName("dashboardWindow");
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (m_dashboard.m_tray != nullptr) {
        hide();
    } else {
        showMinimized();  // without a tray nothing could bring a hidden window back
    }
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isMinimized()) m_dashboard.markSeen();
}

void DashboardWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && isVisible()) m_dashboard.markSeen();
}

Dashboard* activeDashboard() {
    return openDashboard().get();
}

void StartDashboard(QApplication* app, const QString& username, LogoutHandler onLogout, LockdownHandler lockdown) {
    openDashboard().reset();
    openDashboard() = std::make_unique<Dashboard>(app, username);
    Dashboard& dashboard = *openDashboard();
    dashboard.SetLockdownHandler(std::move(lockdown));
    dashboard.build(std::move(onLogout));
}

void Start(QApplication* app, LockdownHandler lockdown) {
    StartDashboard(app, "User", nullptr, std::move(lockdown));
}

void CloseDashboard() {
    openDashboard().reset();
}

namespace {

// Runs `work` on the UI thread with the open dashboard, if it is still the one of `generation`
// (0: whichever is open then). Returns at once; hand-overs run in the order they were made.
template <typename Work>
void handOver(std::uint64_t generation, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [generation, work = std::move(work)]() mutable {
            Dashboard* dashboard = activeDashboard();
            if (dashboard != nullptr && (generation == 0 || dashboard->generation() == generation)) work(*dashboard);
        },
        Qt::QueuedConnection);
}

}  // namespace

void AddAlert(AlertItem item) {
    handOver(0, [item = std::move(item)](Dashboard& dashboard) mutable { dashboard.appendAlert(std::move(item)); });
}

void AddAlertFor(std::uint64_t generation, AlertItem item) {
    handOver(generation,
             [item = std::move(item)](Dashboard& dashboard) mutable { dashboard.appendAlert(std::move(item)); });
}

void DashboardAlertSink::ReportStatus(const PollStatus& status) const {
    handOver(m_generation, [status](Dashboard& dashboard) {
        dashboard.SetPortalStatus(status.reached, QString::fromStdString(status.message));
    });
}

}  // namespace orvane::ui
