/*
 * Checks which colours PortalTheme decides itself and which it leaves to its base theme. One table
 * lists names with a fixed colour, the same for light and dark; another lists names that must give
 * exactly what a marker base gives for each variant. The last test puts the default theme
 * underneath and looks at both kinds of name, and at icons.
 */
#include <QtTest>

#include "palette.h"
#include "portal_theme.h"

using namespace orvane::ui;

namespace {

// A base theme whose colours are recognisable, so that pass-through can be checked exactly.
class MarkerTheme final : public Theme {
public:
    // Red comes from the name, 0 to 199, and green from the variant: a hash of 1234 gives (34, 1,
    // 3) for Dark and (34, 2, 3) for Light. A wrong variant therefore shows, though two names may
    // share a red.
    QColor Color(const QString& name, ThemeVariant variant) const override {
        return QColor(static_cast<int>(qHash(name) % 200), variant == ThemeVariant::Dark ? 1 : 2, 3);
    }
    QFont Font(const TextStyle&) const override { return {}; }
    QIcon Icon(const QString&) const override { return {}; }
    float Size(const QString&) const override { return 0; }
};

}  // namespace

class PortalThemeTest : public QObject {
    Q_OBJECT

private slots:
    void fixedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("button") << "button" << whiteColor;
        QTest::newRow("primary") << "primary" << primaryColor;
        QTest::newRow("background") << "background" << paleColor;
        QTest::newRow("foreground") << "foreground" << navyColor;
        QTest::newRow("disabledButton") << "disabledButton" << paleColor;
        QTest::newRow("inputBackground") << "inputBackground" << whiteColor;
        QTest::newRow("overlayBackground") << "overlayBackground" << whiteColor;
        QTest::newRow("menuBackground") << "menuBackground" << whiteColor;
        QTest::newRow("headerBackground") << "headerBackground" << paleColor;
        QTest::newRow("foregroundOnPrimary") << "foregroundOnPrimary" << onPrimaryColor;
        QTest::newRow("error") << "error" << errorColor;
        QTest::newRow("foregroundOnError") << "foregroundOnError" << onErrorColor;
        QTest::newRow("placeholder") << "placeholder" << placeholderColor;
        QTest::newRow("hyperlink") << "hyperlink" << linkColor;
    }
    void fixedNames() {
        QFETCH(QString, name);
        QFETCH(QColor, expected);
        PortalTheme theme(std::make_shared<MarkerTheme>());
        // The marker base differs between variants, so a name passed on to it could not match the
        // one expected colour in both checks.
        QCOMPARE(theme.Color(name, ThemeVariant::Light), expected);
        QCOMPARE(theme.Color(name, ThemeVariant::Dark), expected);
    }

    void otherNamesComeFromTheBaseForTheVariant_data() {
        QTest::addColumn<QString>("name");
        // Near misses belong here: "Primary" and "primary " differ from a fixed name by case or a
        // trailing blank and must not match it. The empty name goes to the base too.
        for (const char* name : {"Primary", "primary ", "Error", "foregroundOnSuccess", "hover", "focus", "separator",
                                 "shadow", "selection", "scrollBar", ""}) {
            QTest::newRow(name) << QString(name);
        }
    }
    void otherNamesComeFromTheBaseForTheVariant() {
        QFETCH(QString, name);
        auto base = std::make_shared<MarkerTheme>();
        PortalTheme theme(base);
        for (auto variant : {ThemeVariant::Light, ThemeVariant::Dark}) {
            QCOMPARE(theme.Color(name, variant), base->Color(name, variant));
        }
    }

    void defaultBaseHasLightAndDarkVariants() {
        auto theme = NewPortalTheme(DefaultTheme());
        // A name left to the base keeps its two variants, while the fixed names below hold even
        // when Dark is asked for.
        QVERIFY(theme->Color("separator", ThemeVariant::Light) != theme->Color("separator", ThemeVariant::Dark));
        QCOMPARE(theme->Color("background", ThemeVariant::Dark), paleColor);
        QCOMPARE(theme->Color("foreground", ThemeVariant::Dark), navyColor);
        for (const char* icon : {"home", "info", "settings", "logout", "warning"}) QVERIFY(!theme->Icon(icon).isNull());
    }
};

QTEST_MAIN(PortalThemeTest)
#include "portal_theme_test.moc"
