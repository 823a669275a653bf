#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>
#include <QtTest>

#include "palette.h"
#include "sidebar_nav.h"
#include "theme.h"
#include "ui_test_support.h"
#include "widgets.h"

using namespace orvane::ui;

namespace {

// Renders the item over a solid backdrop, so that transparency shows as the backdrop.
QImage render(SidebarNavItem& item, QSize size, QColor backdrop = QColor(255, 0, 255)) {
    item.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(backdrop);
    item.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int countNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 8 && std::abs(c.green() - colour.green()) < 8 &&
                std::abs(c.blue() - colour.blue()) < 8) {
                ++n;
            }
        }
    }
    return n;
}

}  // namespace

class SidebarNavItemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        orvane::test::InstallPortalTheme();
        // Building an item already reaches Qt's accessibility layer, which keeps the interface it
        // makes then: the very first item of a process must be a page tab too.
        SidebarNavItem first("Dashboard", QIcon(), nullptr);
        QCOMPARE(QAccessible::queryAccessibleInterface(&first)->role(), QAccessible::PageTab);
    }

    void minimumSizeIgnoresTheTitle_data() {
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << "A";
        QTest::newRow("long") << QString("A very long destination title that is wider than the item");
    }
    void minimumSizeIgnoresTheTitle() {
        QFETCH(QString, title);
        SidebarNavItem item(title, QIcon(), nullptr);
        QCOMPARE(item.minimumSizeHint(), QSize(180, 44));
        QCOMPARE(SidebarNavItem::MinSize(), QSize(180, 44));
    }

    void tapCallsTheRoutineAndNeverToggles() {
        int taps = 0;
        SidebarNavItem item("Alerts", QIcon(), [&] { ++taps; });
        item.resize(200, 44);
        item.show();
        QTest::mouseClick(&item, Qt::LeftButton);
        QCOMPARE(taps, 1);
        QVERIFY(!item.selected());
        item.setSelected(true);
        QTest::mouseClick(&item, Qt::LeftButton);
        QCOMPARE(taps, 2);
        QVERIFY(item.selected());

        SidebarNavItem silent("Settings", QIcon(), nullptr);
        silent.resize(200, 44);
        silent.show();
        QTest::mouseClick(&silent, Qt::LeftButton);  // nothing happens, nothing breaks
        QVERIFY(!silent.selected());
    }

    void selectionColoursAsRendered() {
        SidebarNavItem item("Dashboard", QIcon(), nullptr);
        const QImage plain = render(item, {200, 50});
        QCOMPARE(plain.pixelColor(100, 3), QColor(255, 0, 255));  // transparent background
        QVERIFY(countNear(plain, QColor(Qt::white)) > 20);        // white title
        QCOMPARE(countNear(plain, navyColor), 0);

        item.setSelected(true);
        item.Refresh();
        const QImage selected = render(item, {200, 50});
        QCOMPARE(selected.pixelColor(100, 3), accentColor);
        QCOMPARE(selected.pixelColor(197, 25), accentColor);       // the background covers the whole item
        QVERIFY(countNear(selected, navyColor) > 20);              // navy title
        QCOMPARE(selected.pixelColor(0, 0), QColor(255, 0, 255));  // rounded corner

        item.Refresh();
        QCOMPARE(render(item, {200, 50}), selected);  // refreshing twice changes nothing
    }

    // The icon takes the title's colour: white on the navy sidebar, navy when selected (a navy icon
    // on navy would not show).
    void iconTakesTheTitlesColour() {
        QPixmap square(20, 20);
        square.fill(navyColor);  // an icon drawn in the theme's foreground
        SidebarNavItem item("Dashboard", QIcon(square), nullptr);
        const QImage plain = render(item, {200, 50});
        const int iconX = ThemePadding() * 2 + 10;
        QCOMPARE(plain.pixelColor(iconX, 25), QColor(Qt::white));
        item.setSelected(true);
        const QImage selected = render(item, {200, 50});
        QCOMPARE(selected.pixelColor(iconX, 25), navyColor);
    }

    // What a screen reader sees: a page tab named by the title, whose selected state follows the
    // item, with a press action that taps it and leaves the selection to the owner.
    void assistiveToolsSeeANamedTabThatCanBePressed() {
        int taps = 0;
        SidebarNavItem item("Alerts", QIcon(), [&] { ++taps; });
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&item);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::PageTab);
        QCOMPARE(iface->text(QAccessible::Name), QString("Alerts"));
        QVERIFY(iface->state().focusable);
        QVERIFY(iface->state().selectable);
        QVERIFY(!iface->state().selected);
        item.setSelected(true);
        QVERIFY(iface->state().selected);

        QAccessibleActionInterface* actions = iface->actionInterface();
        QVERIFY(actions != nullptr);
        QCOMPARE(actions->actionNames().value(0), QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(taps, 1);
        QVERIFY(item.selected());

        SidebarNavItem silent("Settings", QIcon(), nullptr);
        QAccessible::queryAccessibleInterface(&silent)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());  // nothing happens, nothing breaks
        QVERIFY(!silent.selected());
    }

    void keysThatTap_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("taps");
        QTest::newRow("space") << int(Qt::Key_Space) << 1;
        QTest::newRow("return") << int(Qt::Key_Return) << 1;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << 1;
        QTest::newRow("letter") << int(Qt::Key_A) << 0;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0;
    }
    void keysThatTap() {
        QFETCH(int, key);
        QFETCH(int, taps);
        int tapped = 0;
        SidebarNavItem item("Alerts", QIcon(), [&] { ++tapped; });
        item.resize(200, 44);
        item.show();
        QTest::keyClick(&item, Qt::Key(key));
        QCOMPARE(tapped, taps);
        QTest::keyEvent(QTest::Press, &item, Qt::Key(key), Qt::NoModifier);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&item, &repeat);  // holding the key down taps once
        QCOMPARE(tapped, 2 * taps);
    }

    // Tab walks the items in order; the one with the focus carries a ring in its title's colour,
    // on the transparent and on the selected background alike.
    void tabReachesEachItemAndTheFocusShows() {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        auto* first = new SidebarNavItem("Dashboard", QIcon(), nullptr);
        auto* second = new SidebarNavItem("Alerts", QIcon(), nullptr);
        layout->addWidget(first);
        layout->addWidget(second);
        column.show();
        QVERIFY(QTest::qWaitForWindowActive(&column));
        QVERIFY(first->focusPolicy() & Qt::TabFocus);
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(first->hasFocus());
        QTest::keyClick(first, Qt::Key_Tab);
        QVERIFY(second->hasFocus());

        const QPoint ring(4, 22);
        const QPoint edge(1, 22);
        const QPoint inside(160, 22);
        const QColor backdrop(255, 0, 255);
        QCOMPARE(render(*first, {200, 44}).pixelColor(ring), backdrop);  // no focus, no ring
        for (bool selected : {false, true}) {
            second->setSelected(selected);
            const QImage image = render(*second, {200, 44});
            const QColor background = selected ? accentColor : backdrop;
            QCOMPARE(image.pixelColor(ring), second->titleColor());
            QCOMPARE(image.pixelColor(edge), background);
            QCOMPARE(image.pixelColor(inside), background);
        }
    }
};

QTEST_MAIN(SidebarNavItemTest)
#include "sidebar_nav_test.moc"
