// Runs in a private D-Bus session (with-keyring.sh). A recording notification service lives in
// this process on a bus connection of its own.
#include <algorithm>
#include <thread>
#include <utility>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QtTest>

#include "desktop_notifier.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;

// Records what it receives. While `holdReplies` is set, the answers to GetCapabilities and Notify
// wait until answerHeld(), as a slow server's would.
class RecordingService : public QObject, protected QDBusContext {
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
    QList<uint> closed;  // the IDs given to CloseNotification, in order
    bool holdReplies = false;
    std::vector<std::pair<QDBusMessage, QVariant>> held;  // calls and the answers they wait for

    // Sends the answers held back, in the order of the calls.
    void answerHeld(QDBusConnection& bus) {
        for (const auto& [call, answer] : std::exchange(held, {})) bus.send(call.createReply(answer));
    }

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        received.push_back({appName, summary, body, actions, hints, timeout});
        const uint id = static_cast<uint>(received.size()) + 100;
        return answer(QVariant::fromValue(id)) ? id : 0;
    }
    QStringList GetCapabilities() { return answer(capabilities) ? capabilities : QStringList(); }
    void CloseNotification(uint id) { closed << id; }

private:
    // False when the answer is held back.
    bool answer(const QVariant& value) {
        if (!holdReplies) return true;
        setDelayedReply(true);
        held.emplace_back(message(), value);
        return false;
    }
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

    // Acknowledging alerts in the takeover takes down exactly their notifications, each once, by the
    // ID its server gave it. A HIGH alert's notification, the other CRITICAL one and the program's
    // own stay; so does one the server already reported closed (its ID may be given to another).
    void acknowledgingClosesExactlyThoseAlertsNotifications_data() {
        QTest::addColumn<QList<uint>>("dismissed");  // reported closed by the server first
        QTest::addColumn<QList<qint64>>("acknowledged");
        QTest::addColumn<QList<uint>>("closed");
        QTest::newRow("first critical") << QList<uint>{} << QList<qint64>{11} << QList<uint>{101};
        QTest::newRow("both critical") << QList<uint>{} << QList<qint64>{12, 11} << QList<uint>{101, 102};
        QTest::newRow("dismissed on the desktop") << QList<uint>{101} << QList<qint64>{11, 12} << QList<uint>{102};
        QTest::newRow("another alert") << QList<uint>{} << QList<qint64>{99} << QList<uint>{};
        QTest::newRow("own notification") << QList<uint>{} << QList<qint64>{0} << QList<uint>{};
    }
    void acknowledgingClosesExactlyThoseAlertsNotifications() {
        QFETCH(QList<uint>, dismissed);
        QFETCH(QList<qint64>, acknowledged);
        QFETCH(QList<uint>, closed);
        m_service.received.clear();
        m_service.closed.clear();
        DesktopNotifier notifier;
        int clicks = 0;
        connect(&notifier, &DesktopNotifier::activated, this, [&] { ++clicks; });
        notifier.Notify({"Fire", "Evacuate", true, 11, {}});                    // 101
        notifier.Notify({"Flood", "Move up", true, 12, {}});                    // 102
        notifier.Notify({"Road closed", "Detour", false, 13, {}});              // 103
        notifier.Notify({"Orvane", "Your session has expired.", true, 0, {}});  // 104
        QTRY_COMPARE(m_service.received.size(), 4u);
        for (const uint id : dismissed) emitClosed(id, 2);
        // The server's signals and replies come in order: a click on the last one that is
        // reported means the notifier has read every answer and every closing before it.
        emitAction(104, "default");
        QTRY_COMPARE(clicks, 1);

        const std::vector<std::int64_t> ids(acknowledged.begin(), acknowledged.end());
        notifier.closeAlerts(ids);
        notifier.closeAlerts(ids);  // an ID already closed is forgotten
        expectClosedThenNothingMore(notifier, closed);
    }

    // An acknowledgement that comes before the server has answered still takes the notification
    // down: once the answer gives its ID. One still waiting for the server's capabilities is never
    // shown.
    void acknowledgedBeforeTheServerAnswersIsClosedWhenItDoes_data() {
        QTest::addColumn<bool>("capabilitiesKnown");
        QTest::addColumn<QList<uint>>("closed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("waiting for the notification's ID")
            << true << QList<uint>{102} << QStringList{"earlier", "Fire", "Flood"};
        QTest::newRow("waiting for the capabilities") << false << QList<uint>{} << QStringList{"Flood"};
    }
    void acknowledgedBeforeTheServerAnswersIsClosedWhenItDoes() {
        QFETCH(bool, capabilitiesKnown);
        QFETCH(QList<uint>, closed);
        QFETCH(QStringList, shown);
        m_service.received.clear();
        m_service.closed.clear();
        DesktopNotifier notifier;
        if (capabilitiesKnown) {
            notifier.Notify({"earlier", "", false, 10, {}});
            QTRY_COMPARE(m_service.received.size(), 1u);
        }
        m_service.holdReplies = true;
        notifier.Notify({"Fire", "Evacuate", true, 11, {}});
        notifier.Notify({"Flood", "Move up", true, 12, {}});
        QTRY_COMPARE(m_service.held.size(), capabilitiesKnown ? 2u : 1u);
        notifier.closeAlerts({11});
        QVERIFY(m_service.closed.empty());
        m_service.holdReplies = false;
        m_service.answerHeld(*m_bus);
        expectClosedThenNothingMore(notifier, closed);
        if (QTest::currentTestFailed()) return;
        QStringList summaries;
        for (const auto& n : m_service.received) summaries << n.summary;
        summaries.removeLast();  // the one that marks the end
        QCOMPARE(summaries, shown);
    }

    // The IDs are the server's: after another server takes the name, the last one's are not closed
    // on it, where they may be another program's.
    void anotherServersIdsAreNotClosed() {
        m_service.received.clear();
        m_service.closed.clear();
        DesktopNotifier notifier;
        int clicks = 0;
        connect(&notifier, &DesktopNotifier::activated, this, [&] { ++clicks; });
        notifier.Notify({"Fire", "Evacuate", true, 11, {}});
        QTRY_COMPARE(m_service.received.size(), 1u);
        emitAction(101, "default");
        QTRY_COMPARE(clicks, 1);

        RecordingService other;
        QDBusConnection otherBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "recorder-3");
        QVERIFY(otherBus.registerObject("/org/freedesktop/Notifications", &other, QDBusConnection::ExportAllSlots));
        QVERIFY(m_bus->unregisterService("org.freedesktop.Notifications"));
        QVERIFY(otherBus.registerService("org.freedesktop.Notifications"));
        // Answered after the bus told the notifier's connection of the new owner.
        QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner("org.freedesktop.Notifications").value(),
                 otherBus.baseService());
        notifier.Notify({"after", "", false, 0, {}});
        QTRY_COMPARE(other.received.size(), 1u);
        notifier.closeAlerts({11});
        notifier.Notify({"end", "", false, 0, {}});
        QTRY_COMPARE(other.received.size(), 2u);
        QCOMPARE(other.closed, QList<uint>{});
        QCOMPARE(m_service.closed, QList<uint>{});

        QVERIFY(otherBus.unregisterService("org.freedesktop.Notifications"));
        otherBus.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("recorder-3");
        QVERIFY(m_bus->registerService("org.freedesktop.Notifications"));
    }

private:
    // The closings expected arrive; then a last notification, which the server receives after any
    // closing sent before it, shows that no other came.
    void expectClosedThenNothingMore(DesktopNotifier& notifier, QList<uint> expected) {
        std::sort(expected.begin(), expected.end());
        const auto closed = [this] {
            QList<uint> ids = m_service.closed;
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        QTRY_COMPARE(closed(), expected);
        notifier.Notify({"end", "", false, 0, {}});
        QTRY_VERIFY(!m_service.received.empty() && m_service.received.back().summary == "end");
        QCOMPARE(closed(), expected);
    }
    void emitClosed(uint id, uint reason) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "NotificationClosed");
        signal << id << reason;
        m_bus->send(signal);
    }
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
