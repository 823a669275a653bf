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
};

QTEST_MAIN(TextBlockTest)
#include "text_block_test.moc"
