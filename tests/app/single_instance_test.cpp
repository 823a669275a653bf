// One client per user on a private session bus: a second start's request to show the window, and
// the launcher's activation token it carries to the running client.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QtTest>

#include "single_instance.h"

using orvane::app::MakeSingleInstance;
using orvane::app::SingleInstance;

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        m_instance = MakeSingleInstance();
        QCOMPARE(m_instance->claim(), SingleInstance::Claim::Claimed);
        m_other = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second-start"));
        QVERIFY(m_other->isConnected());
    }

    // What another start (or a launcher that activates over the bus) sends, and the token the
    // running client takes from it: Wayland's first, else X11's; nothing that could be more than a
    // token.
    void theTokenOfTheStartReachesTheRunningClient_data() {
        QTest::addColumn<QVariantMap>("platformData");
        QTest::addColumn<QString>("token");
        const QString wayland = "gnome-shell/Terminal/2519-8-host_TIME1234567";
        const QString x11 = "xterm-1234-host-orvane-0_TIME99";
        QTest::newRow("none") << QVariantMap() << QString();
        QTest::newRow("Wayland") << QVariantMap{{"activation-token", wayland}} << wayland;
        QTest::newRow("X11") << QVariantMap{{"desktop-startup-id", x11}} << x11;
        QTest::newRow("both") << QVariantMap{{"activation-token", wayland}, {"desktop-startup-id", x11}} << wayland;
        QTest::newRow("a blank") << QVariantMap{{"activation-token", "a b"}} << QString();
        QTest::newRow("a line break") << QVariantMap{{"activation-token", "a\nb"}} << QString();
        QTest::newRow("not ASCII") << QVariantMap{{"activation-token", "t\u00e9"}} << QString();
        QTest::newRow("too long") << QVariantMap{{"activation-token", QString(257, 'x')}} << QString();
        QTest::newRow("a bad one, then a good one")
            << QVariantMap{{"activation-token", "a b"}, {"desktop-startup-id", x11}} << x11;
    }
    void theTokenOfTheStartReachesTheRunningClient() {
        QFETCH(QVariantMap, platformData);
        QFETCH(QString, token);
        QSignalSpy requested(m_instance.get(), &SingleInstance::activationRequested);
        QDBusMessage call = QDBusMessage::createMethodCall("example.pellicor.Orvane", "/example/pellicor/Orvane",
                                                           "org.freedesktop.Application", "Activate");
        call << platformData;
        const QDBusMessage reply = m_other->call(call, QDBus::BlockWithGui, 5000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), token);
    }

    // A second start hands on the token it was launched with.
    void aSecondStartPassesItsOwnTokenOn() {
        QSignalSpy requested(m_instance.get(), &SingleInstance::activationRequested);
        qputenv("XDG_ACTIVATION_TOKEN", "kwin-4f1c");
        auto second = MakeSingleInstance();
        const bool answered = second->activateRunning(std::chrono::seconds(5));
        qunsetenv("XDG_ACTIVATION_TOKEN");
        QVERIFY(answered);
        QTRY_COMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), QString("kwin-4f1c"));
    }

private:
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<QDBusConnection> m_other;
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
