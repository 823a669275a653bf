#include "desktop_notifier.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QImage>

#include "hand_over.h"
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

QVariant logoImage() {
    static const QVariant image = [] {
        const QImage icon = BlueLogo().icon().pixmap(64, 64).toImage();
        return QVariant::fromValue(ImageData{icon});
    }();
    return image;
}

}  // namespace
}  // namespace orvane::ui

Q_DECLARE_METATYPE(orvane::ui::ImageData)

namespace orvane::ui {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {
    qDBusRegisterMetaType<ImageData>();
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, "ActionInvoked", this,
                                          SLOT(actionInvoked(uint, QString)));
}

void DesktopNotifier::Notify(DesktopNotification notification) {
    RunOn(this, [this, notification = std::move(notification)] { send(notification); });
}

void DesktopNotifier::send(const DesktopNotification& n) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    QVariantMap hints;
    hints.insert("urgency", QVariant::fromValue<uchar>(n.critical ? 2 : 1));
    hints.insert("desktop-entry", QGuiApplication::desktopFileName());
    hints.insert("image-data", logoImage());
    call << QString("Orvane") << uint(0) << QString() << QString::fromStdString(n.title)
         << QString::fromStdString(n.content) << QStringList({"default", "Open Orvane"}) << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, n](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            emit undelivered(QString::fromStdString(n.title), QString::fromStdString(n.content), n.critical);
        } else {
            m_ids.insert(reply.value());
        }
        w->deleteLater();
    });
}

void DesktopNotifier::actionInvoked(uint id, const QString& action) {
    if (m_ids.count(id) == 0) return;
    if (action == "default") emit activated();
}

}  // namespace orvane::ui
