/*
 * Drives the dashboard's lockdown flow through its real dialogs: pick a reason, confirm the
 * critical alert, read the outcome. A test starts a Dashboard with a handler of its own, or with
 * none, then clicks buttons found by object name and looks for the box that follows. Handlers that
 * note what they were sent do so in m_sent under m_mutex, because a request runs apart from the
 * test's thread. Dialogs come and go through the event loop, so steps that depend on it poll with
 * the QTRY macros.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "dashboard.h"
#include "loopback_server.h"
#include "portal/create_alert.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;

namespace {

QString messageText(QMessageBox* box) {
    return box == nullptr ? QString("<none>") : box->text();
}

}  // namespace

class LockdownDialogTest : public QObject {
    Q_OBJECT

    struct Sent {
        std::string reason;
        std::int64_t group;
    };

private slots:
    void initTestCase() { test::InstallPortalTheme(); }
    void init() {
        std::scoped_lock lock(m_mutex);
        m_sent.clear();
    }
    // Destroying the dashboard ends its request before the next init() clears m_sent, so a late
    // one cannot add to the following test's count.
    void cleanup() { m_dashboard.reset(); }

    void withoutRoutineOnlyTheErrorShows() {
        m_dashboard = Start(qApp, nullptr);
        m_dashboard->showLockdownDialog();
        QTRY_VERIFY(messageBox("errorDialog") != nullptr);
        QCOMPARE(messageBox("errorDialog")->windowTitle(), QString("Error"));
        QCOMPARE(messageText(messageBox("errorDialog")), QString("Lockdown activation is not configured"));
        QVERIFY(reasonDialog() == nullptr);
    }

    void cancelAndContinueWithoutReasonSendNothing() {
        startWith([](const std::string&, std::int64_t, std::stop_token) -> Result<void> { return {}; });
        m_dashboard->showLockdownDialog();
        // Checked without polling: showLockdownDialog() has the dialog among the window's children
        // when it returns, and it does not wait for an answer, or the clicks below would never
        // run.
        QVERIFY(reasonDialog() != nullptr);
        QCOMPARE(reasonDialog()->windowTitle(), QString("Activate Lockdown"));
        QVERIFY(!reasonDialog()->findChild<QRadioButton*>("reason-Intruder")->isChecked());
        QVERIFY(!reasonDialog()->findChild<QRadioButton*>("reason-Student")->isChecked());
        QTest::mouseClick(reasonDialog()->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        // findChild() finds hidden widgets too, so null means the dialog has left the window's
        // children, not just closed. Without this wait the next lookup could return the old
        // dialog.
        QTRY_VERIFY(reasonDialog() == nullptr);

        m_dashboard->showLockdownDialog();
        QTest::mouseClick(reasonDialog()->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        QTRY_VERIFY(messageBox("reasonRequiredDialog") != nullptr);
        QCOMPARE(messageBox("reasonRequiredDialog")->windowTitle(), QString("Reason Required"));
        QCOMPARE(messageText(messageBox("reasonRequiredDialog")), QString("Please select Intruder or Student."));
        QVERIFY(messageBox("confirmCriticalDialog") == nullptr);
        QTest::qWait(50);
        QCOMPARE(sentCount(), 0u);
    }

    void noEndsTheChain() {
        startWith([](const std::string&, std::int64_t, std::stop_token) -> Result<void> { return {}; });
        chooseAndContinue("Intruder");
        QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
        QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::No), Qt::LeftButton);
        // The handler would succeed, so a request let through by No would bring up
        // alertCreatedDialog. The wait runs the event loop to give that box time to appear before
        // its absence is checked.
        QTest::qWait(50);
        QCOMPARE(sentCount(), 0u);
        QVERIFY(messageBox("alertCreatedDialog") == nullptr);
    }

    void outcome_data() {
        QTest::addColumn<QString>("error");  // empty: success
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("success") << ""
                                 << "alertCreatedDialog"
                                 << "Alert Created"
                                 << "The critical lockdown alert was created successfully.";
        // The first letter is raised for display, so "site is closed" from the handler reads "Site
        // is closed". The next row starts with a capital already and comes through unchanged.
        QTest::newRow("portal message") << "site is closed"
                                        << "errorDialog"
                                        << "Error"
                                        << "Site is closed";
        QTest::newRow("fixed text") << "Unable to create lockdown alert"
                                    << "errorDialog"
                                    << "Error"
                                    << "Unable to create lockdown alert";
    }
    void outcome() {
        QFETCH(QString, error);
        QFETCH(QString, dialog);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // error is captured by copy: the dashboard keeps the handler until cleanup(), after this
        // function's locals are gone.
        startWith([this, error](const std::string& reason, std::int64_t group, std::stop_token) -> Result<void> {
            record(reason, group);
            if (error.isEmpty()) return {};
            return Fail(ErrorKind::Refused, error.toStdString());
        });
        chooseAndContinue("Student");
        QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
        QCOMPARE(messageBox("confirmCriticalDialog")->windowTitle(), QString("Confirm Critical Alert"));
        QCOMPARE(
            messageText(messageBox("confirmCriticalDialog")),
            QString(
                "Create a CRITICAL lockdown alert for: Student?\n\nThis may trigger your site's lockdown process."));
        QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::Yes), Qt::LeftButton);
        QTRY_VERIFY(messageBox(qPrintable(dialog)) != nullptr);
        QCOMPARE(messageBox(qPrintable(dialog))->windowTitle(), title);
        QCOMPARE(messageText(messageBox(qPrintable(dialog))), text);
        // The outcome dialog needs the handler's result, so by now the handler has returned: the
        // count is settled and m_sent can be read without the lock.
        QCOMPARE(sentCount(), 1u);
        QCOMPARE(m_sent[0].reason, std::string("Student"));
        QCOMPARE(m_sent[0].group, std::int64_t{0});
    }

    // Some desktops put accelerator ampersands into button texts ("&Intruder"): what is sent is
    // the option's own value, never its label.
    void theReasonSentIsTheOptionsValueNotItsLabel() {
        startWith([this](const std::string& reason, std::int64_t group, std::stop_token) -> Result<void> {
            record(reason, group);
            return {};
        });
        m_dashboard->showLockdownDialog();
        auto* option = reasonDialog()->findChild<QRadioButton*>("reason-Intruder");
        // Changed after the dialog was built, so a chain that read the label back would confirm
        // and send "&Intruder".
        option->setText("&Intruder");
        option->click();
        QTest::mouseClick(reasonDialog()->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
        QVERIFY(messageText(messageBox("confirmCriticalDialog")).contains("for: Intruder?"));
        QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::Yes), Qt::LeftButton);
        // No outcome dialog is awaited here, so the count itself is polled. Once it reads 1 under
        // the lock, the entry is stored and can be read.
        QTRY_COMPARE(sentCount(), 1u);
        QCOMPARE(m_sent[0].reason, std::string("Intruder"));
    }

    void twoChainsSendTwoRequestsEachWithItsOutcome() {
        startWith([this](const std::string& reason, std::int64_t group, std::stop_token) -> Result<void> {
            record(reason, group);
            return {};
        });
        for (const char* reason : {"Intruder", "Student"}) {
            chooseAndContinue(reason);
            QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
            QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::Yes), Qt::LeftButton);
            QTRY_VERIFY(messageBox("alertCreatedDialog") != nullptr);
            messageBox("alertCreatedDialog")->button(QMessageBox::Ok)->click();
            // The box must be gone before the next round, whose wait for alertCreatedDialog would
            // otherwise be met by this one and say nothing about the second request.
            QTRY_VERIFY(messageBox("alertCreatedDialog") == nullptr);
        }
        QCOMPARE(sentCount(), 2u);
        QCOMPARE(m_sent[1].reason, std::string("Student"));
    }

    void closingTheDashboardStopsARequestInFlight() {
        std::atomic<bool> stopped = false;
        startWith([&stopped](const std::string&, std::int64_t, std::stop_token stop) -> Result<void> {
            for (int i = 0; i < 1000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(10ms);  // bounded
            // The loop lasts at most 1000 naps of 10 ms, about 10 seconds. This value tells its
            // two endings apart: true after a stop, false when the time ran out.
            stopped = stop.stop_requested();
            return Fail(ErrorKind::Cancelled, "request cancelled");
        });
        chooseAndContinue("Intruder");
        QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
        QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::Yes), Qt::LeftButton);
        QTest::qWait(50);
        m_dashboard.reset();  // joins the request, which saw the stop instead of running out its time
        QVERIFY(stopped);
        QCoreApplication::processEvents();  // its outcome went with the dashboard
    }

    // Goes through CreateLockdownAlert() and an HTTP exchange with a local server, where the other
    // handlers answer directly. The portal refuses with an empty message, and the user must still
    // get a sentence, not a blank box.
    void emptyPortalMessageReadsUnableToCreate() {
        test::LoopbackServer portal;
        portal.server().Post("/portal/api/create_alert.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"success":false,"message":""})", "application/json");
        });
        portal.start();
        Config config = NewConfig(portal.url());
        config.Token = "t";
        // config is copied because the handler outlives this function, staying with the dashboard
        // until cleanup().
        startWith([config](const std::string& reason, std::int64_t group, std::stop_token) {
            return CreateLockdownAlert(config, reason, group);
        });
        chooseAndContinue("Intruder");
        QTRY_VERIFY(messageBox("confirmCriticalDialog") != nullptr);
        QTest::mouseClick(messageBox("confirmCriticalDialog")->button(QMessageBox::Yes), Qt::LeftButton);
        QTRY_VERIFY(messageBox("errorDialog") != nullptr);
        QCOMPARE(messageText(messageBox("errorDialog")), QString("Unable to create lockdown alert"));
        QCOMPARE(portal.requests().size(), 1u);
        // The body holds the reason alone: group 0 adds no field.
        QCOMPARE(QString::fromStdString(portal.requests()[0].body), QString(R"({"reason":"Intruder"})"));
    }

private:
    void startWith(LockdownHandler handler) { m_dashboard = Start(qApp, std::move(handler)); }
    // Searches all descendants of the dashboard's window and gives null when none has the name, so
    // tests can both wait for a box and check its absence.
    QMessageBox* messageBox(const char* name) { return m_dashboard->Window()->findChild<QMessageBox*>(name); }
    QDialog* reasonDialog() { return m_dashboard->Window()->findChild<QDialog*>("lockdownReasonDialog"); }
    // Runs the chain up to the click on Continue; the caller then waits for confirmCriticalDialog.
    // reason completes the option's object name, so "Student" clicks "reason-Student".
    void chooseAndContinue(const char* reason) {
        m_dashboard->showLockdownDialog();
        QVERIFY(reasonDialog() != nullptr);
        reasonDialog()->findChild<QRadioButton*>(QString("reason-") + reason)->click();
        QTest::mouseClick(reasonDialog()->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
    }
    void record(const std::string& reason, std::int64_t group) {
        std::scoped_lock lock(m_mutex);
        m_sent.push_back({reason, group});
    }
    std::size_t sentCount() {
        std::scoped_lock lock(m_mutex);
        return m_sent.size();
    }

    std::mutex m_mutex;
    std::vector<Sent> m_sent;
    // Declared last so that it is destroyed first: handlers held by the dashboard reach m_mutex
    // and m_sent through this.
    std::unique_ptr<Dashboard> m_dashboard;
};

QTEST_MAIN(LockdownDialogTest)
#include "lockdown_test.moc"
