// Windows open at their size where it fits with their frame, and never larger than the screen's
// area for windows: a 1920 x 1080 screen at 150 % with a taskbar has 1280 x 688 of it.
#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QtTest>

#include "dashboard.h"
#include "ui_test_support.h"
#include "window_size.h"

using namespace orvane::ui;

class WindowSizeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { orvane::test::InstallPortalTheme(); }

    void cutToTheAvailableArea_data() {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("opens");
        QTest::newRow("1920x1080 at 100 %") << QSize(1920, 1040) << QSize(1050, 700);
        QTest::newRow("1920x1080 at 150 %, taskbar") << QSize(1280, 688) << QSize(1050, 650);
        QTest::newRow("1366x768, taskbar") << QSize(1366, 728) << QSize(1050, 690);
        QTest::newRow("exactly room for it") << QSize(1058, 738) << QSize(1050, 700);
        QTest::newRow("narrow and tall") << QSize(800, 1200) << QSize(792, 700);
        QTest::newRow("1280x720 at 200 %") << QSize(640, 336) << QSize(632, 298);
    }
    // With a frame of 8 x 38 (borders and a title bar).
    void cutToTheAvailableArea() {
        QFETCH(QSize, available);
        QFETCH(QSize, opens);
        QCOMPARE(OpeningSize(QSize(1050, 700), available, QSize(8, 38)), opens);
    }

    // On the screen the test runs on: the window and its frame fit in the area for windows.
    void onTheScreen() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QSize available = screen->availableGeometry().size();
        const QSize opens = OpeningSize(QSize(100000, 100000), screen);
        QVERIFY(opens.width() < available.width());
        QVERIFY(opens.height() < available.height());
        QVERIFY(!opens.isEmpty());
        QCOMPARE(OpeningSize(QSize(300, 200), screen), QSize(300, 200));
        QCOMPARE(OpeningSize(QSize(1050, 700), nullptr), QSize(1050, 700));
    }

    // Run on a 1920 x 1080 desk at 100 % and at 150 % (1280 x 720 for windows): the dashboard, with
    // a title bar, fits in the area for windows, and opens at 1050 x 700 where that fits.
    void theDashboardOpensInsideTheScreen() {
        auto dashboard = Start(qApp, nullptr);
        const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
        const QSize size = dashboard->Window()->size();
        const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
        QVERIFY2(size.width() <= available.width() && size.height() + titleBar <= available.height(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(available.width())
                                .arg(available.height())));
        if (available.width() >= 1050 + 8 && available.height() >= 700 + titleBar + 8) {
            QCOMPARE(size, QSize(1050, 700));
        } else {
            QVERIFY(size != QSize(1050, 700));
        }
    }
};

QTEST_MAIN(WindowSizeTest)
#include "window_size_test.moc"
