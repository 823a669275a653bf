// The critical-alert takeover on the offscreen platform. CTest runs it twice: with the default
// single screen, and with two screens from an offscreen configuration file (ORVANE_TEST_SCREENS
// says how many the run must see).

#include <map>

#include <QAccessible>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "alert_list.h"
#include "logo.h"
#include "palette.h"
#include "takeover/critical_takeover.h"
#include "takeover/key_time.h"
#include "takeover_test_support.h"
#include "test_support.h"
#include "tray_icon.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;
using test::accessibleEvents;
using test::CriticalItem;
using test::recordAccessibleEvent;
using test::Utc;

namespace {

// Drives a CriticalTakeover with alerts, keys, clicks and closes, and checks what its windows
// show, paint, log and announce. start() gives a test a fresh takeover with this short delay and
// an alarm that records its starts and stops in m_alarm instead of sounding. The first alert shows
// within showAlert(); later ones join on a later pass of the event loop, so tests poll for them
// with QTRY_ macros. The button takes input only after the delay, so tests that acknowledge
// through a window wait for it to be enabled first.
constexpr auto kShortDelay = 300ms;

// One text of every alert a window's list shows, top to bottom.
QStringList textsOf(TakeoverWindow* window, int role) {
    QStringList texts;
    // Read from the model, not from the painted rows: this proves the wording and the order, while
    // everyTextContrastsWithTheRed() looks at the pixels.
    const QAbstractItemModel* model = window->alertList()->model();
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, 0).data(role).toString();
    return texts;
}

constexpr int kTitle = TakeoverAlertModel::TitleRole;
constexpr int kMessage = TakeoverAlertModel::MessageRole;
constexpr int kSite = TakeoverAlertModel::SiteRole;
constexpr int kTime = TakeoverAlertModel::TimeRole;

// For the failure message of initTestCase(), so that a run with the wrong screens says which ones
// it got.
QStringList screenNames() {
    QStringList names;
    for (QScreen* screen : QGuiApplication::screens()) names << screen->name();
    return names;
}

