// The contrast of every text colour against the surface it is drawn on, by the WCAG 2 formula:
// at least 4.5:1, or 3:1 for large text (24 px, or 18.66 px bold). The theme is installed over a
// light desktop palette and over a dark one; the text must read the same on both.

#include <cmath>
#include <memory>

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QtTest>

#include "palette.h"
#include "portal_theme.h"
#include "theme.h"

using namespace orvane::ui;

namespace {

// Turns a gamma-encoded sRGB channel in 0 to 1 into linear light. Example: 0x76 is 118 / 255 =
// 0.463, above the threshold, so it becomes ((0.463 + 0.055) / 1.055) ^ 2.4, about 0.181.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so white gives 1, black gives 0, and a grey gives the value of its one
// channel. Alpha is not read here; contrast() blends translucent text first.
double luminance(const QColor& colour) {
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// A translucent text colour as it shows on its opaque background.
QColor over(const QColor& top, const QColor& bottom) {
    // Only the top colour's alpha counts. At 1 the text comes back as it is, at 0 the result is
    // the background.
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The lighter luminance goes on top, so the result is at least 1 whichever colour is lighter. The
// 0.05 terms keep the divisor above zero and cap the ratio at 1.05 / 0.05 = 21.
double contrast(const QColor& text, const QColor& background) {
    const double a = luminance(over(text, background));
    const double b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The text colour is printed with its alpha, since a translucent colour is measured after blending
// and the ratio would otherwise not match the printed value. Example: "#ff767676 on #ffffff:
// 4.54:1".
QString describe(const QColor& text, const QColor& background, double ratio) {
    return QString("%1 on %2: %3:1").arg(text.name(QColor::HexArgb), background.name(), QString::number(ratio, 'f', 2));
}

// What a desktop with a dark colour scheme gives the program before the theme is installed.
QPalette darkDesktop() {
    // The two-colour constructor takes button and window and derives the other roles from them.
    // The calls below then replace the roles that matter here in all colour groups.
    QPalette palette(QColor(0x2A, 0x2E, 0x35), QColor(0x18, 0x1D, 0x25));
    palette.setColor(QPalette::Base, QColor(0x18, 0x1D, 0x25));
    palette.setColor(QPalette::ToolTipBase, QColor(0x18, 0x1D, 0x25));
    palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    return palette;
}

QPalette lightDesktop() {
    return QPalette(QColor(0xEF, 0xEF, 0xEF), QColor(0xEF, 0xEF, 0xEF));
}

// Installs the product's theme as the program does, over the given desktop palette.
void installOver(const QPalette& desktop) {
    // The order matters: DesktopVariant() is called once the desktop palette is in place, and
    // themePairs expects the variant in use to match that palette.
    QApplication::setPalette(desktop);
    InstallTheme(*qApp, NewPortalTheme(DefaultTheme()), DesktopVariant());
}

// Text roles of a palette and the roles they are drawn on.
struct RolePair {
    const char* name;
    QPalette::ColorRole text;
    QPalette::ColorRole background;
};
// Shared by paletteRoles and aDarkDesktopDoesNotMixIn, so a pair added here is measured for
// contrast and also compared between the two desktops. Each pair gives four contrast rows: two
// desktops times two groups.
constexpr RolePair kRolePairs[] = {
    {"window text", QPalette::WindowText, QPalette::Window},
    {"text on base", QPalette::Text, QPalette::Base},
    {"text on alternate base", QPalette::Text, QPalette::AlternateBase},
    {"text on window", QPalette::Text, QPalette::Window},
    {"button text", QPalette::ButtonText, QPalette::Button},
    {"tooltip", QPalette::ToolTipText, QPalette::ToolTipBase},
    {"selection", QPalette::HighlightedText, QPalette::Highlight},
    {"placeholder", QPalette::PlaceholderText, QPalette::Base},
    {"link on base", QPalette::Link, QPalette::Base},
    {"link on window", QPalette::Link, QPalette::Window},
    {"visited link on base", QPalette::LinkVisited, QPalette::Base},
};

}  // namespace

// The palette and theme belong to the one QApplication, so the tests are not isolated by
// themselves. Those that depend on a desktop install their own first, and cleanup() puts the light
// one back.
class ContrastTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row as well, so a dark row does not leak into the next.
    void cleanup() { installOver(lightDesktop()); }

    // Pairs of the theme's named colours as the style sheet, the cards and the status lines use them.
    void themePairs_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("background");
        struct Row {
            const char* what;
            const char* text;
            const char* background;
        };
        // The colours are names that themePairs looks up with ThemeColor after installing the
        // theme; resolving them here would read them before the row's desktop is in place. The 13
        // pairs over two desktops make 26 rows.
        const Row rows[] = {
            {"text on the window", "foreground", "background"},
            {"button", "foreground", "button"},
            {"field", "foreground", "inputBackground"},
            {"field's placeholder", "placeholder", "inputBackground"},
            {"Sign In, Continue", "foregroundOnPrimary", "primary"},
            {"Activate Lockdown", "foregroundOnError", "error"},
            {"error text on the window", "error", "background"},
            {"error text on a card", "error", "overlayBackground"},
            {"alert card, tooltip", "foreground", "overlayBackground"},
            {"menu", "foreground", "menuBackground"},
            {"header", "foreground", "headerBackground"},
            {"link on the window", "hyperlink", "background"},
            {"link on a field", "hyperlink", "inputBackground"},
        };
        for (bool dark : {false, true}) {
            for (const Row& row : rows) {
                QTest::addRow("%s desktop: %s", dark ? "dark" : "light", row.what)
                    << dark << QString(row.text) << QString(row.background);
            }
        }
    }
    void themePairs() {
        QFETCH(bool, dark);
        QFETCH(QString, text);
        QFETCH(QString, background);
        installOver(dark ? darkDesktop() : lightDesktop());
        // Checks that the desktop was recognised as dark or light before measuring; otherwise both
        // halves of the table could test the same variant unnoticed.
        QCOMPARE(AppVariant(), dark ? ThemeVariant::Dark : ThemeVariant::Light);
        const QColor fg = ThemeColor(text);
        const QColor bg = ThemeColor(background);
        // over() and luminance() ignore the background's alpha, so a translucent background would
        // give a ratio that does not match what is on the screen.
        QCOMPARE(bg.alpha(), 255);
        const double ratio = contrast(fg, bg);
        QVERIFY2(ratio >= 4.5, qPrintable(describe(fg, bg, ratio)));
    }

    // The application's palette after installation: every text role on its surface, in the groups a
    // window is drawn with.
    void paletteRoles_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("background");
        for (bool dark : {false, true}) {
            // Disabled is not measured, as WCAG sets no minimum contrast for inactive controls.
            // aDarkDesktopDoesNotMixIn still covers that group.
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                for (const RolePair& pair : kRolePairs) {
                    // Group and roles travel as int, matching the columns above, and are cast back
                    // to the enums in paletteRoles.
                    QTest::addRow("%s desktop, %s: %s", dark ? "dark" : "light",
                                  group == QPalette::Active ? "active" : "inactive", pair.name)
                        << dark << int(group) << int(pair.text) << int(pair.background);
                }
            }
        }
    }
    void paletteRoles() {
        QFETCH(bool, dark);
        QFETCH(int, group);
        QFETCH(int, text);
        QFETCH(int, background);
        installOver(dark ? darkDesktop() : lightDesktop());
        // Read back from the application, not from ThemePalette, so the check sees the colours
        // after Qt has merged them with whatever was set before.
        const QPalette palette = QApplication::palette();
        const QColor fg = palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(text));
        const QColor bg = palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(background));
        const double ratio = contrast(fg, bg);
        QVERIFY2(ratio >= 4.5, qPrintable(describe(fg, bg, ratio)));
    }

    // Nothing of a dark desktop's palette shows through: the theme sets every role itself, and the
    // program's palette is the same over a dark desktop as over a light one.
    void aDarkDesktopDoesNotMixIn() {
        // The palette is inspected before it is installed, because isBrushSet tells which roles
        // the theme set itself. A role left unset would be filled from another palette when Qt
        // resolves it.
        const QPalette theme = ThemePalette(*NewPortalTheme(DefaultTheme()), ThemeVariant::Dark);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                // NoRole lies inside the range up to NColorRoles but stands for no colour, so it
                // is passed over.
                if (role == QPalette::NoRole) continue;
                QVERIFY2(theme.isBrushSet(group, QPalette::ColorRole(role)),
                         qPrintable(QString("group %1, role %2 left to the desktop").arg(group).arg(role)));
            }
        }

        // The first palette is copied before the second install, so the comparison below is
        // between two finished results in one process.
        installOver(lightDesktop());
        const QPalette overLight = QApplication::palette();
        installOver(darkDesktop());
        // Without this the equal colours below could simply mean that the dark desktop was not
        // noticed.
        QCOMPARE(AppVariant(), ThemeVariant::Dark);
        const QPalette overDark = QApplication::palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (const RolePair& pair : kRolePairs) {
                QCOMPARE(overDark.color(group, pair.text), overLight.color(group, pair.text));
                QCOMPARE(overDark.color(group, pair.background), overLight.color(group, pair.background));
            }
        }
    }

    // Widgets as they are painted, style sheet and all: the commonest colour inside the frame is
    // the surface, and the text's strongest pixel must stand out from it.
    void paintedText_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("kind");
        for (bool dark : {false, true}) {
            // The last branch of paintedText uses the kind as the button's caption, so a new name
            // added here becomes a plain button unless it gets a branch of its own.
            for (const char* kind : {"field", "placeholder", "button", "Sign In", "Activate Lockdown", "label"}) {
                QTest::addRow("%s desktop: %s", dark ? "dark" : "light", kind) << dark << QString(kind);
            }
        }
    }
    void paintedText() {
        QFETCH(bool, dark);
        QFETCH(QString, kind);
        installOver(dark ? darkDesktop() : lightDesktop());
        std::unique_ptr<QWidget> widget;
        if (kind == "field") {
            widget = std::make_unique<QLineEdit>("demo@orvane.example");
        } else if (kind == "placeholder") {
            auto field = std::make_unique<QLineEdit>();
            field->setPlaceholderText("Email address");
            widget = std::move(field);
        } else if (kind == "label") {
            widget = std::make_unique<QLabel>("Sign in to Pellicor");
        } else {
            auto button = std::make_unique<QPushButton>(kind);
            // Set before the first painting, because Qt evaluates a style sheet's property
            // selectors when it polishes the widget and does not follow later changes by itself.
            if (kind == "Sign In") button->setProperty("importance", "high");
            if (kind == "Activate Lockdown") button->setProperty("importance", "danger");
            widget = std::move(button);
        }
        widget->resize(240, 40);
        // The widget need not be shown, since grab() renders it directly. The copy cuts 5 px from
        // each side of the 240 x 40 picture, which keeps border colours out of the counts.
        const QImage image = widget->grab().toImage().copy(QRect(5, 5, 230, 30));

        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
        }
        // The starting value is only a seed: if that colour is not in the picture its count is 0,
        // so the first entry replaces it.
        QRgb surface = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(surface)) surface = it.key();
        }
        // The search starts at the surface itself, with a ratio of 1, so a widget that paints no
        // text fails the check below. Antialiased edge pixels are blends of text and surface;
        // taking the maximum finds the pixel nearest to the full text colour.
        QColor text = QColor(surface);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (contrast(QColor(it.key()), QColor(surface)) > contrast(text, QColor(surface))) text = QColor(it.key());
        }
        const double ratio = contrast(text, QColor(surface));
        QVERIFY2(ratio >= 4.5, qPrintable(describe(text, QColor(surface), ratio)));
    }

    // The product's fixed pairs outside the theme: the sidebar, the severity markers, the takeover.
    void productPairs_data() {
        // These colours are constants and not looked up in the theme, so no desktop is installed
        // for the rows. The "large" column picks the limit: false asks for 4.5, true for 3.0.
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("large");
        QTest::newRow("sidebar greeting") << greetingColor << navyColor << false;
        QTest::newRow("sidebar item") << whiteColor << navyColor << false;
        QTest::newRow("sidebar selected item") << navyColor << accentColor << false;
        QTest::newRow("sidebar status line") << accentColor << navyColor << false;
        QTest::newRow("CRITICAL marker, takeover") << onCriticalColor << criticalColor << false;
        QTest::newRow("HIGH marker") << onHighColor << highColor << false;
        // The takeover pair with its roles swapped. With opaque colours the ratio is the same
        // either way round; it would differ if one of them became translucent.
        QTest::newRow("takeover button") << criticalColor << onCriticalColor << false;
    }
    void productPairs() {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(bool, large);
        const double ratio = contrast(text, background);
        QVERIFY2(ratio >= (large ? 3.0 : 4.5), qPrintable(describe(text, background, ratio)));
    }

    // The formula itself, at its known points.
    void ratioFormula_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("expected");
        // The two ends of the scale: 1.05 / 0.05 = 21 here, and 1 for equal colours in the next
        // row.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x74, 0xAE, 0xC1) << QColor(0x74, 0xAE, 0xC1) << 1.0;
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("white on #74AEC1") << QColor(Qt::white) << QColor(0x74, 0xAE, 0xC1) << 2.45;
        // Covers the blending step. Alpha 128 is about 0.502, so black over white shows as grey
        // 0.498, whose luminance is about 0.212, and 1.05 / 0.262 is about 4.00. Without blending
        // it would be 21.
        QTest::newRow("half black on white") << QColor(0, 0, 0, 128) << QColor(Qt::white) << 4.0;
    }
    void ratioFormula() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, expected);
        // The expected values are rounded to two decimals, so an exact comparison would fail on
        // results such as 4.542.
        QVERIFY2(std::abs(contrast(a, b) - expected) < 0.01, qPrintable(QString::number(contrast(a, b))));
    }
};

QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
