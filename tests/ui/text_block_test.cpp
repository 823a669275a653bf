// A block of text measured and painted from one layout: line breaks kept, long words wrapped inside
// the width, a line that does not wrap ended with "…", and the height that of the lines drawn.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "text_block.h"
#include "ui_test_support.h"

using namespace orvane::ui;

class TextBlockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { orvane::test::InstallPortalTheme(); }

    void linesAndWidths_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("wrap");
        QTest::addColumn<int>("lines");
        const QString url = "https://incidents.example.org/" + QString(370, 'x');
        QTest::newRow("a message's line breaks")
            << "Use stairs B\nDo NOT use the lift\n\nWait" << int(Wrap::Anywhere) << 4;
        QTest::newRow("a URL wider than the line") << url << int(Wrap::Anywhere) << -1;
        QTest::newRow("words") << "Lock your doors and stay away from the windows until told" << int(Wrap::Anywhere)
                               << -1;
        QTest::newRow("one line, cut") << url << int(Wrap::None) << 1;
        QTest::newRow("empty") << QString() << int(Wrap::Anywhere) << 1;
    }
    void linesAndWidths() {
        QFETCH(QString, text);
        QFETCH(int, wrap);
        QFETCH(int, lines);
        const QFont font = QApplication::font();
        constexpr int kWidth = 200;
        const TextBlock block(text, font, kWidth, Wrap(wrap));
        if (lines >= 0) {
            QCOMPARE(block.lineCount(), lines);
        } else {
            QVERIFY2(block.lineCount() > 1, "wrapped");
        }
        QVERIFY(block.width() <= kWidth);
        // At least a line's height for each line, and one line's even when empty.
        QVERIFY(block.height() >= std::max(1, block.lineCount()) * QFontMetrics(font).height() - 1);
        if (Wrap(wrap) == Wrap::None && !text.isEmpty()) {
            // What is drawn ends in "…" and fits.
            QImage image(kWidth * 2, block.height(), QImage::Format_ARGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setPen(Qt::black);
            block.draw(&painter, QPoint(0, 0));
            painter.end();
            for (int y = 0; y < image.height(); ++y) {
                for (int x = kWidth; x < image.width(); ++x) QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
            }
        }
    }

    // A bigger font makes a taller block: the height follows the font, not a fixed line box.
    void heightFollowsTheFont() {
        QFont small = QApplication::font();
        small.setPixelSize(12);
        QFont large = small;
        large.setPixelSize(36);
        const QString text = "Evacuate now\nby the north stairs";
        QVERIFY(TextBlock(text, large, 600).height() >= 3 * TextBlock(text, small, 600).height() - 4);
    }

    // Every letter is drawn whole, whatever the family, weight and scale: the block's box holds the
    // ink of its lines (a box of fixed line height cut the bottoms of letters off in other fonts).
    // What the block draws, clipped to its box, is compared with the same text drawn unclipped.
    void lettersAreDrawnWhole_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<qreal>("scale");
        for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}) {
            for (qreal scale : {1.0, 1.5, 2.0}) {
                for (bool bold : {false, true}) {
                    QTest::addRow("%s%s at %.1f", family, bold ? " bold" : "", scale) << family << bold << scale;
                }
            }
        }
    }
    void lettersAreDrawnWhole() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(qreal, scale);
        QFont font(family);
        font.setPixelSize(14);
        font.setBold(bold);
        for (const QString& text : {QStringLiteral("CRITICAL"), QStringLiteral("Wg|\u00C5\u00C9\u00C7 gjpqy_")}) {
            const TextBlock block(text, font, 600, Wrap::None);
            const QFontMetricsF metrics(font);
            constexpr int kMargin = 20;
            auto canvas = [&] {
                QImage image(QSize(600 + 2 * kMargin, block.height() + 2 * kMargin) * scale, QImage::Format_RGB32);
                image.setDevicePixelRatio(scale);
                image.fill(Qt::white);
                return image;
            };
            QImage drawn = canvas();
            QPainter painter(&drawn);
            painter.setPen(Qt::black);
            block.draw(&painter, QPoint(kMargin, kMargin));
            painter.end();
            QImage whole = canvas();
            painter.begin(&whole);
            painter.setPen(Qt::black);
            painter.setFont(font);
            painter.drawText(QPointF(kMargin, kMargin + metrics.ascent()), text);
            painter.end();
            int missing = 0;
            int ink = 0;
            for (int y = 0; y < whole.height(); ++y) {
                for (int x = 0; x < whole.width(); ++x) {
                    const bool inked = qGray(whole.pixel(x, y)) < 128;
                    ink += inked;
                    missing += inked && qGray(drawn.pixel(x, y)) >= 192;
                }
            }
            QVERIFY2(ink > 0, "the text drew something");
            QVERIFY2(missing * 50 <= ink,
                     qPrintable(QString("%1: %2 of %3 inked pixels cut off").arg(text).arg(missing).arg(ink)));
        }
    }
};

QTEST_MAIN(TextBlockTest)
#include "text_block_test.moc"
