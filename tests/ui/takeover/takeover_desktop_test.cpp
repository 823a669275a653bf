// The takeover on a real X server (see with-desktop.sh): keys typed through the X server as it
// appears, handled at once or late and judged by the time they were pressed, the close request a
// window manager sends, a long URL, a thousand alerts at once, and the accessibility announcement.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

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
#include <QThread>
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

// Runs xdotool to its end, e.g. to type keys into whichever window has the X input focus, as a user
// would. The UI thread does nothing meanwhile: what it types waits to be handled.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start("xdotool", arguments);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void typeKeys(const QStringList& keys) {
    xdotool(QStringList{"key", "--delay", "20"} + keys);
}

// What an X server puts on a key event: its time in milliseconds, wrapping at 32 bits; X servers on
// Linux read the monotonic clock, steady_clock's.
quint64 xStamp(SteadyTime at) {
    using std::chrono::milliseconds;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count());
}

// The key events the application handles, each with its stamp and when it was handled.
class KeyLog final : public QObject {
public:
    struct Key {
        QEvent::Type type;
        int key;
        bool repeat;
        quint64 stamp;
        bool buttonTookInput;  // when it was handled
    };
    explicit KeyLog(QPushButton* button) : m_button(button) { qApp->installEventFilter(this); }
    ~KeyLog() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(KeyLog)

    const std::vector<Key>& keys() const { return m_keys; }
    bool has(QEvent::Type type, int key, bool repeat, bool afterInput) const {
        return std::ranges::any_of(m_keys, [&](const Key& k) {
            return k.type == type && k.key == key && k.repeat == repeat && (!afterInput || k.buttonTookInput);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Each event once, where it is first delivered (a window, before its focus widget).
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            m_keys.push_back({event->type(), key->key(), key->isAutoRepeat(), key->timestamp(), m_button->isEnabled()});
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPushButton* m_button;
    std::vector<Key> m_keys;
};

// Runs the event loop but for input, which waits, until CONDITION holds: as on a loaded machine,
// where a timer's moment comes before the keys typed meanwhile are handled.
bool waitWithoutInput(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

}  // namespace

class TakeoverDesktopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::InstallPortalTheme(); }

    // Keys typed into the takeover as it appears (meant for the window the user was typing into),
    // and a key held down meanwhile, whose repeats come once the button takes input: none
    // acknowledges, whether they are handled at once or only after the button took input (a busy
    // moment, a loaded machine).
    void keysTypedAsItAppearsDoNotAcknowledge_data() {
        QTest::addColumn<bool>("handledLate");
        QTest::newRow("handled at once") << false;
        QTest::newRow("handled after the button took input") << true;
    }
    void keysTypedAsItAppearsDoNotAcknowledge() {
        QFETCH(bool, handledLate);
        // The standard delay: what a user gets.
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{});
        QSignalSpy acknowledged(&takeover, &CriticalTakeover::acknowledged);
        takeover.showAlert(1, test::CriticalItem("Intruder", test::Utc(2024, 3, 5, 9, 0)));
        TakeoverWindow* w = takeover.windows().front();
        QPushButton* button = w->acknowledgeButton();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(QGuiApplication::focusWindow(), w->windowHandle());
        KeyLog log(button);

        // The user was typing into another window: Enter, Space, Enter; then Enter held down.
        const SteadyTime typing = std::chrono::steady_clock::now();
        typeKeys({"Return", "space", "KP_Enter"});
        xdotool({"keydown", "Return"});
        const SteadyTime typed = std::chrono::steady_clock::now();
        // Nothing was handled meanwhile, so every key above came before the button took input.
        QVERIFY2(!button->isEnabled(), "the machine took longer than the delay to type four keys");
        if (handledLate) QVERIFY(waitWithoutInput([&] { return button->isEnabled(); }, 5s));
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
        QVERIFY(button->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(log.has(QEvent::KeyPress, Qt::Key_Return, true, true), 5000);
        xdotool({"keyup", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(log.has(QEvent::KeyRelease, Qt::Key_Return, false, true), 5000);
        QCOMPARE(acknowledged.count(), 0);
        QVERIFY(button->hasFocus());
        if (handledLate) {
            QVERIFY(log.has(QEvent::KeyPress, Qt::Key_Return, false, true));
        }
        // The X server stamped the first key within the typing, on steady_clock's clock: what judging
        // a key by its stamp relies on.
        const auto first = std::ranges::find_if(log.keys(), [](const KeyLog::Key& k) { return !k.repeat; });
        QVERIFY(first != log.keys().end());
        const auto sinceTyping = static_cast<std::int32_t>(static_cast<std::uint32_t>(first->stamp) -
                                                           static_cast<std::uint32_t>(xStamp(typing)));
        const auto untilTyped = static_cast<std::int32_t>(static_cast<std::uint32_t>(xStamp(typed)) -
                                                          static_cast<std::uint32_t>(first->stamp));
        QVERIFY2(sinceTyping >= -20 && untilTyped >= 0,
                 qPrintable(
                     QString("%1 ms after the typing began, %2 ms before it ended").arg(sinceTyping).arg(untilTyped)));

        typeKeys({"Return"});
        QTRY_COMPARE(acknowledged.count(), 1);
    }

    // A key is judged by the time on its event, not by when the event is handled: one pressed
    // while the button waited does nothing when handled after the button took input; one pressed
    // after does, and so does one without a time (made by the program itself).
    void aKeyIsJudgedByTheTimeItWasPressed_data() {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<bool>("acknowledges");
        QTest::newRow("while the button waited") << "before" << false;
        QTest::newRow("once the button took input") << "after" << true;
        QTest::newRow("no time on the event") << "none" << true;
    }
    void aKeyIsJudgedByTheTimeItWasPressed() {
        QFETCH(QString, pressed);
        QFETCH(bool, acknowledges);
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{300ms});
        QSignalSpy acknowledged(&takeover, &CriticalTakeover::acknowledged);
        takeover.showAlert(1, test::CriticalItem("Intruder", test::Utc(2024, 3, 5, 9, 0)));
        TakeoverWindow* w = takeover.windows().front();
        QPushButton* button = w->acknowledgeButton();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const SteadyTime waiting = std::chrono::steady_clock::now();
        QVERIFY(!button->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);

        const quint64 stamp = pressed == "before"  ? xStamp(waiting)
                              : pressed == "after" ? xStamp(std::chrono::steady_clock::now())
                                                   : 0;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        press.setTimestamp(stamp);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
        release.setTimestamp(stamp);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
        QCoreApplication::processEvents();
        QCOMPARE(acknowledged.count(), acknowledges ? 1 : 0);
        QCOMPARE(takeover.isShown(), !acknowledges);
    }

    // A close from the window manager (its close button, Alt+F4) is refused until the button takes
    // input: it may be a key meant for another window. After that it acknowledges.
    void aWindowManagerCloseAcknowledgesOnlyOnceTheButtonTakesInput() {
        test::LogCapture log;
        // A wait long enough that the first close reaches the window before the button takes input,
        // however loaded the machine (starting the program that sends it can take seconds then).
        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{10s});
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
        QCOMPARE(acknowledged.count(), 0);
        QVERIFY(!w.isNull());
        QVERIFY(!w->acknowledgeButton()->isEnabled());
        QVERIFY(takeover.isShown() && w->isVisible());
        QVERIFY(log.lines().empty());

        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 12000);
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
