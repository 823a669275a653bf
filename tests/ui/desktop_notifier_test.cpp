// Runs in a private D-Bus session (with-keyring.sh). A recording notification service lives in
// this process on a bus connection of its own.
#include <thread>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtTest>

#include "desktop_notifier.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;

class RecordingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    std::vector<Received> received;
    QStringList capabilities = {"body", "actions"};

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        received.push_back({appName, summary, body, actions, hints, timeout});
        return static_cast<uint>(received.size()) + 100;
    }
    QStringList GetCapabilities() { return capabilities; }
};

class DesktopNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        m_bus =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "recorder"));
        QVERIFY(m_bus->isConnected());
        QVERIFY(m_bus->registerObject("/org/freedesktop/Notifications", &m_service, QDBusConnection::ExportAllSlots));
        QVERIFY(m_bus->registerService("org.freedesktop.Notifications"));
    }

    void sendsEveryFieldAndTheUrgency_data() {
        QTest::addColumn<bool>("critical");
        QTest::addColumn<int>("urgency");
        QTest::newRow("critical") << true << 2;
        QTest::newRow("normal") << false << 1;
    }
    void sendsEveryFieldAndTheUrgency() {
        QFETCH(bool, critical);
        QFETCH(int, urgency);
        m_service.received.clear();
        DesktopNotifier notifier;
        notifier.Notify({"Fire alarm - North Campus", "Evacuate now\n\nSent: 05/03/2024 at 14:07", critical, 0, {}});
        QTRY_COMPARE(m_service.received.size(), 1u);
        const auto& n = m_service.received[0];
        QCOMPARE(n.appName, QString("Orvane"));
        QCOMPARE(n.summary, QString("Fire alarm - North Campus"));
        QCOMPARE(n.body, QString("Evacuate now\n\nSent: 05/03/2024 at 14:07"));
        QVERIFY(n.actions.contains("default"));
        QCOMPARE(n.hints.value("urgency").metaType(), QMetaType::fromType<uchar>());
        QCOMPARE(n.hints.value("urgency").toInt(), urgency);
        QVERIFY(n.hints.contains("image-data"));
        QCOMPARE(n.timeout, critical ? 0 : -1);  // a critical one stays until dismissed
    }

    // Text from the portal shows as written: escaped exactly where the server reads markup.
    void bodyIsEscapedOnlyWhereTheServerReadsMarkup_data() {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString text = R"(<a href="x">Fire</a> & <img src="/p.png"> 'quoted' "too")";
        QTest::newRow("markup") << QStringList{"body", "body-markup", "actions"}
                                << R"(&lt;a href="x"&gt;Fire&lt;/a&gt; &amp; &lt;img src="/p.png"&gt; 'quoted' "too")";
        QTest::newRow("plain") << QStringList{"body", "actions"} << text;
    }
    void bodyIsEscapedOnlyWhereTheServerReadsMarkup() {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        m_service.capabilities = capabilities;
        m_service.received.clear();
        DesktopNotifier notifier;
        const std::string text = R"(<a href="x">Fire</a> & <img src="/p.png"> 'quoted' "too")";
        notifier.Notify({"<b>Title</b>", text, false, 0, {}});
        notifier.Notify({"second", "1 < 2", false, 0, {}});  // both wait for the one question
        QTRY_COMPARE(m_service.received.size(), 2u);
        QCOMPARE(m_service.received[0].body, body);
        QCOMPARE(m_service.received[0].summary, QString("<b>Title</b>"));  // summaries are never markup
        m_service.capabilities = {"body", "actions"};
    }

    // A server that takes the name during the session is asked again before the next notification:
    // a server that reads markup after one that does not gets the text escaped, and the other way round.
    // The notification is handed over once the notifier's own connection has seen the new owner.
    void aServerThatTakesTheNameGetsTheBodyItReads() {
        const std::string text = "<b>Fire</b> & smoke";
        const QString plain = QString::fromStdString(text);
        const QString escaped = "&lt;b&gt;Fire&lt;/b&gt; &amp; smoke";
        RecordingService other;
        QDBusConnection otherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "recorder-2");
        QVERIFY(otherBus.registerObject("/org/freedesktop/Notifications", &other, QDBusConnection::ExportAllSlots));
        m_service.capabilities = {"body", "actions"};
        other.capabilities = {"body", "body-markup", "actions"};
        m_service.received.clear();
        DesktopNotifier notifier;
        notifier.Notify({"first", text, false, 0, {}});
        QTRY_COMPARE(m_service.received.size(), 1u);
        QCOMPARE(m_service.received[0].body, plain);

        const struct {
            const char* name;
            QDBusConnection* from;
            QDBusConnection* to;
            RecordingService* server;
            QString body;
        } handovers[] = {
            {"markupAfterPlain", m_bus.get(), &otherBus, &other, escaped},
            {"plainAfterMarkup", &otherBus, m_bus.get(), &m_service, plain},
        };
        for (const auto& h : handovers) {
            qInfo("%s", h.name);
            h.server->received.clear();
            QVERIFY(h.from->unregisterService("org.freedesktop.Notifications"));
            QVERIFY(h.to->registerService("org.freedesktop.Notifications"));
            QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner("org.freedesktop.Notifications").value(),
                     h.to->baseService());
            notifier.Notify({"next", text, false, 0, {}});
            QTRY_COMPARE(h.server->received.size(), 1u);
            QCOMPARE(h.server->received[0].body, h.body);
        }
        otherBus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("recorder-2");
    }

    void noServerReportsTheNotificationUndelivered() {
        m_bus->unregisterService("org.freedesktop.Notifications");
        DesktopNotifier notifier;
        QStringList undelivered;
        connect(&notifier, &DesktopNotifier::undelivered, this,
                [&](const QString& title, const QString&, bool) { undelivered << title; });
        notifier.Notify({"Fire", "Evacuate", true, 0, {}});
        QTRY_COMPARE(undelivered, QStringList{"Fire"});
        QVERIFY(m_bus->registerService("org.freedesktop.Notifications"));
    }

    void notifyFromAnotherThreadReturnsAtOnce() {
        m_service.received.clear();
        DesktopNotifier notifier;
        std::thread poller([&] { notifier.Notify({"t", "c", false, 0, {}}); });
        poller.join();
        QTRY_COMPARE(m_service.received.size(), 1u);
    }

    void clickingOurNotificationRunsTheActivation() {
        m_service.received.clear();
        DesktopNotifier notifier;
        QStringList tokens;
        connect(&notifier, &DesktopNotifier::activated, this, [&](const QString& token) { tokens << token; });
        notifier.Notify({"t", "c", false, 0, {}});
        QTRY_COMPARE(m_service.received.size(), 1u);
        QTest::qWait(50);            // the reply with the notification's ID
        emitAction(999, "default");  // someone else's notification
        emitAction(101, "default");
        QTRY_COMPARE(tokens, QStringList{""});
        // A server that lets the clicked program take the focus sends a token first; it goes with
        // that click only, and another notification's token is not taken.
        emitToken(999, "not-ours");
        emitAction(101, "default");
        emitToken(101, "gnome-shell/orvane/7-1");
        emitAction(101, "default");
        emitAction(101, "default");
        QTRY_COMPARE(tokens, (QStringList{"", "", "gnome-shell/orvane/7-1", ""}));
        QTest::qWait(50);
        QCOMPARE(tokens.size(), 4);
    }

private:
    void emitToken(uint id, const QString& token) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActivationToken");
        signal << id << token;
        m_bus->send(signal);
    }
    void emitAction(uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << key;
        m_bus->send(signal);
    }

    RecordingService m_service;
    std::unique_ptr<QDBusConnection> m_bus;
};

QTEST_MAIN(DesktopNotifierTest)
#include "desktop_notifier_test.moc"
