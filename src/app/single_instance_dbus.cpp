// One client per desktop user on Linux: the application's well-known name on the session bus.
// The bus releases the name when its owner ends, crashed or not.

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include "app_metadata.h"
#include "single_instance.h"
#include "window_activation.h"

namespace orvane::app {
namespace {

constexpr const char* kObjectPath = "/example/pellicor/Orvane";
constexpr const char* kInterface = "org.freedesktop.Application";

// The freedesktop Application interface: Activate shows the window; Open and ActivateAction
// have nothing to do here.
class ApplicationAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* parent, SingleInstance& owner) : QDBusAbstractAdaptor(parent), m_owner(owner) {}

public slots:
    void Activate(const QVariantMap& platformData) { emit m_owner.activationRequested(tokenOf(platformData)); }
    void Open(const QStringList& /*uris*/, const QVariantMap& platformData) {
        emit m_owner.activationRequested(tokenOf(platformData));
    }
    void ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/,
                        const QVariantMap& /*platformData*/) {}

private:
    // The freedesktop platform data's token: "activation-token" (Wayland), else
    // "desktop-startup-id" (X11).
    static QString tokenOf(const QVariantMap& platformData) {
        for (const char* key : {"activation-token", "desktop-startup-id"}) {
            const QString token = platformData.value(QLatin1String(key)).toString();
            if (ui::IsActivationToken(token)) return token;
        }
        return {};
    }

    SingleInstance& m_owner;
};

class DBusSingleInstance final : public SingleInstance {
public:
    explicit DBusSingleInstance(QObject* parent) : SingleInstance(parent), m_bus(QDBusConnection::sessionBus()) {}

    ~DBusSingleInstance() override {
        if (m_claimed) {
            m_bus.unregisterObject(kObjectPath);
            m_bus.unregisterService(kDesktopId);
        }
    }

    Claim claim() override {
        if (!m_bus.isConnected() || m_bus.interface() == nullptr) return Claim::Unavailable;
        // The object first, so that a start that sees the name can always reach it.
        auto* exported = new QObject(this);
        new ApplicationAdaptor(exported, *this);
        if (!m_bus.registerObject(kObjectPath, exported)) return Claim::Unavailable;
        const auto reply = m_bus.interface()->registerService(kDesktopId, QDBusConnectionInterface::DontQueueService,
                                                              QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid()) {
            m_bus.unregisterObject(kObjectPath);
            return Claim::Unavailable;
        }
        if (reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            m_bus.unregisterObject(kObjectPath);
            return Claim::Running;
        }
        m_claimed = true;
        return Claim::Claimed;
    }

    bool activateRunning(std::chrono::milliseconds limit) override {
        QDBusMessage call = QDBusMessage::createMethodCall(kDesktopId, kObjectPath, kInterface, "Activate");
        // The token this start was launched with lets the running client take the focus.
        QVariantMap platformData;
        const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
        const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
        if (ui::IsActivationToken(activationToken)) platformData.insert("activation-token", activationToken);
        if (ui::IsActivationToken(startupId)) platformData.insert("desktop-startup-id", startupId);
        call << platformData;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, static_cast<int>(limit.count()));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection m_bus;
    bool m_claimed = false;
};

}  // namespace

std::unique_ptr<SingleInstance> MakeSingleInstance(QObject* parent) {
    return std::make_unique<DBusSingleInstance>(parent);
}

}  // namespace orvane::app

#include "single_instance_dbus.moc"
