// Runs on a real X server with a tray host (see with-desktop.sh).
#include <QMenu>
#include <QSystemTrayIcon>
#include <QtTest>

#include "dashboard.h"
#include "logo.h"
#include "tray_icon.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;

// Drives the dashboard through its tray menu by index: entry 0 opens the window, entry 1 quits.
// Reordering the menu breaks both tests.
class DashboardTrayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        qApp->setWindowIcon(AppMark());
        // The tray host may come up after this program, so poll for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
    void cleanup() { m_dashboard.reset(); }

    void trayMenuAndCloseHides() {
        m_dashboard = Start(qApp, nullptr);
        Dashboard& d = *m_dashboard;
        QVERIFY(QTest::qWaitForWindowExposed(d.Window()));
        QVERIFY(d.tray() != nullptr);
        QVERIFY(d.tray()->isVisible());
        QMenu* menu = d.tray()->menu();
        QCOMPARE(menu->title(), QString("Orvane"));
        QStringList entries;
        for (QAction* a : menu->actions()) entries << a->text();
        QCOMPARE(entries, QStringList({"Open Orvane", "Exit"}));

        d.Window()->close();
        QVERIFY(!d.Window()->isVisible());
        // Added while the window is hidden, so the alert counts as unseen; opening the window from
        // the menu must clear that again.
        d.appendAlert(AlertItem{"unseen", "m", "s", "", "", SysTime(std::chrono::system_clock::now())});
        QVERIFY(d.hasUnseenAlerts());
        menu->actions().at(0)->trigger();
        QTRY_VERIFY(d.Window()->isVisible());
        QVERIFY(!d.hasUnseenAlerts());
    }

    // Exit ends the run whether the dashboard is hidden or showing (a showing window refuses to
    // close, which must not stop the quit).
    void exitQuits_data() {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("hidden") << true;
        QTest::newRow("showing") << false;
    }
    void exitQuits() {
        QFETCH(bool, hidden);
        m_dashboard = Start(qApp, nullptr);
        Dashboard& d = *m_dashboard;
        QVERIFY(QTest::qWaitForWindowExposed(d.Window()));
        if (hidden) d.Window()->close();
        bool quit = false;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quit = true; });
        // Fires only once exec() below is running: a quit requested before the event loop starts
        // would be lost.
        QTimer::singleShot(0, [&] { d.tray()->menu()->actions().at(1)->trigger(); });
        // If Exit does not quit, this ends the loop after 5 s with code 3, so the comparison with
        // 0 fails instead of hanging.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quit);
    }

private:
    // A member, so that cleanup() destroys the dashboard even when a failed check returns early
    // from a test.
    std::unique_ptr<Dashboard> m_dashboard;
};

QTEST_MAIN(DashboardTrayTest)
#include "dashboard_tray_test.moc"
