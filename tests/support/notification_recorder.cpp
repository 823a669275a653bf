// A freedesktop notification service that records every notification it receives as one JSON
// line (summary, body, app name, urgency with its D-Bus type, actions, whether an image came, the
// time-out asked for).
// Usage: notification_recorder OUTPUT_FILE
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

// Receives desktop notifications in place of the real service, so that a test can read from a file
// what a client sent over the session bus. `main` exports the slots and claims the service name;
// the event loop then turns each `Notify` call into one JSON line.
class NotificationRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit NotificationRecorder(const QString& path) : m_file(path) {
        // Append mode keeps lines from earlier runs, though ids start again at 1 in each process.
        m_file.open(QIODevice::Append | QIODevice::Text);
    }

public slots:
    QStringList GetCapabilities() { return {"body", "actions"}; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = "orvane-tests";
        version = "1";
        specVersion = "1.2";
        return "notification_recorder";
    }
    // The unnamed id of a notification to replace is ignored: a replacement gets its own line and
    // a new id.
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout) {
        QJsonObject line{{"id", static_cast<int>(++m_next)},
                         {"app_name", appName},
                         {"summary", summary},
                         {"body", body},
                         {"actions", QJsonValue::fromVariant(actions)},
                         {"has_image", hints.contains("image-data")},
                         {"timeout", timeout}};
        if (hints.contains("urgency")) {
            const QVariant urgency = hints.value("urgency");
            // `toInt` gives 1 for a byte 1 and an int 1 alike, so the type name is kept beside it.
            line["urgency"] = urgency.toInt();
            line["urgency_type"] = QString(urgency.metaType().name());
        }
        m_file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + "\n");
        // Flushed before the reply goes out, so a client that has its id can already find the
        // line.
        m_file.flush();
        return m_next;
    }
    void CloseNotification(uint) {}

private:
    QFile m_file;
    uint m_next = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    NotificationRecorder recorder(QString::fromLocal8Bit(argv[1]));
    auto bus = QDBusConnection::sessionBus();
    // The object comes first: whoever sees the name appear can call it at once.
    if (!bus.registerObject("/org/freedesktop/Notifications", &recorder, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.Notifications")) {
        return 1;
    }
    return QCoreApplication::exec();
}

#include "notification_recorder.moc"
