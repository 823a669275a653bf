/*
 * Reads the compiled-in images and turns them into pixmaps and icons. Both loading paths register
 * their resources once, on first use and before any lookup. The wordmark is decoded from its bytes
 * on each call, while the mark comes ready drawn in several sizes.
 */
#include "logo.h"

#include <QFile>
#include <QPainter>

// The images live in a static library, whose resource initialiser the linker may drop.
static void initLogoResources() {
    // Q_INIT_RESOURCE does not work inside a namespace, so this stays outside orvane::ui.
    Q_INIT_RESOURCE(logo);
}
static void initMarkResources() {
    Q_INIT_RESOURCE(mark);
}

namespace orvane::ui {
namespace {

NamedResource load(const QString& name) {
    static const bool initialised = (initLogoResources(), true);
    (void)initialised;
    QFile file(":/logo/" + name);
    file.open(QIODevice::ReadOnly);
    return NamedResource{name, file.readAll()};
}

}  // namespace

QPixmap NamedResource::pixmap() const {
    QPixmap pixmap;
    pixmap.loadFromData(bytes, "PNG");
    return pixmap;
}

QIcon NamedResource::icon() const {
    // Square versions keep the wordmark legible in title bars and trays.
    const QPixmap source = pixmap();
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap square(side, side);
        square.fill(Qt::transparent);
        // A 400 x 74 wordmark shrinks to a strip 64 wide and about 11 high for side 64, drawn 26
        // pixels down between transparent bands.
        const QPixmap scaled = source.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The temporary painter ends with this statement, before the pixmap is copied into the
        // icon.
        QPainter(&square).drawPixmap((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
        icon.addPixmap(square);
    }
    return icon;
}

NamedResource BlueLogo() {
    return load("Orvane Blue.png");
}
NamedResource WhiteLogo() {
    return load("Orvane White.png");
}

QIcon AppMark(MarkState state) {
    static const bool initialised = (initMarkResources(), true);
    (void)initialised;
    const QString stem = state == MarkState::Critical    ? QStringLiteral(":/mark/orvane-critical-")
                         : state == MarkState::Attention ? QStringLiteral(":/mark/orvane-attention-")
                                                         : QStringLiteral(":/mark/orvane-");
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) icon.addFile(stem + QString::number(side) + ".png", QSize(side, side));
    return icon;
}

}  // namespace orvane::ui
