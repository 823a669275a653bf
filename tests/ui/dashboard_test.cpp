/*
 * Drives a whole dashboard window in the test process and checks what a person would see or hear
 * from it: labels, list rows, painted pixels, focus order and accessible texts. Alerts go in
 * directly through appendAlert, or through AddAlert and DashboardAlertSink, whose effects are
 * awaited by running the event loop. The fixture owns one dashboard at a time in m_dashboard, and
 * a time zone fixed to UTC that outlives it. Tests that depend on the day also replace the
 * dashboard's clock before adding alerts, because the list shows only the current day's.
 */
#include <fstream>
#include <thread>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QtTest>

#include "alert_list.h"
#include "base/time_util.h"
#include "dashboard.h"
#include "palette.h"
#include "platform/autostart.h"
#include "sidebar_nav.h"
#include "test_support.h"
#include "theme.h"
#include "tray_icon.h"
#include "ui_test_support.h"
#include "widgets.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono;

namespace {

// Adds the time of day to midnight of the date, so values past their range carry over instead of
// failing. utc(2024, 3, 4, 23, 59, 59) is exactly one second before utc(2024, 3, 5, 0, 0, 0),
// which the day boundary test relies on.
SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return SysTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s};
}

// The braces fill AlertItem by position, so reordering its text fields would shift these values
// without a compiler error.
AlertItem item(const std::string& title, SysTime at, const std::string& severity = "CRITICAL",
               const std::string& site = "North Campus") {
    return AlertItem{title, "Evacuate now", site, "", severity, at};
}

// The texts a content view shows, top to bottom.
QStringList labelsOf(QWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->layout()->count(); ++i) {
        QWidget* w = list->layout()->itemAt(i)->widget();
        // Layout items such as spacers and nested layouts have no widget of their own and are
        // skipped.
        if (w == nullptr) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else {
            // For a container the labels come in the order of its object tree, not by their place
            // on the screen. Other widgets with text, such as the check box in the settings, do
            // not appear in the result.
            for (auto* label : w->findChildren<QLabel*>()) texts << label->text();
        }
    }
    return texts;
}

// Reads the model and not the view, so the order can be checked before the cards have been laid
// out or scrolled into sight.
QStringList cardTitles(Dashboard& d) {
    QStringList titles;
    auto* model = d.alertModel();
    for (int r = 0; r < model->rowCount(); ++r) titles << model->index(r).data(AlertListModel::TitleRole).toString();
    return titles;
}

// Counts widgets and leaves out spacers, so a view that was added without removing the one before
// shows up as 2.
int viewWidgets(Dashboard& d) {
    int n = 0;
    for (int i = 0; i < d.List()->layout()->count(); ++i)
        n += d.List()->layout()->itemAt(i)->widget() != nullptr ? 1 : 0;
    return n;
}

}  // namespace

