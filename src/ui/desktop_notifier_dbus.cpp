#include "desktop_notifier.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QImage>

#include "logo.h"

namespace orvane::ui {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The "image-data" hint: (iiibiiay) width, height, rowstride, alpha, bits per sample, channels, bytes.
struct ImageData {
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& arg, const ImageData& data) {
    const QImage image = data.image.convertToFormat(QImage::Format_RGBA8888);
    arg.beginStructure();
    arg << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
        << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, ImageData&) {
    return arg;
}

// A body for a server that reads markup: exactly the three characters that start markup are
// escaped, so that the text shows as written.
QString escapedForMarkup(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') {
            out += QStringLiteral("&amp;");
        } else if (c == u'<') {
            out += QStringLiteral("&lt;");
        } else if (c == u'>') {
            out += QStringLiteral("&gt;");
        } else {
            out += c;
        }
    }
    return out;
}

QVariant markImage() {
    static const QVariant image = [] {
        const QImage icon = AppMark().pixmap(64, 64).toImage();
        return QVariant::fromValue(ImageData{icon});
    }();
    return image;
}

}  // namespace
}  // namespace orvane::ui

Q_DECLARE_METATYPE(orvane::ui::ImageData)

namespace orvane::ui {
namespace {

// The freedesktop notification service. The server's capabilities are asked for before the first
// notification goes out, and again whenever another server takes the service's name on the bus:
// where the server reads markup in bodies, the body's text is escaped so that it shows as written.
// Until a server has said that it does not read markup, bodies are escaped.
//
// A CRITICAL alert's notification is shown until dismissed, so it is taken down (CloseNotification)
// when the alert is acknowledged: each one's server ID is kept with its alert's until the server
// reports it closed or we close it. The IDs are the server's that gave them, and are dropped when
// another takes the name.
class FreedesktopNotifications final : public QObject, public DesktopNotifier::Platform {
    Q_OBJECT

public:
    explicit FreedesktopNotifications(DesktopNotifier& notifier)
        : m_notifier(notifier),
          m_serverWatch(kService, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange) {
        qDBusRegisterMetaType<ImageData>();
        // A D-Bus signal reaches a slot by its signature.
        QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "ActionInvoked", this,
                                              SLOT(actionInvoked(uint, QString)));
        // Sent just before ActionInvoked by servers that let the clicked program take the focus.
        QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "ActivationToken", this,
                                              SLOT(activationToken(uint, QString)));
        // Dismissed, expired or closed on request: its ID may be given to another notification.
        QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "NotificationClosed", this,
                                              SLOT(notificationClosed(uint, uint)));
        connect(&m_serverWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // Another server (or none): what the last one read says nothing of the next.
                    ++m_server;
                    m_capabilities = Capabilities::Unknown;
                    m_bodyMarkup = true;
                    m_shown.clear();  // gone with their server, or not its to close
                    if (!newOwner.isEmpty() || !m_waiting.empty()) askCapabilities();
                });
    }

    void send(DesktopNotification notification) override {
        if (m_capabilities == Capabilities::Known) {
            notify(notification);
            return;
        }
        m_waiting.push_back(std::move(notification));
        if (m_capabilities == Capabilities::Unknown) askCapabilities();
    }

    void close(const std::vector<std::int64_t>& alertIds) override {
        std::set<std::int64_t> alerts(alertIds.begin(), alertIds.end());
        alerts.erase(0);
        if (alerts.empty()) return;
        // Not sent yet: never shown.
        std::erase_if(m_waiting, [&](const DesktopNotification& n) { return alerts.contains(n.alertId); });
        std::erase_if(m_shown, [&](const auto& shown) {
            if (!alerts.contains(shown.second)) return false;
            closeNotification(shown.first);
            return true;
        });
        // Sent, with the server's answer to come: closed when it gives the ID.
        for (const std::int64_t alert : alerts) {
            if (m_sending.contains(alert)) m_closeWhenShown.insert(alert);
        }
    }