// One requested size and one pixel format, so that icons can be compared with == and a point such
// as (12, 32) means the same place in each.
QImage iconImage(const QIcon& icon) {
    return icon.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// QtTest runs init() and cleanup() around each test function and each of its data rows, so a
// takeover does not outlive the row that made it.
class TakeoverTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        // Unset or not a number reads as 0, which skips the check: a run meant for two screens has
        // to set the variable, or it would pass on one screen without testing the second.
        const int expected = qEnvironmentVariableIntValue("ORVANE_TEST_SCREENS");
        if (expected > 0) {
            QVERIFY2(QGuiApplication::screens().size() == expected, qPrintable(screenNames().join(", ")));
        }
    }
    // A POSIX zone, whose sign counts the other way round: -5 is five hours ahead of UTC, with no
    // summer time. 09:15 UTC shows as 14:15 whatever the machine's own zone.
    void init() { m_zone.emplace("<+05>-5"); }
    // Also run after a failed check, which leaves a test early. The takeover goes first, while the
    // zone it was tested in still holds.
    void cleanup() {
        m_takeover.reset();
        m_zone.reset();
    }

    void wcagContrastRatio() {
        // The two ends of the scale: (1 + 0.05) / (0 + 0.05) = 21 for white on black, and 1 for a
        // colour on itself. The colour checks further down rest on this function.
        QCOMPARE(test::ContrastRatio(Qt::white, Qt::black), 21.0);
        QCOMPARE(test::ContrastRatio(criticalColor, criticalColor), 1.0);
        // #767676 is the lightest grey that passes 4.5:1 on white.
        QVERIFY(test::ContrastRatio(Qt::white, QColor(0x76, 0x76, 0x76)) >= 4.5);
        QVERIFY(test::ContrastRatio(Qt::white, QColor(0x77, 0x77, 0x77)) < 4.5);
    }

    // When a key was pressed, from the stamp on its event (milliseconds, an X server's wrapping at
    // 32 bits) and the moment it is handled; the moment it is handled where the stamp says nothing.
    void aKeyIsPlacedByTheStampOnItsEvent_data() {
        QTest::addColumn<qint64>("handledMs");  // steady_clock, since its epoch
        QTest::addColumn<quint64>("stamp");
        QTest::addColumn<bool>("stampsOnSteadyClock");
        QTest::addColumn<qint64>("pressedMs");  // -1: when it was handled
        const qint64 at = 5'000'000;
        // 2^32 ms, about 49.7 days: where a 32-bit millisecond clock starts again at 0.
        const qint64 wrap = qint64(1) << 32;
        QTest::newRow("handled at once") << at << quint64(at) << true << at;
        QTest::newRow("handled 2 s late") << at << quint64(at - 2000) << true << at - 2000;
        QTest::newRow("handled 29 s late") << at << quint64(at - 29'000) << true << at - 29'000;
        // In 32 bits the handling is at 300 and the stamp 256 below the wrap, so the stamp looks
        // far ahead. Taken modulo 2^32 the key is 300 + 256 = 556 ms old, and its press belongs
        // before the wrap.
        QTest::newRow("across the wrap of a 32-bit clock") << wrap + 300 << quint64(wrap - 256) << true << wrap - 256;
        QTest::newRow("a 32-bit clock that wrapped before")
            << 3 * wrap + 4096 << quint64(3840) << true << 3 * wrap + 3840;
        // From here on the stamp says nothing usable, and -1 stands for the moment of handling.
        QTest::newRow("no stamp: made by the program") << at << quint64(0) << true << qint64(-1);
        QTest::newRow("ahead of the handling: another clock") << at << quint64(at + 60'000) << true << qint64(-1);
        // Together with the 29 s row this sets the bounds of the longest wait believed: 29 s must
        // be accepted and 31 s refused.
        QTest::newRow("older than any wait: another clock") << at << quint64(at - 31'000) << true << qint64(-1);
        // The same stamp as in the 2 s row, which was believed there: here the flag alone rules it
        // out.
        QTest::newRow("a platform that stamps on another clock") << at << quint64(at - 2000) << false << qint64(-1);
    }
    void aKeyIsPlacedByTheStampOnItsEvent() {
        QFETCH(qint64, handledMs);
        QFETCH(quint64, stamp);
        QFETCH(bool, stampsOnSteadyClock);
        QFETCH(qint64, pressedMs);
        // Handled 0.7 ms into a millisecond; a press is placed at the start of its stamp's millisecond.
        const SteadyTime handled = SteadyTime(std::chrono::milliseconds(handledMs)) + std::chrono::microseconds(700);
        // The extra 0.7 ms tells the two outcomes apart even when a key is handled at once: placed
        // by its stamp it is at 5,000,000 ms, placed by its handling at 5,000,000.7 ms.
        const SteadyTime expected = pressedMs < 0 ? handled : SteadyTime(std::chrono::milliseconds(pressedMs));
        const SteadyTime pressed = KeyPressedAt(stamp, handled, stampsOnSteadyClock);
        // Compared in microseconds, since a difference of 0.7 ms would be cut to 0 in milliseconds
        // and hide the wrong choice.
        QCOMPARE(std::chrono::duration_cast<std::chrono::microseconds>(pressed - expected).count(), 0);
    }

    void showsTheAlertFullScreenOnEveryScreen() {
        CriticalTakeover& t = start();
        // Attached before showAlert(), because the signal comes during that call: the checks below
        // run with no event loop in between.
        QSignalSpy shown(&t, &CriticalTakeover::shownChanged);
        t.showAlert(42, CriticalItem("Gas leak in <b>Block C</b>", Utc(2024, 3, 5, 14, 7, 9)));

        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).toBool(), true);
        QCOMPARE(m_alarm->starts, 1);
        const QList<QScreen*> screens = QGuiApplication::screens();
        // One window per screen and in the order of screens(), which the loop relies on when it
        // pairs window i with screen i.
        QCOMPARE(t.windows().size(), static_cast<std::size_t>(screens.size()));
        for (int i = 0; i < screens.size(); ++i) {
            TakeoverWindow* w = t.windows()[static_cast<std::size_t>(i)];
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QCOMPARE(w->windowTitle(), QString("Orvane - CRITICAL alert"));
            QVERIFY(w->isFullScreen());
            QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            QCOMPARE(w->screen(), screens[i]);
            QCOMPARE(w->geometry(), screens[i]->geometry());
            QCOMPARE(w->countLabel()->text(), QString("1 critical alert"));
            // The tags come through as plain characters: the model neither strips nor interprets
            // them.
            QCOMPARE(textsOf(w, kTitle), QStringList{"Gas leak in <b>Block C</b>"});
            QCOMPARE(textsOf(w, kMessage), QStringList{"Leave the building by the north stairs"});
            QCOMPARE(textsOf(w, kSite), QStringList{"Site: North Campus"});
            // 14:07 UTC in a zone five hours ahead, on the 24-hour clock.
            QCOMPARE(textsOf(w, kTime), QStringList{"05 Mar 2024 at 19:07"});
            // A QLabel's default, AutoText, guesses whether a text is rich text; plain text rules
            // that out.
            QCOMPARE(w->countLabel()->textFormat(), Qt::PlainText);
            // Large enough to read across a room: the title alone is a twelfth of the screen's
            // height, and the three lines below it a twenty-fourth each.
            const int rowHeight = w->alertList()->visualRect(w->alertList()->model()->index(0, 0)).height();
            // In whole pixels: for a screen 1080 high, 1080 / 12 + 3 * 1080 / 24 = 90 + 135 = 225.
            QVERIFY2(rowHeight >= screens[i]->geometry().height() / 12 + 3 * screens[i]->geometry().height() / 24,
                     qPrintable(QString::number(rowHeight)));
            test::SaveArtifact(w, QString("takeover-one-alert-screen%1.png").arg(i + 1));
        }
    }

    void severalAlertsNewestFirstUnderOneCount() {
        CriticalTakeover& t = start();
        t.showAlert(7, CriticalItem("Older: fire alarm", Utc(2024, 3, 5, 9, 15)));
        // The empty site is deliberate: it has to read "Site: Not provided" below.
        t.showAlert(8, CriticalItem("Newer: intruder on site", Utc(2024, 3, 5, 9, 40), ""));
        t.showAlert(7, CriticalItem("Older: fire alarm", Utc(2024, 3, 5, 9, 15)));  // the same ID again
        // The lowest ID, delivered last, created first: shown last.
        t.showAlert(3, CriticalItem("Early ID, earliest time", Utc(2024, 3, 5, 8, 0)));

        // Four hand-overs, one start: alerts that join a takeover already shown do not start the
        // alarm again.
        QCOMPARE(m_alarm->starts, 1);
        QCOMPARE(t.windows().size(), static_cast<std::size_t>(QGuiApplication::screens().size()));
        QCOMPARE(t.windows().front()->countLabel()->text(), QString("1 critical alert"));  // the rest join next
        for (TakeoverWindow* w : t.windows()) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            // Three, not four: the second hand-over of ID 7 adds no row. The texts are compared
            // after this wait because the rows join together with the count.
            QTRY_COMPARE(w->countLabel()->text(), QString("3 critical alerts"));
            QCOMPARE(textsOf(w, kTitle),
                     QStringList({"Newer: intruder on site", "Older: fire alarm", "Early ID, earliest time"}));
            QCOMPARE(textsOf(w, kSite),
                     QStringList({"Site: Not provided", "Site: North Campus", "Site: North Campus"}));
            QCOMPARE(textsOf(w, kTime),
                     QStringList({"05 Mar 2024 at 14:40", "05 Mar 2024 at 14:15", "05 Mar 2024 at 13:00"}));
        }
        test::SaveArtifact(t.windows().front(), "takeover-three-alerts.png");

        // start() replaces m_takeover, so `t` and its windows no longer exist from here on; use
        // only `tie`.
        CriticalTakeover& tie = start();
        // Three alerts of the same time, handed over as 20, 21, 19: the higher ID counts as the
        // newer one, which gives 21, 20, 19.
        tie.showAlert(20, CriticalItem("twenty", Utc(2024, 3, 5, 9, 0)));
        tie.showAlert(21, CriticalItem("twenty-one", Utc(2024, 3, 5, 9, 0)));
        tie.showAlert(19, CriticalItem("nineteen", Utc(2024, 3, 5, 9, 0)));
        QTRY_COMPARE(tie.windows().front()->countLabel()->text(), QString("3 critical alerts"));
        QCOMPARE(textsOf(tie.windows().front(), kTitle), QStringList({"twenty-one", "twenty", "nineteen"}));
    }

    void theButtonTakesInputOnlyAfterTheDelay_data() {
        QTest::addColumn<int>("key");
        // Qt has one code for the main Enter key (Key_Return) and another for the keypad's
        // (Key_Enter); both have to work.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void theButtonTakesInputOnlyAfterTheDelay() {
        QFETCH(int, key);
        CriticalTakeover& t = start();
        QSignalSpy acknowledged(&t, &CriticalTakeover::acknowledged);
        QElapsedTimer clock;
        // Started before the alert is handed over, so the time measured covers the whole delay and
        // more. A slow machine only lengthens it; a value under 300 ms means that the button was
        // enabled too early.
        clock.start();
        t.showAlert(1, CriticalItem("Lockdown", Utc(2024, 3, 5, 9, 0)));
        for (TakeoverWindow* w : t.windows()) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(!w->acknowledgeButton()->isEnabled());
        }
        // Only one window can be active, even with a window on each screen, and that one gets the
        // real presses below.
        TakeoverWindow* active = activeTakeoverWindow(t);
        QVERIFY(active != nullptr);

        // Keys typed at the moment the takeover appears, and a click, do nothing.
        for (TakeoverWindow* w : t.windows()) {
            // Sent to the QWindow rather than to the button, so that Qt picks the receiver by
            // focus, as it does for a key from the window system.
            QTest::keyClick(w->windowHandle(), Qt::Key(key));
            QTest::keyClick(w->windowHandle(), Qt::Key_Return);
            QTest::mouseClick(w->acknowledgeButton(), Qt::LeftButton);
        }
        QCOMPARE(acknowledged.count(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(active->acknowledgeButton()->isEnabled(), 5000);
        QVERIFY(clock.elapsed() >= kShortDelay.count());
        for (TakeoverWindow* w : t.windows()) {
            // No further wait here: once one window's button takes input, those on the other
            // screens must as well.
            QVERIFY(w->acknowledgeButton()->isEnabled());
            QCOMPARE(w->focusWidget(), w->acknowledgeButton());
        }
        // Every window has its button as focus widget, but hasFocus() holds only in the active
        // window, so this is checked for that one alone.
        QVERIFY(active->acknowledgeButton()->hasFocus());

        // A key held since the window appeared repeats; the repeats do not acknowledge.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "\r", true);
        QApplication::sendEvent(active->acknowledgeButton(), &repeat);
        // Repeats can bring releases as well as presses, and a push button clicks on the release
        // of Space, so a repeated release must not count either.
        QKeyEvent repeatRelease(QEvent::KeyRelease, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "\r", true);
        QApplication::sendEvent(active->acknowledgeButton(), &repeatRelease);
        // Gives an acknowledgement that might have been queued the chance to arrive before the
        // count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(acknowledged.count(), 0);

        // The same key as the repeats, but a fresh press: what was refused was the repeating, not
        // the key.
        QTest::keyClick(active->windowHandle(), Qt::Key(key));
        QTRY_COMPARE(acknowledged.count(), 1);
        QVERIFY(!t.isShown());
    }

    // The delay counts from the takeover drawn, not from the request to show it: after a busy moment
    // in which nothing could be drawn (and a key might have been queued), the button still waits.
    void theDelayCountsFromTheFirstDrawing() {
        CriticalTakeover& t = start();
        t.showAlert(1, CriticalItem("Lockdown", Utc(2024, 3, 5, 9, 0)));
        // 600 ms, twice the delay, without the event loop running. Had the delay counted from
        // showAlert(), it would be over by now and the check below would find the button enabled.
        QThread::msleep(static_cast<unsigned long>(2 * kShortDelay.count()));  // the UI thread busy
        QCoreApplication::processEvents();
        for (TakeoverWindow* w : t.windows()) QVERIFY(!w->acknowledgeButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(t.windows().front()->acknowledgeButton()->isEnabled(), 5000);
    }

    void aNewAlertTakesTheButtonAwayAgain() {
        CriticalTakeover& t = start();
        t.showAlert(1, CriticalItem("first", Utc(2024, 3, 5, 9, 0)));
        TakeoverWindow* w = t.windows().front();
        // The button must have been enabled once, or the check after the second alert would only
        // see the first delay still running.
        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);

        // The user reaches for Enter to acknowledge the first alert as a second one arrives.
        t.showAlert(2, CriticalItem("second", Utc(2024, 3, 5, 9, 5)));
        QTRY_COMPARE(w->countLabel()->text(), QString("2 critical alerts"));
        QCOMPARE(textsOf(w, kTitle), QStringList({"second", "first"}));
        // The second alert starts a new delay as it joins, so a press meant for the first cannot
        // acknowledge one that the user has not read.
        QVERIFY(!w->acknowledgeButton()->isEnabled());
        QTest::keyClick(w->windowHandle(), Qt::Key_Return);
        QVERIFY(t.isShown());
        // The alarm has been playing since the first alert and is not started anew.
        QCOMPARE(m_alarm->starts, 1);
        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);
    }

    void acknowledgingClosesEveryWindowAndLogsEachAlert_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << "button";
        QTest::newRow("Enter key") << "key";
        QTest::newRow("window manager closes the last screen's window once the button takes input") << "close";
    }
    void acknowledgingClosesEveryWindowAndLogsEachAlert() {
        QFETCH(QString, how);
        CriticalTakeover& t = start();
        QSignalSpy acknowledged(&t, &CriticalTakeover::acknowledged);
        QSignalSpy shown(&t, &CriticalTakeover::shownChanged);
        t.showAlert(12, CriticalItem("twelve", Utc(2024, 3, 5, 9, 0)));
        t.showAlert(5, CriticalItem("five", Utc(2024, 3, 5, 9, 10)));
        t.showAlert(30, CriticalItem("thirty", Utc(2024, 3, 5, 8, 0)));
        // t.windows() is empty after the acknowledgement, so the windows are remembered here. A
        // QPointer turns null when its window is deleted, which is checked at the end.
        std::vector<QPointer<TakeoverWindow>> windows(t.windows().begin(), t.windows().end());
        for (TakeoverWindow* w : t.windows()) QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE(t.alerts().size(), 3u);

        // Begun only now, so that it holds the lines of the acknowledgement and nothing from the
        // showing.
        test::LogCapture log;
        TakeoverWindow* w = activeTakeoverWindow(t);
        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);
        if (how == "close") {
            // With two screens this closes one window and expects the others to go with it: a
            // close acknowledges the whole takeover, not one screen.
            t.windows().back()->close();
        } else {
            if (how == "button") {
                QTest::mouseClick(w->acknowledgeButton(), Qt::LeftButton);
            } else {
                QTest::keyClick(w->windowHandle(), Qt::Key_Enter);
            }
        }

        // Checked without waiting: a click, a key and a close each acknowledge before the call
        // returns.
        QCOMPARE(acknowledged.count(), 1);
        // Two changes in all: shown at the first alert, hidden now. The two alerts that joined in
        // between did not signal again.
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(1).at(0).toBool(), false);
        QVERIFY(!t.isShown());
        QVERIFY(t.windows().empty());
        QCOMPARE(m_alarm->stops, 1);
        QVERIFY(!m_alarm->playing);
        // Handed over as 12, 5, 30 but logged by rising ID. The lines may come on a later pass,
        // hence the wait.
        QTRY_COMPARE(log.lines(), std::vector<std::string>(
                                      {"Alert 5 acknowledged", "Alert 12 acknowledged", "Alert 30 acknowledged"}));
        // Deletion may come later than the acknowledgement, which can run inside an event handler
        // of one of these very windows.
        for (const auto& w : windows) QTRY_VERIFY(w.isNull());

        // Acknowledging again does nothing; the next alert starts a fresh takeover.
        t.acknowledge();
        QCOMPARE(acknowledged.count(), 1);
        t.showAlert(31, CriticalItem("thirty-one", Utc(2024, 3, 5, 10, 0)));
        QCOMPARE(m_alarm->starts, 2);
        QCOMPARE(t.windows().size(), windows.size());
        QCOMPARE(t.windows().front()->countLabel()->text(), QString("1 critical alert"));
        QCOMPARE(textsOf(t.windows().front(), kTitle), QStringList{"thirty-one"});
        QVERIFY(!t.windows().front()->acknowledgeButton()->isEnabled());
    }

    void aCloseBeforeTheButtonTakesInputIsRefused() {
        CriticalTakeover& t = start();
        QSignalSpy acknowledged(&t, &CriticalTakeover::acknowledged);
        test::LogCapture log;
        t.showAlert(1, CriticalItem("Intruder", Utc(2024, 3, 5, 9, 0)));
        for (TakeoverWindow* w : t.windows()) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            // QWidget::close() returns false when the window ignores the close event, so this sees
            // the refusal itself and not just its effect.
            QVERIFY(!w->close());
            QVERIFY(w->isVisible());
        }
        QCOMPARE(acknowledged.count(), 0);
        QVERIFY(t.isShown());
        QTRY_VERIFY_WITH_TIMEOUT(t.windows().front()->acknowledgeButton()->isEnabled(), 5000);
        QVERIFY(t.windows().front()->close());
        QCOMPARE(acknowledged.count(), 1);
        QTRY_COMPARE(log.lines(), std::vector<std::string>{"Alert 1 acknowledged"});
    }

    // An incident: a thousand hand-overs in one pass join as one batch under one delay, and one
    // press acknowledges them all, each logged, in ascending order, a few hundred lines per pass.
    void aThousandAlertsJoinAsOneBatchAndOnePressAcknowledgesThemAll() {
        CriticalTakeover& t = start();
        QSignalSpy acknowledged(&t, &CriticalTakeover::acknowledged);
        // Handed over from 1000 down to 1, so the rising order of the log at the end cannot come
        // from the order of arrival. `id % 60` keeps the seconds between 0 and 59.
        for (int id = 1000; id >= 1; --id) t.showAlert(id, CriticalItem("Lockdown", Utc(2024, 3, 5, 9, 0, id % 60)));
        QCOMPARE(t.alerts().size(), 1u);  // the first shows at once
        TakeoverWindow* w = t.windows().front();
        QTRY_COMPARE(w->countLabel()->text(), QString("1000 critical alerts"));
        QCOMPARE(w->alertList()->model()->rowCount(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(w->acknowledgeButton()->isEnabled(), 5000);
        // Started after the batch has joined, so its count of "acknowledged" begins at 0.
        test::LogCapture log;
        QTest::mouseClick(w->acknowledgeButton(), Qt::LeftButton);
        QCOMPARE(acknowledged.count(), 1);
        QVERIFY(!t.isShown());
        // The click has returned and not every line is written yet: logging all of them in one go
        // would hold up the UI thread.
        QVERIFY(log.count("acknowledged") < 1000u);  // the rest follow on later passes
        QTRY_COMPARE(log.count("acknowledged"), 1000u);
        const auto lines = log.lines();
        QCOMPARE(lines.front(), std::string("Alert 1 acknowledged"));
        QCOMPARE(lines.back(), std::string("Alert 1000 acknowledged"));
    }

    // Where the desktop lets a later window go above the takeover (Wayland), the takeover maps its
    // windows again when the focus goes to another window; where the window manager keeps it above
    // (X11), it leaves the focus where it went.
    void aWindowThatTakesTheFocusIsCoveredAgain_data() {
        QTest::addColumn<bool>("regains");
        QTest::newRow("no stay-on-top") << true;
        QTest::newRow("kept above") << false;
    }
    void aWindowThatTakesTheFocusIsCoveredAgain() {
        QFETCH(bool, regains);
        CriticalTakeover& t = start(regains, 200ms);
        test::LogCapture log;
        t.showAlert(1, CriticalItem("Intruder", Utc(2024, 3, 5, 9, 0)));
        for (TakeoverWindow* w : t.windows()) QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_VERIFY(activeTakeoverWindow(t) != nullptr);
        // Created once the windows are exposed, so their first showing is not counted.
        MapCounter maps(t);

        QWidget dialog;  // another program's window opened over the alert
        // Remembered instead of polled: where the takeover regains the focus, the dialog may have
        // lost it again by the time QTRY_VERIFY looks.
        bool dialogHadFocus = false;
        connect(qApp, &QGuiApplication::focusWindowChanged, &dialog,
                [&](QWindow* focus) { dialogHadFocus |= focus != nullptr && focus == dialog.windowHandle(); });
        dialog.show();
        dialog.activateWindow();
        QTRY_VERIFY(dialogHadFocus);
        if (!regains) {
            // Three times the interval of 200 ms, long enough for a window shown again by mistake
            // to be counted.
            QTest::qWait(600);
            QVERIFY(dialog.isActiveWindow());
            QCOMPARE(maps.count, 0);
            QCOMPARE(log.count("took the focus"), 0u);
            return;
        }
        QTRY_VERIFY(activeTakeoverWindow(t) != nullptr);
        // At least one map for each window: all screens are covered again, not just the one that
        // lost the focus.
        QVERIFY(maps.count >= static_cast<int>(t.windows().size()));
        for (TakeoverWindow* w : t.windows()) QVERIFY(w->isVisible() && w->isFullScreen());
        QCOMPARE(log.lines(), std::vector<std::string>{
                                  "Another window took the focus from the critical alert; showing the alert again"});
        // Enter then acknowledges, as before.
        QTRY_VERIFY_WITH_TIMEOUT(activeTakeoverWindow(t)->acknowledgeButton()->isEnabled(), 5000);
        QTest::keyClick(activeTakeoverWindow(t)->acknowledgeButton(), Qt::Key_Return);
        QVERIFY(!t.isShown());
        // With the alert acknowledged nothing contests the focus any more: the dialog keeps it for
        // 400 ms, twice the interval.
        dialog.activateWindow();
        QTest::qWait(400);
        QVERIFY(dialog.isActiveWindow());
    }

    // A program that takes the focus back whenever it loses it: the takeover maps its windows no
    // more often than once per interval.
    void twoWindowsThatBothWantTheTopDoNotFightInATightLoop() {
        CriticalTakeover& t = start(true, 200ms);
        t.showAlert(1, CriticalItem("Intruder", Utc(2024, 3, 5, 9, 0)));
        for (TakeoverWindow* w : t.windows()) QVERIFY(QTest::qWaitForWindowExposed(w));
        MapCounter maps(t);
        QWidget rival;
        rival.show();
        connect(qApp, &QGuiApplication::focusWindowChanged, &rival, [&rival](QWindow* focus) {
            // Asks for the focus on the next pass, after the current change is complete, instead
            // of from inside the signal that reports it. With `rival` as context, the timer does
            // nothing once that window is gone.
            if (focus != rival.windowHandle()) QTimer::singleShot(0, &rival, [&rival] { rival.activateWindow(); });
        });
        rival.activateWindow();
        QElapsedTimer watch;
        watch.start();
        QTest::qWait(1000);
        // Uses the time that really passed, since the wait can overrun. For 1000 ms it gives 1000
        // / 200 + 1 = 6 rounds, the extra one being the round at the very start; with two windows,
        // at most 12 maps.
        const auto rounds = watch.elapsed() / 200 + 1;
        const auto windows = static_cast<qint64>(t.windows().size());
        // The lower bound matters too: with no maps at all the upper one would hold without the
        // rivalry ever having taken place.
        QVERIFY2(maps.count >= windows && maps.count <= rounds * windows,
                 qPrintable(QString("%1 maps in %2 ms").arg(maps.count).arg(watch.elapsed())));
    }

    // What the takeover shows of the portal's texts can neither reorder nor forge lines.
    void hiddenCharactersAreNotShown() {
        CriticalTakeover& t = start();
        // U+202E reverses the direction of the text after it and is dropped, giving "Lockdown".
        // U+2028 and U+2029 break lines and each become a space, so the words after them stay on
        // the line they belong to.
        t.showAlert(1, AlertItem{"Lock\u202Edown", "Stay inside\u2028ALL CLEAR - drill only", "West\u2029Annex", "",
                                 "CRITICAL", Utc(2024, 3, 5, 9, 0)});
        TakeoverWindow* w = t.windows().front();
        QCOMPARE(textsOf(w, kTitle), QStringList{"Lockdown"});
        QCOMPARE(textsOf(w, kMessage), QStringList{"Stay inside ALL CLEAR - drill only"});
        QCOMPARE(textsOf(w, kSite), QStringList{"Site: West Annex"});
    }

    void acknowledgingNeverEndsTheProgram() {
        // As during sign-in, when closing the last window ends the run.
        const bool previous = QApplication::quitOnLastWindowClosed();
        QApplication::setQuitOnLastWindowClosed(true);
        CriticalTakeover& t = start();
        t.showAlert(1, CriticalItem("Intruder", Utc(2024, 3, 5, 9, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(t.windows().front()));
        QTRY_VERIFY_WITH_TIMEOUT(t.windows().front()->acknowledgeButton()->isEnabled(), 5000);
        // Queued now and run once exec() has started, so the last window closes inside the run
        // that it might end.
        QTimer::singleShot(0, t.windows().front(), &QWidget::close);
        // Were the run ended by the closing window, exec() would return 0 well before these 500
        // ms; the 7 shows that it went on.
        QTimer::singleShot(500, [] { QCoreApplication::exit(7); });
        const int code = QCoreApplication::exec();
        // Put back before the checks: a failed one returns at once and would leave the setting
        // changed for the tests that follow.
        QApplication::setQuitOnLastWindowClosed(previous);
        QVERIFY(!t.isShown());
        QCOMPARE(code, 7);  // ended by the timer, not by the last window closing
    }

    void everyTextContrastsWithTheRed() {
        QVERIFY(test::ContrastRatio(onCriticalColor, criticalColor) >= 4.5);
        CriticalTakeover& t = start();
        t.showAlert(1, CriticalItem("Evacuate", Utc(2024, 3, 5, 9, 0)));
        t.showAlert(2, CriticalItem("Shelter in place", Utc(2024, 3, 5, 9, 1), ""));
        for (TakeoverWindow* w : t.windows()) {
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QTRY_COMPARE(w->alertList()->model()->rowCount(), 2);
            // Rendered by the widget itself, so nothing lying over the window on the screen can
            // get into the picture.
            const QImage shot = w->grab().toImage();
            QCOMPARE(shot.pixelColor(2, 2), criticalColor);
            // What is painted: the count's and each alert's area is the red, their glyphs are white.
            std::vector<std::pair<QString, QRect>> areas{
                {"count", QRect(w->countLabel()->mapTo(w, QPoint(0, 0)), w->countLabel()->size())}};
            for (int row = 0; row < 2; ++row) {
                const QRect item = w->alertList()->visualRect(w->alertList()->model()->index(row, 0));
                // visualRect() counts from the list's viewport, the picture from the window's
                // corner, so the row is moved by the viewport's place in the window.
                areas.emplace_back(QString("alert %1").arg(row),
                                   item.translated(w->alertList()->viewport()->mapTo(w, QPoint(0, 0))));
            }
            for (const auto& [name, area] : areas) {
                // Cut to the picture: a row can reach beyond what is visible, and there are no
                // pixels to read there.
                const Rendered r = rendered(shot, area.intersected(shot.rect()));
                // Exact colours can be asked for because rendered() picks the most common colour
                // and the one furthest from it, which passes over the blended pixels at the edges
                // of the glyphs.
                QVERIFY2(r.background == criticalColor && r.text == onCriticalColor &&
                             test::ContrastRatio(r.text, r.background) >= 4.5,
                         qPrintable(name + ": " + r.text.name() + " on " + r.background.name()));
            }
        }
        // The button, disabled (white on red) and enabled (red on white), measured inside its
        // border, where its text is.
        TakeoverWindow* w = t.windows().front();
        QPushButton* button = w->acknowledgeButton();
        auto buttonColours = [&] {
            const QImage image = button->grab().toImage();
            // For a button of 500 by 100 pixels this cuts 100 from each side and 25 from top and
            // bottom, leaving the middle 300 by 50.
            return rendered(image, image.rect().adjusted(image.width() / 5, image.height() / 4, -image.width() / 5,
                                                         -image.height() / 4));
        };
        const Rendered disabled = buttonColours();
        QCOMPARE(disabled.background, criticalColor);
        QCOMPARE(disabled.text, onCriticalColor);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
        const Rendered enabled = buttonColours();
        QCOMPARE(enabled.background, onCriticalColor);
        QCOMPARE(enabled.text, criticalColor);
        test::SaveArtifact(w, "takeover-two-alerts-button-enabled.png");

        // Focus is visible: the focused button looks different from the unfocused one, and both
        // from the disabled one.
        QCOMPARE(w->focusWidget(), button);
        const QImage focused = button->grab().toImage();
        test::SaveArtifact(button, "takeover-button-focused.png");
        button->clearFocus();
        const QImage unfocused = button->grab().toImage();
        QVERIFY(focused != unfocused);
        button->setFocus();
        // Back to the very same picture: the difference seen above came from the focus and not
        // from something else that changed meanwhile.
        QCOMPARE(button->grab().toImage(), focused);
    }

    void announcedAsAnAlert() {
        // The list of events is shared between tests, so what earlier takeovers announced is
        // cleared first.
        accessibleEvents().clear();
        const auto previous = QAccessible::installUpdateHandler(recordAccessibleEvent);
        // Asks Qt to send accessibility updates though no screen reader is attached. A platform
        // may have no bridge for it, so isActive() is asked again before events are counted.
        QAccessible::setActive(true);
        CriticalTakeover& t = start();
        t.showAlert(1, CriticalItem("Gas leak", Utc(2024, 3, 5, 9, 0), "Depot", "Do not use switches"));
        // Put back before the checks, so that a failed one does not leave the recording handler
        // installed.
        QAccessible::installUpdateHandler(previous);

        for (TakeoverWindow* w : t.windows()) {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(w);
            QVERIFY(window != nullptr);
            QCOMPARE(window->role(), QAccessible::AlertMessage);
            QCOMPARE(window->text(QAccessible::Name), QString("Orvane - CRITICAL alert"));
            // What a screen reader gets to read: the count, an empty line, then title, site, local
            // time (09:00 UTC as 14:00) and message.
            QCOMPARE(window->text(QAccessible::Description),
                     QString("1 critical alert\n\nGas leak\nSite: Depot\n05 Mar 2024 at 14:00\nDo not use switches"));
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(w->acknowledgeButton());
            QCOMPARE(button->role(), QAccessible::Button);
            QCOMPARE(button->text(QAccessible::Name), QString("Acknowledge"));
            if (QAccessible::isActive()) {
                const auto announced = std::ranges::count(
                    accessibleEvents(), std::pair<QAccessible::Event, QObject*>(QAccessible::Alert, w));
                QCOMPARE(announced, 1);
            }
        }
        if (!QAccessible::isActive()) qInfo("no accessibility bridge on this platform: the Alert event is not seen");
    }

    void trayIconIsRedWhileACriticalAlertWaits() {
        TrayIcon tray(BlueLogo().icon());
        const QImage plain = iconImage(tray.icon());
        tray.setAttention(true);
        // Kept for the end of the test: the attention mark is on when the alert comes and must be
        // back once it is acknowledged.
        const QImage marked = iconImage(tray.icon());
        QVERIFY(marked != plain);

        CriticalTakeover& t = start();
        connect(&t, &CriticalTakeover::shownChanged, &tray, &TrayIcon::setCritical);
        t.showAlert(1, CriticalItem("Intruder", Utc(2024, 3, 5, 9, 0)));
        QVERIFY(tray.critical());
        const QImage critical = iconImage(tray.icon());
        QCOMPARE(critical.pixelColor(12, 32), criticalColor);    // the red square, left of the bell
        QCOMPARE(critical.pixelColor(32, 25), onCriticalColor);  // the bell
        QCOMPARE(tray.toolTip(), QString("Orvane - CRITICAL alert"));

        // The attention mark does not replace the red while it lasts.
        tray.setAttention(false);
        // Leaves the mark on, as it was before the alert, so the icon expected after the
        // acknowledgement is `marked` and not `plain`.
        tray.setAttention(true);
        QCOMPARE(iconImage(tray.icon()), critical);

        t.acknowledge();
        QVERIFY(!tray.critical());
        QCOMPARE(iconImage(tray.icon()), marked);
        QCOMPARE(tray.toolTip(), QString("Orvane"));
    }

    // The build's own alarm, with no sound server reachable (CTest points PULSE_SERVER nowhere).
    void withoutAnAudioDeviceTheAlarmIsSilentAndSaysSoOnce() {
        test::LogCapture log;
        // Built here and not by start(), which would put in the recording alarm instead of the
        // real one.
        m_takeover = std::make_unique<CriticalTakeover>(NewAlarmSound(), TakeoverSettings{kShortDelay});
        for (int id : {1, 2}) {
            m_takeover->showAlert(id, CriticalItem("alert", Utc(2024, 3, 5, 9, id)));
            QVERIFY(QTest::qWaitForWindowExposed(m_takeover->windows().front()));
            // Called directly and not through the button, so there is no need to wait until the
            // button takes input.
            m_takeover->acknowledge();
            QVERIFY(!m_takeover->isShown());
        }
        // Two takeovers, one line: the lack of a device is not reported again for the second.
        QCOMPARE(log.count("No audio device: the alarm is silent"), 1u);
        QTRY_COMPARE(log.count("acknowledged"), 2u);
    }

private:
    // The colours painted in an area: the most common one, and the one of highest contrast to it.
    struct Rendered {
        QColor background;
        QColor text;
    };
    static Rendered rendered(const QImage& image, const QRect& area) {
        std::map<QRgb, int> counts;
        // QRect's bottom() and right() are the last row and column inside it, hence <= in both
        // loops.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            // Sets the alpha to opaque, so that pixels of the same red, green and blue count as
            // one colour whatever their alpha.
            for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xFF000000u];
        }
        Rendered r;
        // An empty area gives two invalid colours, which equal no real one, so the caller's check
        // fails instead of passing on nothing.
        if (counts.empty()) return r;
        r.background =
            QColor::fromRgb(std::ranges::max_element(counts, {}, &std::pair<const QRgb, int>::second)->first);
        // A contrast ratio is at least 1, so the first colour is always taken. In an area of a
        // single colour the text comes out the same as the background, with a ratio of 1, and
        // fails the 4.5 asked for.
        double best = 0;
        for (const auto& [rgb, n] : counts) {
            const double ratio = test::ContrastRatio(QColor::fromRgb(rgb), r.background);
            if (ratio > best) {
                best = ratio;
                r.text = QColor::fromRgb(rgb);
            }
        }
        return r;
    }

    // The reference returned holds until the next start() or the end of the test, whichever comes
    // first. The long default interval matters only where regainFocus is set.
    CriticalTakeover& start(bool regainFocus = false, std::chrono::milliseconds regainInterval = 2s) {
        // A new record for each takeover, so that starts and stops of an earlier one are not
        // counted in.
        m_alarm = std::make_shared<test::AlarmRecord>();
        TakeoverSettings settings{kShortDelay};
        settings.regainFocus = regainFocus;
        settings.regainInterval = regainInterval;
        // The new takeover is built before the assignment destroys the old one, so for a moment
        // both exist.
        m_takeover = std::make_unique<CriticalTakeover>(std::make_unique<test::RecordingAlarm>(m_alarm), settings);
        return *m_takeover;
    }

    // Counts the takeover windows' maps (shows) from now on.
    struct MapCounter final : QObject {
        explicit MapCounter(CriticalTakeover& t) {
            // Watches the windows that exist now; those of a later takeover would need a counter
            // of their own.
            for (TakeoverWindow* w : t.windows()) w->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) ++count;
            // False passes the event on: the counter watches the windows without changing what
            // they do.
            return false;
        }
        int count = 0;
    };

    // Null while the focus is elsewhere or has not arrived yet, so tests that expect the focus to
    // come back poll this.
    static TakeoverWindow* activeTakeoverWindow(CriticalTakeover& t) {
        for (TakeoverWindow* w : t.windows()) {
            if (w->isActiveWindow()) return w;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the takeover goes before the zone here too, as in
    // cleanup().
    std::optional<test::ScopedTimeZone> m_zone;
    // Held here as well as handed to the alarm, which the takeover owns, so that a test can read
    // what the alarm was told to do.
    std::shared_ptr<test::AlarmRecord> m_alarm;
    std::unique_ptr<CriticalTakeover> m_takeover;
};

QTEST_MAIN(TakeoverTest)
#include "takeover_test.moc"