// For each test or data row Qt Test runs init(), the test and cleanup(). A failed check returns
// from the test at once, so the teardown that must happen in any case sits in cleanup().
class DashboardTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::InstallPortalTheme(); }
    void init() { m_zone.emplace("UTC0"); }
    void cleanup() {
        // The dashboard goes first, so it does not outlive the time zone its times are shown in.
        m_dashboard.reset();
        m_zone.reset();
    }

    void alertBeforeAnyDashboardIsDropped() {
        QVERIFY(activeDashboard() == nullptr);
        AddAlert(item("early", utc(2024, 3, 5, 9, 0, 0)));
        // Gives a queued alert the chance to be delivered while there is no dashboard. The second
        // call, after start(), shows that it was not kept for the next one either.
        QCoreApplication::processEvents();
        start();
        QCoreApplication::processEvents();
        QVERIFY(activeDashboard()->Alerts().empty());
    }

    void startsOnAlertsWithThePlaceholder() {
        Dashboard& d = start();
        QVERIFY(d.Window()->isVisible());
        QCOMPARE(d.Window()->windowTitle(), QString("Orvane"));
        QCOMPARE(d.Window()->size(), QSize(1050, 700));
        // start() passes no user name, so the greeting falls back to "User";
        // sidebarSelectsAndShowsViews passes "Ann" instead.
        QCOMPARE(d.Window()->findChild<QLabel*>("greeting")->text(), QString("Hello, User"));
        QVERIFY(d.navItem("Alerts")->selected());
        QVERIFY(!d.navItem("Dashboard")->selected());
        QCOMPARE(labelsOf(d.List()), QStringList({"No recent alerts", "New notifications will appear here."}));
        QCOMPARE(d.Status()->text(), QString("Monitoring for new alerts..."));
        auto* split = d.Window()->findChild<QSplitter*>("split");
        // The splitter has no sizes until it is laid out; waiting for them also keeps the division
        // below from having a zero total.
        QTRY_VERIFY(split->sizes().at(0) > 0);
        const double share = double(split->sizes().at(0)) / (split->sizes().at(0) + split->sizes().at(1));
        // In a window of 1050 px the sidebar may take roughly 210 to 336 px, which leaves room for
        // differences in fonts and styles.
        QVERIFY2(share > 0.2 && share < 0.32, qPrintable(QString::number(share)));
    }

    void sidebarSelectsAndShowsViews() {
        m_dashboard = StartDashboard(qApp, "Ann", nullptr);
        Dashboard& d = *m_dashboard;
        QTest::mouseClick(d.navItem("Settings"), Qt::LeftButton);
        QVERIFY(d.navItem("Settings")->selected());
        QVERIFY(!d.navItem("Alerts")->selected());
        QCOMPARE(labelsOf(d.List()),
                 QStringList({"Settings", "Orvane settings",
                              "This desktop has no system tray. Closing the window minimizes Orvane, which keeps "
                              "running and watching for alerts; start Orvane again to bring it back.",
                              "Alert polling currently runs every 10 seconds."}));  // offscreen: no tray
        QTest::mouseClick(d.navItem("Dashboard"), Qt::LeftButton);
        QCOMPARE(labelsOf(d.List()), QStringList({"Welcome to Orvane", "You are signed in as Ann",
                                                  "The app is monitoring for new alerts."}));
        QTest::mouseClick(d.navItem("Dashboard"), Qt::LeftButton);  // again: the view once, not twice
        QCOMPARE(labelsOf(d.List()).size(), 3);
        int selected = 0;
        // Counts over all three entries, so a highlight left behind on an earlier entry fails the
        // test.
        for (const char* t : {"Dashboard", "Alerts", "Settings"}) selected += d.navItem(t)->selected() ? 1 : 0;
        QCOMPARE(selected, 1);
    }

    // Tab goes through the window in reading order, every stop visible; on the alert list the
    // arrows move from card to card and the page keys scroll.
    void keyboardReachesAndScrollsTheAlertList() {
        Dashboard& d = start();
        d.setClock([] { return utc(2024, 3, 5, 15, 0, 0); });
        // One alert a minute from 09:00 to 09:59, all on the clock's day. With the newest first,
        // "Alert 59" is in row 0, "Alert 58" in row 1 and "Alert 0" in row 59.
        for (int i = 0; i < 60; ++i) d.appendAlert(item("Alert " + std::to_string(i), utc(2024, 3, 5, 9, i, 0)));
        QTRY_VERIFY(d.Window()->findChild<AlertListView*>() != nullptr);
        auto* list = d.Window()->findChild<AlertListView*>();
        // A positive maximum means the cards are laid out and overflow the view; before that the
        // page keys would have nothing to scroll.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        d.Window()->activateWindow();
        // Without an active window focusWidget() gives null and the walk below cannot start.
        QVERIFY(QTest::qWaitForWindowActive(d.Window()));

        QStringList stops;
        QWidget* first = nullptr;
        d.navItem("Dashboard")->setFocus();
        // Follows Tab until it returns to the first stop. Six stops are expected; the limit of 12
        // ends the walk if focus never comes back, and still lets an unexpected extra stop show in
        // the comparison.
        for (int i = 0; i < 12; ++i) {
            QWidget* at = QApplication::focusWidget();
            QVERIFY(at != nullptr);
            if (at == first) break;
            if (first == nullptr) first = at;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(at);
            // Uses the name a screen reader would announce, so a control that loses its accessible
            // name fails here too.
            stops << (iface != nullptr ? iface->text(QAccessible::Name) : at->objectName());
            QTest::keyClick(at, Qt::Key_Tab);
        }
        QCOMPARE(stops,
                 QStringList({"Dashboard", "Alerts", "Settings", "Logout", "Activate Lockdown", "Recent Alerts"}));

        list->setFocus();
        QCOMPARE(list->currentIndex().row(), 0);  // the focus shows on the first card at once
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        // Row 1 is the second newest of the 60, which ties the key's movement to the sorted order
        // and not just to a row number.
        QCOMPARE(list->currentIndex().data(Qt::AccessibleTextRole).toString(), QString("CRITICAL: Alert 58"));
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentIndex().row(), 59);
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        // As in any list: the first page key moves to the card at the view's edge, the next scrolls.
        QTest::keyClick(list, Qt::Key_PageUp);
        QTest::keyClick(list, Qt::Key_PageUp);
        QVERIFY(list->verticalScrollBar()->value() < list->verticalScrollBar()->maximum());
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        QTest::keyClick(list, Qt::Key_PageDown);
        QVERIFY(list->verticalScrollBar()->value() > 0);
    }

    void alertViewShowsTodaysCardsNewestFirst() {
        Dashboard& d = start();
        d.setClock([] { return utc(2024, 3, 5, 15, 0, 0); });
        // One second before the clock's day begins, so it must be left out, while the alert at
        // midnight exactly belongs to the day.
        d.appendAlert(item("yesterday", utc(2024, 3, 4, 23, 59, 59)));
        d.appendAlert(item("midnight", utc(2024, 3, 5, 0, 0, 0), ""));
        d.appendAlert(item("tie-first", utc(2024, 3, 5, 14, 7, 9)));
        // Has the same time as the alert before it, so the two must stay in order of arrival. Its
        // empty site also tests the "Not provided" text.
        d.appendAlert(item("tie-second", utc(2024, 3, 5, 14, 7, 9), "Info", ""));
        d.appendAlert(item("latest", utc(2024, 3, 5, 14, 30, 0)));
        d.showAlerts();
        d.showAlerts();
        // showAlerts() was called twice in a row; the second call must replace the list view and
        // not add another.
        QCOMPARE(viewWidgets(d), 1);
        QCOMPARE(cardTitles(d), QStringList({"latest", "tie-first", "tie-second", "midnight"}));
        // The day filter acts on the view only: four cards are shown, but all five alerts stay in
        // the record.
        QCOMPARE(d.Alerts().size(), 5u);  // nothing dropped from the record
        auto* model = d.alertModel();
        QCOMPARE(model->index(1).data(AlertListModel::MetaRole).toString(),
                 QString::fromUtf8("CRITICAL  \u2022  05 Mar 2024 at 14:07"));
        // Row 3 is the midnight alert, whose empty severity is shown as "Alert".
        QCOMPARE(model->index(3).data(AlertListModel::MetaRole).toString(),
                 QString::fromUtf8("Alert  \u2022  05 Mar 2024 at 00:00"));
        QCOMPARE(model->index(2).data(AlertListModel::SiteRole).toString(), QString("Site: Not provided"));
        QCOMPARE(model->index(1).data(AlertListModel::SiteRole).toString(), QString("Site: North Campus"));
        QCOMPARE(model->index(1).data(AlertListModel::MessageRole).toString(), QString("Evacuate now"));
        QCOMPARE(d.Status()->text(), QString::fromUtf8("Connected \u2022 Monitoring for new alerts"));
        QTest::qWait(50);  // the list lays its cards out in batches
        test::SaveArtifact(d.Window(), "dashboard-alerts.png");
    }

    void cardsShowSeverityAtAGlance() {
        Dashboard& d = start();
        d.setClock([] { return utc(2024, 3, 5, 15, 0, 0); });
        d.appendAlert(item("Routine drill", utc(2024, 3, 5, 10, 0, 0), "Info"));
        d.appendAlert(item("No severity", utc(2024, 3, 5, 11, 0, 0), ""));
        d.appendAlert(item("Gate left open", utc(2024, 3, 5, 12, 0, 0), "high"));
        // The spaces here and the lower case of "high" above check that the marker colour is
        // chosen without regard to either, while the displayed text keeps them.
        d.appendAlert(item("Intruder", utc(2024, 3, 5, 13, 0, 0), " CRITICAL "));
        d.showAlerts();
        auto* model = d.alertModel();
        QCOMPARE(cardTitles(d), QStringList({"Intruder", "Gate left open", "No severity", "Routine drill"}));
        // The texts stay as they are; the severity shows in colour and to assistive technology.
        QCOMPARE(model->index(1).data(AlertListModel::MetaRole).toString(),
                 QString::fromUtf8("high  \u2022  05 Mar 2024 at 12:00"));
        QCOMPARE(model->index(0).data(Qt::AccessibleTextRole).toString(), QString(" CRITICAL : Intruder"));
        QCOMPARE(model->index(2).data(Qt::AccessibleTextRole).toString(), QString("Alert: No severity"));
        QCOMPARE(model->index(3).data(Qt::AccessibleDescriptionRole).toString(),
                 QString::fromUtf8("Info  \u2022  05 Mar 2024 at 10:00\nEvacuate now\nSite: North Campus"));

        const QColor card = ThemeColor("overlayBackground");
        constexpr int kMarkerWidth = 6;
        // Expected bar colours by row, newest first. The card's own colour stands for "no marker",
        // which the rows for no severity and Info must show.
        const std::vector<QColor> markers{criticalColor, highColor, card, card};
        auto* view = d.List()->findChild<QListView*>("alertList");
        QTest::qWait(50);  // the list lays its cards out in batches
        for (int row = 0; row < 4; ++row) {
            const QModelIndex index = model->index(row);
            const QColor expected = markers[static_cast<std::size_t>(row)];
            // For a row without a marker the model gives an invalid colour, not the card's colour,
            // so validity must agree with the table.
            QCOMPARE(index.data(AlertListModel::SeverityColorRole).value<QColor>().isValid(), expected != card);
            // Each card is scrolled into view before the picture is taken, because visualRect() is
            // relative to the viewport and follows the scroll position.
            view->scrollTo(index, QAbstractItemView::PositionAtTop);
            const QImage shot = view->viewport()->grab().toImage();
            const QRect rect = view->visualRect(index);
            // A point outside the picture would yield an invalid colour, so the card's lower edge
            // must be inside it before pixels are read.
            QVERIFY(shot.rect().contains(rect.bottomLeft()));
            // The bar on the left edge, halfway down the card.
            QCOMPARE(shot.pixelColor(rect.left() + 2, rect.top() + rect.height() / 2), expected);
            // The badge under the severity word, across the start of the meta line.
            const int metaY = rect.top() + 2 * ThemePadding() + QFontMetrics(view->font()).height() + ThemePadding() +
                              QFontMetrics(view->font()).height() / 2;
            // Only one of the two counts is used per row. "badge" would also count plain card
            // pixels where the expected colour is the card's, so rows without a marker are judged
            // by "anyMarker".
            int badge = 0;
            int anyMarker = 0;
            // Starts just right of the 6 px bar so that the bar is not taken for a badge; this
            // scans the 113 pixels from left + 7 to left + 119.
            for (int x = rect.left() + kMarkerWidth + 1; x < rect.left() + 120; ++x) {
                const QColor pixel = shot.pixelColor(x, metaY);
                badge += pixel == expected ? 1 : 0;
                anyMarker += pixel == criticalColor || pixel == highColor ? 1 : 0;
            }
            if (expected == card) {
                QCOMPARE(anyMarker, 0);
            } else {
                // The severity word is drawn over the badge and hides part of it, so a modest
                // number of matching pixels is enough.
                QVERIFY2(badge > 10, qPrintable(QString::number(badge)));
            }
        }
        view->scrollToTop();
        test::SaveArtifact(d.Window(), "dashboard-severity-cards.png");
    }

    void onlyEarlierDaysGivesAnEmptyListWithoutPlaceholder() {
        Dashboard& d = start();
        d.setClock([] { return utc(2024, 3, 5, 15, 0, 0); });
        d.appendAlert(item("old", utc(2024, 3, 4, 10, 0, 0)));
        d.showAlerts();
        QCOMPARE(cardTitles(d), QStringList());
        // The placeholder is for a dashboard that has received no alert; here one exists, though
        // the day filter hides it.
        QVERIFY(d.List()->findChild<QWidget*>("alertPlaceholder") == nullptr);
    }

    void alertReplacesAnotherViewButKeepsTheHighlight() {
        Dashboard& d = start();
        QTest::mouseClick(d.navItem("Settings"), Qt::LeftButton);
        // No clock is set in this test, so the alert must carry the real time to count as today's.
        AddAlert(item("new", SysTime(system_clock::now())));
        QTRY_COMPARE(cardTitles(d), QStringList({"new"}));
        QVERIFY(d.List()->findChild<QWidget*>("alertList") != nullptr);
        QVERIFY(d.navItem("Settings")->selected());
    }

    void addAlertFromAnotherThreadArrivesInOrder() {
        Dashboard& d = start();
        std::thread poller([] {
            for (int i = 0; i < 50; ++i) AddAlert(item(std::to_string(i), SysTime(system_clock::now())));
        });
        // This blocks the GUI thread until the poller is done, so AddAlert must hand its alert
        // over without waiting for that thread, or both would hang. The alerts arrive only when
        // the next line runs the event loop.
        poller.join();
        QTRY_COMPARE(d.Alerts().size(), 50u);
        for (int i = 0; i < 50; ++i) QCOMPARE(d.Alerts()[i].Title, std::to_string(i));
        // The record and the list are awaited separately, since the cards may follow after the
        // alerts are stored.
        QTRY_COMPARE(d.alertModel()->rowCount(), 50);
    }

    void staleHandOversOfAClosedDashboardAreDropped() {
        // The sink is bound to the first dashboard. That one is destroyed before the event loop
        // runs, so the hand-over is still pending when its successor starts; processing events
        // between these steps would deliver it and defeat the test.
        DashboardAlertSink oldSink(start());
        oldSink.AddAlert(item("from the old session", SysTime(system_clock::now())));
        m_dashboard.reset();
        start();
        QCoreApplication::processEvents();
        QVERIFY(activeDashboard()->Alerts().empty());
    }

    // The status card never reports success while failing: both its lines and the sidebar's say
    // the state in plain words, the transport's own text only in the details; a window 700 px
    // wide holds every state.
    void portalStatusShowsAndRecovers_data() {
        // "state" is the text of the card's first line; "line" is the status text, which the
        // sidebar repeats after a bullet.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("line");
        const QString offline = "Cannot reach Pellicor - retrying every 10 seconds";
        QTest::newRow("unreachable") << int(ErrorKind::Unreachable) << "Not connected to Pellicor" << offline;
        QTest::newRow("timeout") << int(ErrorKind::Timeout) << "Not connected to Pellicor" << offline;
        QTest::newRow("refused") << int(ErrorKind::Refused) << "Pellicor refused the session"
                                 << "Pellicor refused the session - sign in again";
        QTest::newRow("status") << int(ErrorKind::HttpStatus) << "Pellicor is having problems"
                                << "Pellicor is having problems - retrying";
        QTest::newRow("badReply") << int(ErrorKind::BadReply) << "Pellicor is having problems"
                                  << "Pellicor is having problems - retrying";
    }
    void portalStatusShowsAndRecovers() {
        QFETCH(int, kind);
        QFETCH(QString, state);
        QFETCH(QString, line);
        Dashboard& d = start();
        auto* stateLine = d.Window()->findChild<QLabel*>("stateLine");
        auto* sidebarLine = d.Window()->findChild<QLabel*>("monitoringLine");
        QCOMPARE(stateLine->text(), QString("Connected to Pellicor"));
        DashboardAlertSink sink(d);
        const QString transport = "Failed to connect to 127.0.0.1 port 36975 after 0 ms: Couldn't connect to server";
        // The transport's message goes in here, and the checks below expect it in the description
        // and tooltip only, with fixed wording in the visible lines.
        sink.ReportStatus(Error{transport.toStdString(), static_cast<ErrorKind>(kind)});
        QTRY_COMPARE(d.Status()->text(), line);
        // Compared without waiting: once the status text has changed, the other lines must already
        // agree with it.
        QCOMPARE(stateLine->text(), state);
        QCOMPARE(sidebarLine->text(), QString::fromUtf8("\u25CF ") + line);
        QCOMPARE(d.Status()->accessibleDescription(), "Details: " + transport);
        QVERIFY(d.Status()->toolTip().contains("36975"));
        d.Window()->resize(700, 700);
        QApplication::processEvents();
        // Qt does not let a laid out window shrink below its minimum, so a long status text that
        // cannot wrap would show up here and in the width below.
        QVERIFY2(d.Window()->minimumSizeHint().width() <= 700,
                 qPrintable(QString::number(d.Window()->minimumSizeHint().width())));
        QCOMPARE(d.Window()->width(), 700);
        if (QTest::currentDataTag() == QByteArray("unreachable")) {
            QApplication::processEvents();
            test::SaveArtifact(d.Window(), "dashboard-offline-700px.png");
        }
        // An empty status reports a successful contact, which must clear the error text, the state
        // line and the tooltip together.
        sink.ReportStatus(std::nullopt);
        QTRY_COMPARE(d.Status()->text(), QString::fromUtf8("Connected \u2022 Monitoring for new alerts"));
        QCOMPARE(stateLine->text(), QString("Connected to Pellicor"));
        QCOMPARE(sidebarLine->text(), QString::fromUtf8("\u25CF Monitoring for alerts"));
        QVERIFY(d.Status()->toolTip().isEmpty());
        // Reached once: the next failure says when.
        sink.ReportStatus(Error{transport.toStdString(), ErrorKind::Unreachable});
        // Only the start is compared, because the time of the last contact follows it.
        QTRY_VERIFY(d.Status()->text().startsWith("Cannot reach Pellicor - retrying every 10 seconds (last contact "));
    }

    // Text from the portal shows as written, never as markup (a tooltip would load an image), in
    // every label's tooltip on every platform; only the tray icon takes plain text as it is where
    // the desktop shows its tooltip as plain text (Windows).
    void portalTextsShowAsPlainText() {
        // Holds an image, a link and a bare ampersand, so incomplete escaping shows: an unescaped
        // image tag would vanish from the text, and an escape applied twice would appear as extra
        // characters.
        const QString hostile = R"(<img src="file:///tmp/x.png"> <a href="https://x.example">click</a> & more)";
        QCOMPARE(shownAsToolTip(PlainToolTip(hostile)), hostile);
        QCOMPARE(shownAsToolTip(TrayToolTip(hostile, TrayToolTipForm::Markup)), hostile);
        // Compared directly, since this form is not read as markup and escaping it would make the
        // escapes visible.
        QCOMPARE(TrayToolTip(hostile, TrayToolTipForm::PlainText), hostile);
        Dashboard& d = start();
        DashboardAlertSink sink(d);
        sink.ReportStatus(Error{hostile.toStdString(), ErrorKind::HttpStatus});
        QTRY_COMPARE(d.Status()->accessibleDescription(), "Details: " + hostile);
        QCOMPARE(d.Status()->textFormat(), Qt::PlainText);
        for (const char* name : {"statusLabel", "stateLine", "monitoringLine"}) {
            auto* label = d.Window()->findChild<QLabel*>(name);
            QVERIFY2(label != nullptr, name);
            // Checks the raw tooltip for the tag itself; the next line then checks that the
            // escaped form still reads as the original text.
            QVERIFY2(!label->toolTip().contains("<img"), qPrintable(label->toolTip()));
            QCOMPARE(shownAsToolTip(label->toolTip()), "Details: " + hostile);
        }
    }

    void logoutWithoutRoutineSaysSo_withRoutineCallsIt() {
        Dashboard& d = start();
        QTest::mouseClick(d.Window()->findChild<QPushButton*>("logoutButton"), Qt::LeftButton);
        // Nothing is connected to logoutRequested at the first click, so the dashboard must say so
        // itself. The second click comes after the connection and must reach it exactly once.
        QCOMPARE(d.Status()->text(), QString("Logout is not connected yet."));
        int calls = 0;
        connect(&d, &Dashboard::logoutRequested, this, [&] { ++calls; });
        QTest::mouseClick(d.Window()->findChild<QPushButton*>("logoutButton"), Qt::LeftButton);
        QCOMPARE(calls, 1);
    }

    void closeWithoutTrayMinimisesInsteadOfHiding() {
        // With a tray present, closing hides the window, so the checks below would not apply.
        if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("a system tray is present");
        Dashboard& d = start();
        QVERIFY(d.tray() == nullptr);
        d.Window()->close();
        QVERIFY(d.Window()->isVisible());
        QVERIFY(d.Window()->isMinimized());
        d.showWindow();
        QVERIFY(!d.Window()->isMinimized());
    }

    // The one real control of the settings view, used by keys alone: the start at sign-in.
    void settingsCheckBoxTurnsTheStartAtSignInOffAndOn() {
        // Stands in for both the user's and the system's configuration folder, so the test neither
        // reads nor changes the real sign-in entries.
        test::TempDir home;
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
        // The package's entry, in a system folder of the test's own.
        const auto system = home.path() / "system";
        std::filesystem::create_directories(system / "autostart");
        // The stream is a temporary that closes at the end of this statement, so the entry is
        // completely written before anything looks for it.
        std::ofstream(system / "autostart" / "example.pellicor.Orvane.desktop")
            << "[Desktop Entry]\nType=Application\nName=Orvane\nExec=orvane --background\n";
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString(system.string()));
        auto autostart = MakePlatformAutostart("orvane");
        Dashboard& d = start();
        // Set before the settings view is opened, because the check box is looked up in the view
        // that the click builds.
        d.setAutostart(autostart.get());
        QTest::mouseClick(d.navItem("Settings"), Qt::LeftButton);
        auto* box = d.List()->findChild<QCheckBox*>("autostartCheck");
        QVERIFY(box != nullptr);
        QCOMPARE(box->text(), QString("Start Orvane when I sign in to this computer"));
        // On from the start, though the user's folder holds no entry: the package's one in the
        // system folder counts.
        QVERIFY(box->isChecked());
        const auto entry = home.path() / "autostart" / "example.pellicor.Orvane.desktop";
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        // Turning the start off writes an entry of the same name to the user's folder, which takes
        // precedence over the system's under the XDG autostart rules. Turning it on again removes
        // that file, so the package's entry applies once more.
        QVERIFY(std::filesystem::exists(entry));
        QVERIFY(!autostart->enabled());
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(box->isChecked());
        QVERIFY(!std::filesystem::exists(entry));

        // Kept on by the administrator: shown on, and cannot be turned off.
        PolicyAutostart kept(MakePlatformAutostart("orvane"));
        d.setAutostart(&kept);
        // Leaving the settings and coming back rebuilds the view with the new autostart object.
        // The box must then be looked up again, as the old pointer belongs to the replaced view.
        QTest::mouseClick(d.navItem("Dashboard"), Qt::LeftButton);
        QTest::mouseClick(d.navItem("Settings"), Qt::LeftButton);
        box = d.List()->findChild<QCheckBox*>("autostartCheck");
        QVERIFY(box != nullptr);
        QVERIFY(box->isChecked());
        QVERIFY(!box->isEnabled());
        QVERIFY(box->text().contains("set by your administrator"));
        // Both autostart objects are locals of this test, while the dashboard lives until
        // cleanup(), so it must let go of the pointer before they are destroyed.
        d.setAutostart(nullptr);
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_CONFIG_DIRS");
    }

    void closeDashboardForGood() {
        // A QPointer turns null when its widget is destroyed, so the last check proves that the
        // window is deleted with the dashboard and not merely hidden.
        QPointer<QWidget> window = start().Window();
        m_dashboard.reset();
        QVERIFY(activeDashboard() == nullptr);
        QVERIFY(window.isNull());
    }

private:
    // What a tooltip shows of `tip`: Qt's tooltip reads a text that looks like markup as rich text
    // (an image in it would be loaded) and shows any other text as it is. An image or other
    // object in the rich text shows as U+FFFC.
    static QString shownAsToolTip(const QString& tip) {
        if (!Qt::mightBeRichText(tip)) return tip;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText();
    }

    // The reference is valid until the next start() or reset of m_dashboard. On a second call the
    // new dashboard is built before the assignment destroys the old one, so a test that needs the
    // old one gone first must reset it itself.
    Dashboard& start() {
        m_dashboard = Start(qApp, nullptr);
        return *m_dashboard;
    }

    // Declared before the dashboard so that it is destroyed after it, the same order cleanup()
    // keeps.
    std::optional<test::ScopedTimeZone> m_zone;
    std::unique_ptr<Dashboard> m_dashboard;
};

QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
