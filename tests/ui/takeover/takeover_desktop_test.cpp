// The takeover on a real X server (see with-desktop.sh): keys typed through the X server as it
// appears, the close request a window manager sends, a long URL, a thousand alerts at once, and the
// accessibility announcement.

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include "takeover/critical_takeover.h"
#include "takeover_test_support.h"
#include "test_support.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;
using test::accessibleEvents;
using test::recordAccessibleEvent;

namespace {

// Types keys into whichever window has the X input focus, as a user would.
void typeKeys(const QStringList& keys) {
    QProcess xdotool;
    xdotool.start("xdotool", QStringList{"key", "--delay", "20"} + keys);
    QVERIFY(xdotool.waitForFinished(10000));
    QCOMPARE(xdotool.exitCode(), 0);
}

}  // namespace

class TakeoverDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::InstallPortalTheme(); }

    void keysTypedAsItAppearsDoNotAcknowledge() {
        // The standard delay: what a user gets.
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{});
        QSignalSpy acknowledged(&takeover, &CriticalTakeover::acknowledged);
        takeover.showAlert(1, test::CriticalItem("Intruder", test::Utc(2024, 3, 5, 9, 0)));
        TakeoverWindow* w = takeover.windows().front();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(QGuiApplication::focusWindow(), w->windowHandle());

        // The user was typing into another window: Enter, Space, Enter held down.
        typeKeys({"Return", "space", "KP_Enter"});
        QProcess hold;
        hold.start("xdotool", {"keydown", "Return", "sleep", "2", "keyup", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);
        QVERIFY(hold.waitForFinished(10000));
        QTest::qWait(100);
        QCOMPARE(acknowledged.count(), 0);
        QVERIFY(w->acknowledgeButton()->hasFocus());

        typeKeys({"Return"});
        QTRY_COMPARE(acknowledged.count(), 1);
    }

    // A close from the window manager (its close button, Alt+F4) is refused until the button takes
    // input: it may be a key meant for another window. After that it acknowledges.
    void aWindowManagerCloseAcknowledgesOnlyOnceTheButtonTakesInput() {
        test::LogCapture log;
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{3s});
        QSignalSpy acknowledged(&takeover, &CriticalTakeover::acknowledged);
        takeover.showAlert(4, test::CriticalItem("Gas leak", test::Utc(2024, 3, 5, 9, 0)));
        takeover.showAlert(6, test::CriticalItem("Fire", test::Utc(2024, 3, 5, 9, 1)));
        QPointer<TakeoverWindow> w = takeover.windows().front();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(takeover.alerts().size(), 2u);
        test::SaveArtifact(w, "takeover-desktop.png");

        const auto windowManagerClose = [&] {
            QProcess xclose;
            xclose.start("python3", {ORVANE_XCLOSE, QString::number(w->winId())});
            QVERIFY(xclose.waitForFinished(10000));
            QCOMPARE(xclose.exitCode(), 0);
        };
        windowManagerClose();
        QTest::qWait(300);
        QVERIFY(!w->acknowledgeButton()->isEnabled());
        QCOMPARE(acknowledged.count(), 0);
        QVERIFY(takeover.isShown() && w->isVisible());
        QVERIFY(log.lines().empty());

        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);
        windowManagerClose();
        QTRY_COMPARE(acknowledged.count(), 1);
        QVERIFY(!takeover.isShown());
        QTRY_COMPARE(log.lines(), std::vector<std::string>({"Alert 4 acknowledged", "Alert 6 acknowledged"}));
        QTRY_VERIFY(w.isNull());
    }

    // One unbroken word (a URL, an incident code) wraps: nothing grows wider than the screen.
    void aLongUrlWrapsWithinTheScreen() {
        const std::string url = "https://incidents.example.org/" + std::string(370, 'x');
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{});
        takeover.showAlert(1, test::CriticalItem(url, test::Utc(2024, 3, 5, 9, 0), "North Campus", url));
        TakeoverWindow* w = takeover.windows().front();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect screen = w->screen()->geometry();
        QCOMPARE(w->geometry(), screen);
        QListView* list = w->alertList();
        const QRect item = list->visualRect(list->model()->index(0, 0));
        QVERIFY(list->viewport()->width() <= screen.width());
        QVERIFY(item.right() < list->viewport()->width());
        // Drawn over many lines rather than cut: the title's size is a twelfth of the screen.
        QVERIFY2(item.height() > 8 * (screen.height() / 12), qPrintable(QString::number(item.height())));
        test::SaveArtifact(w, "takeover-long-url.png");
    }

    // An incident: a thousand CRITICAL alerts join in one step; the count says so and every one is
    // in the list.
    void aThousandAlertsAtOnce() {
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{});
        for (int id = 1; id <= 1000; ++id) {
            takeover.showAlert(
                id, test::CriticalItem("Lockdown " + std::to_string(id), test::Utc(2024, 3, 5, 9, 0, id % 60),
                                       "North Campus", "Lock your doors and stay away from windows"));
        }
        TakeoverWindow* w = takeover.windows().front();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(w->countLabel()->text(), QString("1000 critical alerts"));
        QCOMPARE(w->alertList()->model()->rowCount(), 1000);
        QTest::qWait(200);
        test::SaveArtifact(w, "takeover-1000-alerts.png");
    }

    void announcedAsAnAlert() {
        accessibleEvents().clear();
        // A desktop session runs the accessibility bus; this private one starts it on request. The
        // bridge comes up once it has reached it.
        QDBusConnection::sessionBus().interface()->startService("org.a11y.Bus");
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        const auto previous = QAccessible::installUpdateHandler(recordAccessibleEvent);
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{100ms});
        takeover.showAlert(1, test::CriticalItem("Gas leak", test::Utc(2024, 3, 5, 9, 0)));
        takeover.showAlert(2, test::CriticalItem("Fire", test::Utc(2024, 3, 5, 9, 1)));
        QTRY_COMPARE(takeover.alerts().size(), 2u);
        const auto announced = [](TakeoverWindow* w) {
            return std::ranges::count(accessibleEvents(),
                                      std::pair<QAccessible::Event, QObject*>(QAccessible::Alert, w));
        };
        TakeoverWindow* first = takeover.windows().front();
        QTRY_VERIFY(first->acknowledgeButton()->isEnabled());
        takeover.showAlert(3, test::CriticalItem("Intruder", test::Utc(2024, 3, 5, 9, 2)));
        QTRY_COMPARE(takeover.alerts().size(), 3u);
        QAccessible::installUpdateHandler(previous);
        for (TakeoverWindow* w : takeover.windows()) {
            // Once when it appears (the second alert joined while the button waited), and again
            // when the third joins after the button took input.
            QCOMPARE(announced(w), 2);
            QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::AlertMessage);
        }
    }
};

QTEST_MAIN(TakeoverDesktopTest)
#include "takeover_desktop_test.moc"
