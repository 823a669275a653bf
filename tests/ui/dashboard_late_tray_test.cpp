// Runs on a real X server without a tray host at first (with-desktop.sh, ORVANE_TEST_NO_TRAY=1):
// the dashboard without a tray, then with the one a panel started later brings.
#include <QLabel>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QtTest>

#include "dashboard.h"
#include "logo.h"
#include "sidebar_nav.h"
#include "tray_icon.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;

namespace {

QString settingsText(Dashboard& d) {
    QTest::mouseClick(d.navItem("Settings"), Qt::LeftButton);
    QStringList texts;
    for (auto* label : d.List()->findChildren<QLabel*>()) texts << label->text();
    return texts.join("\n");
}

}  // namespace

class DashboardLateTrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        qApp->setWindowIcon(AppMark());
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void withoutATrayCloseMinimizesUntilATrayAppears() {
        auto dashboard = StartDashboard(qApp, "Ann", nullptr);
        Dashboard& d = *dashboard;
        QVERIFY(QTest::qWaitForWindowExposed(d.Window()));
        QVERIFY(d.tray() == nullptr);
        QVERIFY(settingsText(d).contains("This desktop has no system tray."));
        d.Window()->close();  // stays where a person can find it: minimized, not hidden
        QVERIFY(d.Window()->isVisible());
        QTRY_VERIFY(d.Window()->isMinimized());
        d.showWindow();
        QTRY_VERIFY(!d.Window()->isMinimized());

        QProcess panel;
        panel.start("trayer",
                    {"--edge", "bottom", "--widthtype", "request", "--height", "32", "--SetDockType", "true"});
        QVERIFY(panel.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(d.tray() != nullptr, 15000);
        QVERIFY(settingsText(d).contains("Closing the window hides the app in the system tray."));
        d.Window()->close();
        QTRY_VERIFY(!d.Window()->isVisible());
        panel.terminate();
        panel.waitForFinished(5000);
    }
};

QTEST_MAIN(DashboardLateTrayTest)
#include "dashboard_late_tray_test.moc"
