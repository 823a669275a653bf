// The takeover on a real X server (see with-desktop.sh): keys typed through the X server as it
// appears, the close request a window manager sends, and the accessibility announcement.

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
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

    void aWindowManagerCloseAcknowledges() {
        test::LogCapture log;
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{});
        QSignalSpy acknowledged(&takeover, &CriticalTakeover::acknowledged);
        takeover.showAlert(4, test::CriticalItem("Gas leak", test::Utc(2024, 3, 5, 9, 0)));
        takeover.showAlert(6, test::CriticalItem("Fire", test::Utc(2024, 3, 5, 9, 1)));
        QPointer<TakeoverWindow> w = takeover.windows().front();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        test::SaveArtifact(w, "takeover-desktop.png");

        QProcess xclose;
        xclose.start("python3", {ORVANE_XCLOSE, QString::number(w->winId())});
        QVERIFY(xclose.waitForFinished(10000));
        QCOMPARE(xclose.exitCode(), 0);
        QTRY_COMPARE(acknowledged.count(), 1);
        QVERIFY(!takeover.isShown());
        QCOMPARE(log.lines(), std::vector<std::string>({"Alert 4 acknowledged", "Alert 6 acknowledged"}));
        QTRY_VERIFY(w.isNull());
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
        QAccessible::installUpdateHandler(previous);
        for (TakeoverWindow* w : takeover.windows()) {
            // Once when it appears, and again when the second alert joins it.
            QCOMPARE(
                std::ranges::count(accessibleEvents(), std::pair<QAccessible::Event, QObject*>(QAccessible::Alert, w)),
                2);
            QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::AlertMessage);
        }
    }
};

QTEST_MAIN(TakeoverDesktopTest)
#include "takeover_desktop_test.moc"
