// The tray icon in its three states, as a panel shows it: drawn for each size a panel asks for, its
// bell legible on its square, and the square distinct from a light and from a dark panel. The panels
// are saved as artefacts (tray-icon-light.png, tray-icon-dark.png) to be looked at.

#include <cmath>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "logo.h"
#include "tray_icon.h"

using namespace orvane::ui;

namespace {

constexpr int kSizes[] = {16, 22, 32, 48};

const QColor kLightPanel(0xED, 0xED, 0xED);
const QColor kDarkPanel(0x2B, 0x2B, 0x2B);

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The tray's icon in a state, as the tray shows it.
QIcon trayIcon(MarkState state) {
    TrayIcon tray(AppMark());
    tray.setAttention(state == MarkState::Attention);
    tray.setCritical(state == MarkState::Critical);
    return tray.icon();
}

// The icon at `side` pixels on a panel of the given colour.
QImage onPanel(const QIcon& icon, int side, const QColor& panel) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, side, side));
    return image;
}

const char* stateName(MarkState state) {
    switch (state) {
        case MarkState::Normal:
            return "normal";
        case MarkState::Attention:
            return "attention";
        case MarkState::Critical:
            return "critical";
    }
    return "";
}

}  // namespace

class TrayMarkTest : public QObject {
    Q_OBJECT

private slots:
    // Every state has its own drawing at each size a panel asks for, not a scaled one.
    void drawnForEachPanelSize() {
        for (MarkState state : {MarkState::Normal, MarkState::Attention, MarkState::Critical}) {
            const QList<QSize> sizes = trayIcon(state).availableSizes();
            for (int side : {16, 22, 24, 32, 48, 64}) QVERIFY2(sizes.contains(QSize(side, side)), stateName(state));
        }
    }

    void legibleOnLightAndDarkPanels_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("side");
        QTest::addColumn<QColor>("panel");
        for (MarkState state : {MarkState::Normal, MarkState::Attention, MarkState::Critical}) {
            for (int side : kSizes) {
                for (bool dark : {false, true}) {
                    QTest::addRow("%s, %d px, %s panel", stateName(state), side, dark ? "dark" : "light")
                        << int(state) << side << (dark ? kDarkPanel : kLightPanel);
                }
            }
        }
    }
    void legibleOnLightAndDarkPanels() {
        QFETCH(int, state);
        QFETCH(int, side);
        QFETCH(QColor, panel);
        const QImage image = onPanel(trayIcon(MarkState(state)), side, panel);
        const QColor rim = image.pixelColor(side / 2, 0);
        const QColor face = image.pixelColor(side / 5, side / 2);
        const QColor bell = image.pixelColor(side / 2, side / 2);
        // The bell stands out from the square as text would, and the square (its rim, or its face
        // where the rim matches the panel) from the panel as a control's outline must.
        QVERIFY2(contrast(bell, face) >= 4.5, qPrintable(bell.name() + " on " + face.name()));
        const double outline = std::max(contrast(rim, panel), contrast(face, panel));
        QVERIFY2(outline >= 3.0,
                 qPrintable(QString("rim %1, face %2 on %3").arg(rim.name(), face.name(), panel.name())));
    }

    // The three states tell apart at the smallest size, and the attention mark leaves the bell whole.
    void statesDifferAtSixteenPixels() {
        const QImage normal = onPanel(trayIcon(MarkState::Normal), 16, kLightPanel);
        const QImage attention = onPanel(trayIcon(MarkState::Attention), 16, kLightPanel);
        const QImage critical = onPanel(trayIcon(MarkState::Critical), 16, kLightPanel);
        QVERIFY(normal != attention);
        QVERIFY(normal != critical);
        QVERIFY(attention != critical);
        QCOMPARE(attention.pixelColor(8, 8), normal.pixelColor(8, 8));
        QVERIFY(critical.pixelColor(3, 8).red() > 2 * critical.pixelColor(3, 8).blue());  // red, not navy
    }

    // Screenshots of a panel of each kind: the three states side by side at each size, at their
    // real size and enlarged four times.
    void savePanels() {
        const QString dir = qEnvironmentVariable("ORVANE_ARTIFACTS", QDir::tempPath());
        QDir().mkpath(dir);
        for (bool dark : {false, true}) {
            const QColor panel = dark ? kDarkPanel : kLightPanel;
            QImage strip(3 * (48 + 8) + 8, 16 + 22 + 32 + 48 + 5 * 8, QImage::Format_ARGB32);
            strip.fill(panel);
            QPainter painter(&strip);
            int y = 8;
            for (int side : kSizes) {
                int x = 8;
                for (MarkState state : {MarkState::Normal, MarkState::Attention, MarkState::Critical}) {
                    painter.drawImage(x, y, onPanel(trayIcon(state), side, panel));
                    x += 48 + 8;
                }
                y += side + 8;
            }
            painter.end();
            const QString name = dir + (dark ? "/tray-icon-dark.png" : "/tray-icon-light.png");
            QVERIFY(strip.save(name));
            QVERIFY(strip.scaled(strip.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .save(QString(name).replace(".png", "-x4.png")));
            qInfo("saved %s", qPrintable(name));
        }
    }
};

QTEST_MAIN(TrayMarkTest)
#include "tray_mark_test.moc"