private slots:
    void activationToken(uint id, const QString& token) {
        if (m_ids.count(id) == 0) return;
        m_activationToken = {id, token};
    }

    void actionInvoked(uint id, const QString& action) {
        if (m_ids.count(id) == 0) return;
        // A token is for the click it came with only.
        const QString token = m_activationToken.first == id ? std::exchange(m_activationToken, {}).second : QString();
        if (action == "default") emit m_notifier.activated(token);
    }

    void notificationClosed(uint id, uint /*reason*/) { m_shown.erase(id); }

private:
    // Asks the server that now holds the name; the notifications waiting go out with its answer. An
    // answer from a server that has been replaced since is not taken: the question to its successor
    // decides.
    void askCapabilities() {
        m_capabilities = Capabilities::Asking;
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, server = m_server](QDBusPendingCallWatcher* w) {
                    const QDBusPendingReply<QStringList> reply = *w;
                    w->deleteLater();
                    if (server != m_server) return;
                    if (reply.isError()) {
                        // No server now: these go undelivered, and the next notification asks again.
                        m_capabilities = Capabilities::Unknown;
                    } else {
                        m_capabilities = Capabilities::Known;
                        m_bodyMarkup = reply.value().contains("body-markup");
                    }
                    while (!m_waiting.empty()) {
                        const DesktopNotification n = std::move(m_waiting.front());
                        m_waiting.pop_front();
                        notify(n);
                    }
                });
    }

    void notify(const DesktopNotification& n) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        QVariantMap hints;
        hints.insert("urgency", QVariant::fromValue<uchar>(n.critical ? 2 : 1));
        hints.insert("desktop-entry", QGuiApplication::desktopFileName());
        hints.insert("image-data", markImage());
        const QString body = QString::fromStdString(n.content);
        // A critical notification stays until the user dismisses it.
        call << QString("Orvane") << uint(0) << QString() << QString::fromStdString(n.title)
             << (m_bodyMarkup ? escapedForMarkup(body) : body)
             << QStringList({"default", QCoreApplication::translate("orvane::ui::TrayIcon", "Open Orvane")}) << hints
             << int(n.critical ? 0 : -1);
        // Only a CRITICAL alert's stays; the others go by themselves.
        const std::int64_t closable = n.critical ? n.alertId : 0;
        if (closable != 0) ++m_sending[closable];
        auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, n, closable, server = m_server](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<uint> reply = *w;
                    w->deleteLater();
                    bool acknowledged = false;
                    if (closable != 0) {
                        acknowledged = m_closeWhenShown.contains(closable);
                        if (--m_sending[closable] == 0) {
                            m_sending.erase(closable);
                            m_closeWhenShown.erase(closable);
                        }
                    }
                    if (reply.isError()) {
                        emit m_notifier.undelivered(QString::fromStdString(n.title), QString::fromStdString(n.content),
                                                    n.critical);
                        return;
                    }
                    m_ids.insert(reply.value());
                    // An ID from a server that has been replaced since is not the present one's.
                    if (closable == 0 || server != m_server) return;
                    if (acknowledged) {
                        closeNotification(reply.value());
                    } else {
                        m_shown[reply.value()] = closable;
                    }
                });
    }

    static void closeNotification(uint id) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
        call << id;
        QDBusConnection::sessionBus().asyncCall(call);  // a notification already gone is answered with an error
    }

    enum class Capabilities { Unknown, Asking, Known };

    DesktopNotifier& m_notifier;
    QDBusServiceWatcher m_serverWatch;
    std::uint64_t m_server = 0;  // counts the changes of the name's owner
    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = true;                   // escaped until the server says it reads no markup
    std::deque<DesktopNotification> m_waiting;  // while the capabilities are asked for
    std::set<uint> m_ids;
    std::map<uint, std::int64_t> m_shown;        // a CRITICAL alert's notification by its ID: its alert
    std::map<std::int64_t, int> m_sending;       // CRITICAL alerts' notifications awaiting their IDs
    std::set<std::int64_t> m_closeWhenShown;     // of those, acknowledged: closed once their IDs come
    std::pair<uint, QString> m_activationToken;  // the last one sent, and its notification
};

}  // namespace

std::unique_ptr<DesktopNotifier::Platform> DesktopNotifier::makePlatform(DesktopNotifier& notifier) {
    return std::make_unique<FreedesktopNotifications>(notifier);
}

}  // namespace orvane::ui

#include "desktop_notifier_dbus.moc"
