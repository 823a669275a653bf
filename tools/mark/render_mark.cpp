// orvane-render-mark: draws an SVG as a square PNG of the given side.
//
//   orvane-render-mark SVG SIDE OUT.png
//
// scripts/render-icons.sh runs it to make the program's, the package's and the installer's icons
// from the mark's SVGs; the program itself only loads the PNGs, so it needs no SVG support.

#include <cstdio>

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: orvane-render-mark SVG SIDE OUT.png\n", stderr);
        return 2;
    }
    // Shapes only, drawn into an image: no application object or display is needed.
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    bool ok = false;
    const int side = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!svg.isValid() || !ok || side < 1 || side > 1024) {
        std::fprintf(stderr, "orvane-render-mark: cannot draw %s at %s px\n", argv[1], argv[2]);
        return 1;
    }
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "orvane-render-mark: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
