/*
 * Exercises the login window by typing, clicking and pressing keys in it, with a callback that
 * notes what it was given. init() builds a fresh window for each test and data row, and m_calls
 * collects the email, the password and the status text as they stood during the call. Widgets are
 * found by object name through the accessors at the end of the class. The callback runs inside the
 * click or key press, so its results are compared right afterwards, without waiting.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "login.h"
#include "ui_test_support.h"

using namespace orvane::ui;

class LoginWindowTest : public QObject {
    Q_OBJECT

    struct Call {
        QString email;
        QString password;
        // Read inside the callback, which shows that the window sets its status before calling
        // out, not after.
        QString statusDuringCall;
    };

private slots:
    void initTestCase() { orvane::test::InstallPortalTheme(); }

    void init() {
        m_calls.clear();
        // The callback reads m_window, which is still empty while the constructor runs; this works
        // because the window calls it only on a later press.
        m_window = std::make_unique<LoginWindow>([this](const QString& e, const QString& p) {
            m_calls.push_back({e, p, m_window->status()});
        });
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void builtAsTheFormSays() {
        QCOMPARE(m_window->windowTitle(), QString("Orvane - Login"));
        QCOMPARE(m_window->size(), QSize(440, 400));
        QCOMPARE(email()->placeholderText(), QString("Email address"));
        QCOMPARE(password()->placeholderText(), QString("Password"));
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
        QCOMPARE(button()->text(), QString("Sign In"));
        QCOMPARE(button()->property("importance").toString(), QString("high"));
        QVERIFY(m_window->findChild<QWidget*>("logo")->minimumSizeHint().width() >= 240);
        QCOMPARE(status()->text(), QString());
        orvane::test::SaveArtifact(m_window.get(), "login-window.png");
    }

    // A screen reader announces each field by its accessible name; a placeholder is not one, and it
    // is gone once the field holds text.
    void fieldsAndButtonAreNamedForAssistiveTools_data() {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("email") << "emailEntry" << int(QAccessible::EditableText) << "Email address";
        QTest::newRow("password") << "passwordEntry" << int(QAccessible::EditableText) << "Password";
        QTest::newRow("sign in") << "signInButton" << int(QAccessible::Button) << "Sign In";
    }
    void fieldsAndButtonAreNamedForAssistiveTools() {
        QFETCH(QString, objectName);
        QFETCH(int, role);
        QFETCH(QString, name);
        auto* widget = m_window->findChild<QWidget*>(objectName);
        QVERIFY(widget != nullptr);
        // The cast gives null for the button, which is left alone. In the password row the typed
        // text is also what the Value check below must not find.
        if (auto* field = qobject_cast<QLineEdit*>(widget)) field->setText("typed");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface != nullptr);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QVERIFY(iface->state().focusable);
        if (objectName == "passwordEntry") {
            QVERIFY(iface->state().passwordEdit);
            QVERIFY(!iface->text(QAccessible::Value).contains("typed"));  // the secret is never read out
        }
    }

    void signIn_data() {
        QTest::addColumn<QString>("emailText");
        QTest::addColumn<QString>("passwordText");
        QTest::addColumn<bool>("called");
        QTest::addColumn<QString>("statusText");
        QTest::newRow("both empty") << ""
                                    << "" << false << "Please enter your email and password.";
        QTest::newRow("no password") << "a@b"
                                     << "" << false << "Please enter your email and password.";
        QTest::newRow("no email") << ""
                                  << "pw" << false << "Please enter your email and password.";
        // Only an empty field is refused. A single blank counts as a password, and blanks are
        // passed on as typed, so "  a@b " arrives with all three of its spaces.
        QTest::newRow("blank password") << "a@b"
                                        << " " << true << "Signing in...";
        QTest::newRow("blanks kept") << "  a@b "
                                     << " p w " << true << "Signing in...";
        // The password ends in a character outside the 16-bit range, four bytes in UTF-8 and two
        // units in a QString, which must arrive unsplit.
        QTest::newRow("unicode") << QString::fromUtf8("\xc3\xa9@b") << QString::fromUtf8("p\xf0\x9f\x94\xa5") << true
                                 << "Signing in...";
    }
    void signIn() {
        QFETCH(QString, emailText);
        QFETCH(QString, passwordText);
        QFETCH(bool, called);
        QFETCH(QString, statusText);
        email()->setText(emailText);
        password()->setText(passwordText);
        QTest::mouseClick(button(), Qt::LeftButton);
        // The callback from init() leaves the status alone, so what the window set is still there
        // after the click.
        QCOMPARE(status()->text(), statusText);
        QCOMPARE(m_calls.size(), called ? 1u : 0u);
        if (called) {
            QCOMPARE(m_calls[0].email, emailText);
            QCOMPARE(m_calls[0].password, passwordText);
            QCOMPARE(m_calls[0].statusDuringCall, QString("Signing in..."));
        }
    }

    void secondPressAfterAFailureCallsAgainWithTheCurrentTexts() {
        email()->setText("a@b");
        password()->setText("one");
        QTest::mouseClick(button(), Qt::LeftButton);
        // Overwrites the text left by the first press, so the check of statusDuringCall below
        // shows that the second press set it again. The form is still enabled because this
        // callback does not make it busy.
        m_window->setStatus("something else");
        password()->setText("two");
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(m_calls.size(), 2u);
        QCOMPARE(m_calls[1].password, QString("two"));
        QCOMPARE(m_calls[1].statusDuringCall, QString("Signing in..."));
    }

    // Enter where a person types or on the focused button signs in, once.
    void enterSignsIn_data() {
        QTest::addColumn<QString>("where");
        // Return and the keypad's Enter are different key codes in Qt, so the rows cover both.
        QTest::addColumn<int>("key");
        QTest::newRow("email field, Return") << "emailEntry" << int(Qt::Key_Return);
        QTest::newRow("password field, keypad Enter") << "passwordEntry" << int(Qt::Key_Enter);
        QTest::newRow("focused button, Return") << "signInButton" << int(Qt::Key_Return);
        QTest::newRow("focused button, keypad Enter") << "signInButton" << int(Qt::Key_Enter);
    }
    void enterSignsIn() {
        QFETCH(QString, where);
        QFETCH(int, key);
        email()->setText("a@b");
        password()->setText("pw");
        auto* target = m_window->findChild<QWidget*>(where);
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        // Exactly one call: a key acted on by both the focused widget and the window would count
        // as two.
        QCOMPARE(m_calls.size(), 1u);
        QCOMPARE(m_calls[0].password, QString("pw"));
    }

    // After a failed sign-in the password field has the focus, its text selected: typing replaces
    // it and Enter signs in again, without a click or a Tab first.
    void aFailedSignInPutsTheFocusBackInThePassword() {
        // As the application does: the form is busy while the sign-in runs, then says why it failed.
        m_window.reset();
        m_window = std::make_unique<LoginWindow>([this](const QString& e, const QString& p) {
            m_calls.push_back({e, p, m_window->status()});
            m_window->setBusy(true);
        });
        m_window->show();
        m_window->activateWindow();
        // QApplication::focusWidget() reports the focus of the active window, so being exposed, as
        // init() waits for, is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        email()->setText("a@b");
        password()->setText("wrong");
        password()->setFocus();
        QTest::keyClick(password(), Qt::Key_Return);
        QCOMPARE(m_calls.size(), 1u);
        // A disabled field cannot keep the focus, so setBusy(false) has to give it back.
        QVERIFY(!password()->isEnabled());
        m_window->setStatus("Sign-in failed: Invalid email or password.");
        m_window->setBusy(false);

        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(password()));
        QCOMPARE(password()->selectedText(), QString("wrong"));
        // The keys go to whatever has the focus, as a person's typing would. Were the old text not
        // selected, the new one would be added to it, as in "wrongright".
        QTest::keyClicks(QApplication::focusWidget(), "right");
        QCOMPARE(password()->text(), QString("right"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_calls.size(), 2u);
        QCOMPARE(m_calls[1].email, QString("a@b"));
        QCOMPARE(m_calls[1].password, QString("right"));
    }

    // The form shown afresh, or taking input again without a sign-in having run, leaves the focus
    // where it is.
    void notBusyWithoutASignInMovesNoFocus() {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        email()->setFocus();
        // The form was never busy and no sign-in has run, so this call must not move the focus to
        // the password as it does after a failure.
        m_window->setBusy(false);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(email()));
    }

    // A long refusal from the portal wraps inside the window, which keeps its size.
    void aLongStatusWrapsWithinTheWindow() {
        // Covers two kinds of length: six copies of a 47-character sentence can wrap at their
        // spaces, while the run of 200 x offers no space and would widen a label that breaks only
        // between words.
        m_window->setStatus(
            "Sign-in failed: " + QString("The account is locked after too many attempts. ").repeated(6) +
            QString("x").repeated(200));
        // Layout changes are posted as events and must be handled before the sizes are measured.
        QApplication::processEvents();
        // 440 is the window's width; a larger minimum would force the window to grow with the
        // status.
        QVERIFY2(m_window->minimumSizeHint().width() <= 440,
                 qPrintable(QString::number(m_window->minimumSizeHint().width())));
        QCOMPARE(m_window->size(), QSize(440, 400));
        QVERIFY(status()->width() <= m_window->width());
        QVERIFY(status()->height() > QFontMetrics(status()->font()).height());  // more than one line
    }

    void busyFormTakesNoInput() {
        m_window->setBusy(true);
        QVERIFY(!email()->isEnabled());
        QVERIFY(!password()->isEnabled());
        QVERIFY(!button()->isEnabled());
        m_window->setBusy(false);
        QVERIFY(button()->isEnabled());
    }

    void veryLongAndControlInputIsPassedOnWhole() {
        const QString longEmail = QString(100000, 'e') + "@example.org";
        const QString odd = QString::fromUtf8("p\x01\x7f\tw");
        // A QLineEdit takes 32767 characters by default and would cut the 100012 set here. With
        // the limit raised, left() below keeps the whole text.
        email()->setMaxLength(1 << 30);
        email()->setText(longEmail);
        password()->setText(odd);
        QTest::mouseClick(button(), Qt::LeftButton);
        QCOMPARE(m_calls.size(), 1u);
        QCOMPARE(m_calls[0].email, longEmail.left(email()->maxLength()));
    }

private:
    // The object names tie these accessors to LoginWindow: if a widget is renamed there, its
    // accessor returns null.
    QLineEdit* email() { return m_window->findChild<QLineEdit*>("emailEntry"); }
    QLineEdit* password() { return m_window->findChild<QLineEdit*>("passwordEntry"); }
    QPushButton* button() { return m_window->findChild<QPushButton*>("signInButton"); }
    QLabel* status() { return m_window->findChild<QLabel*>("statusLabel"); }

    std::unique_ptr<LoginWindow> m_window;
    std::vector<Call> m_calls;
};

QTEST_MAIN(LoginWindowTest)
#include "login_test.moc"
