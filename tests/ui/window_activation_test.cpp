// Bringing a window to the front with a launcher's activation token. CTest runs it on the offscreen
// platform, and on Wayland inside a headless GNOME Shell (ORVANE_TEST_PLATFORM says which platform
// the run must be on): there the token goes to the compositor, and must never pass through the
// process's environment, which other threads read while the UI thread works.

#include <cstdlib>

#include <QtTest>

#include "window_activation.h"

extern char** environ;

using orvane::ui::BringToFront;
using orvane::ui::IsActivationToken;

namespace {

constexpr const char* kVariable = "XDG_ACTIVATION_TOKEN";

// The variable's value as getenv sees it; a null QByteArray when it is not set.
QByteArray variable() {
    const char* value = std::getenv(kVariable);
    return value == nullptr ? QByteArray() : QByteArray(value);
}

// Notes the variable's value at every event the window gets, from its first show on.
class EnvironmentWatch final : public QObject {
public:
    QList<QByteArray> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        seen << variable();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

class WindowActivationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString platform = qEnvironmentVariable("ORVANE_TEST_PLATFORM");
        if (!platform.isEmpty()) {
            QVERIFY2(QGuiApplication::platformName().startsWith(platform), qPrintable(QGuiApplication::platformName()));
        }
    }
    void cleanup() { qunsetenv(kVariable); }

    void whatCanBeAToken_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("GNOME Shell's") << "gnome-shell/Terminal/2519-8-host_TIME1234567" << true;
        QTest::newRow("one character") << "x" << true;
        QTest::newRow("256 characters") << QString(256, 'x') << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("257 characters") << QString(257, 'x') << false;
        QTest::newRow("a blank") << "a b" << false;
        QTest::newRow("a line break") << "a\nb" << false;
        QTest::newRow("a control character") << QString("a") + QChar(0x01) + "b" << false;
        QTest::newRow("DEL") << "a\x7f" << false;
        QTest::newRow("not ASCII") << "t\u00e9" << false;
    }
    void whatCanBeAToken() {
        QFETCH(QString, token);
        QFETCH(bool, accepted);
        QCOMPARE(IsActivationToken(token), accepted);
    }

    // Whatever the launcher left in the environment stays as it was, and the array of variables is
    // never replaced (a concurrent getenv could be walking the old one).
    void theTokenNeverPassesThroughTheEnvironment_data() {
        QTest::addColumn<QByteArray>("launchers");
        QTest::newRow("nothing in the environment") << QByteArray();
        QTest::newRow("the launcher's own token in the environment") << QByteArray("launcher/orvane/1_TIME7");
    }
    void theTokenNeverPassesThroughTheEnvironment() {
        QFETCH(QByteArray, launchers);
        if (!launchers.isNull()) qputenv(kVariable, launchers);

        QWidget window;
        window.setObjectName("activatedWindow");
        window.resize(320, 200);
        EnvironmentWatch watch;
        window.installEventFilter(&watch);

        char** const array = environ;
        BringToFront(&window, "gnome-shell/orvane/4242-1-host_TIME99");
        QCOMPARE(environ, array);
        QCOMPARE(variable(), launchers);
        QVERIFY(!watch.seen.isEmpty());
        for (const QByteArray& seen : watch.seen) QCOMPARE(seen, launchers);

        QVERIFY(window.isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(environ, array);
        QCOMPARE(variable(), launchers);
    }
};

QTEST_MAIN(WindowActivationTest)
#include "window_activation_test.moc"
