/*
 * Answers requests for colours, sizes, fonts and icons from built-in tables, and keeps the one
 * installed theme and variant that AppTheme, AppVariant, ThemeColor and ThemeSize read.
 * InstallTheme replaces that pair first, then gives the application a palette, a font and a style
 * sheet made from it. Until it is called, the default theme in its light variant answers. A colour
 * or size name the base theme lacks gives transparent or zero and is not reported.
 */
#include "theme.h"
#include "theme_fonts.h"

#include <map>

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace orvane::ui {
namespace {

struct Pair {
    QColor light;
    QColor dark;
};

// Built on the first call and shared after that. A fourth number in a colour is its alpha: 0x42 is
// 66 of 255, about 26%, so "disabled", "hover" or "selection" let what lies beneath show through
// and look different on different surfaces.
const std::map<QString, Pair>& baseColors() {
    static const std::map<QString, Pair> colors = {
        {"background", {QColor(0xF5, 0xF5, 0xF5), QColor(0x17, 0x17, 0x18)}},
        {"button", {QColor(0xE4, 0xE4, 0xE4), QColor(0x28, 0x29, 0x2E)}},
        {"disabledButton", {QColor(0xE5, 0xE5, 0xE5), QColor(0x39, 0x39, 0x3A)}},
        {"disabled", {QColor(0, 0, 0, 0x42), QColor(0xFF, 0xFF, 0xFF, 0x42)}},
        {"error", {QColor(0xF4, 0x43, 0x36), QColor(0xF4, 0x43, 0x36)}},
        {"focus", {QColor(0x00, 0x6C, 0xFF, 0x2A), QColor(0x00, 0x6C, 0xFF, 0x2A)}},
        {"foreground", {QColor(0x56, 0x56, 0x56), QColor(0xF3, 0xF3, 0xF3)}},
        {"foregroundOnError", {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)}},
        {"foregroundOnPrimary", {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)}},
        {"foregroundOnSuccess", {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)}},
        {"foregroundOnWarning", {QColor(0xFF, 0xFF, 0xFF), QColor(0xFF, 0xFF, 0xFF)}},
        {"headerBackground", {QColor(0xF9, 0xF9, 0xF9), QColor(0x1B, 0x1B, 0x1B)}},
        {"hover", {QColor(0, 0, 0, 0x0F), QColor(0xFF, 0xFF, 0xFF, 0x0F)}},
        {"hyperlink", {QColor(0x00, 0x6C, 0xFF), QColor(0x00, 0x6C, 0xFF)}},
        {"inputBackground", {QColor(0xF3, 0xF3, 0xF3), QColor(0x20, 0x20, 0x23)}},
        {"inputBorder", {QColor(0xE3, 0xE3, 0xE3), QColor(0x39, 0x39, 0x3A)}},
        {"menuBackground", {QColor(0xF5, 0xF5, 0xF5), QColor(0x28, 0x29, 0x2E)}},
        {"overlayBackground", {QColor(0xFF, 0xFF, 0xFF), QColor(0x18, 0x1D, 0x25)}},
        {"placeholder", {QColor(0x88, 0x88, 0x88), QColor(0xB2, 0xB2, 0xB2)}},
        {"pressed", {QColor(0, 0, 0, 0x19), QColor(0xFF, 0xFF, 0xFF, 0x66)}},
        {"primary", {QColor(0x29, 0x6F, 0xF6), QColor(0x29, 0x6F, 0xF6)}},
        {"scrollBar", {QColor(0, 0, 0, 0x99), QColor(0xFF, 0xFF, 0xFF, 0x99)}},
        {"selection", {QColor(0x00, 0x6C, 0xFF, 0x40), QColor(0x00, 0x6C, 0xFF, 0x40)}},
        {"separator", {QColor(0xE3, 0xE3, 0xE3), QColor(0x00, 0x00, 0x00)}},
        {"shadow", {QColor(0, 0, 0, 0x33), QColor(0, 0, 0, 0x66)}},
        {"success", {QColor(0x43, 0xF4, 0x36), QColor(0x43, 0xF4, 0x36)}},
        {"warning", {QColor(0xFF, 0x98, 0x00), QColor(0xFF, 0x98, 0x00)}},
    };
    return colors;
}

const std::map<QString, float>& baseSizes() {
    static const std::map<QString, float> sizes = {
        {"captionText", 11},    {"headingText", 24}, {"iconInline", 20},     {"innerPadding", 8}, {"inputBorder", 1},
        {"inputRadius", 5},     {"lineSpacing", 4},  {"padding", 4},         {"scrollBar", 12},   {"scrollBarSmall", 3},
        {"selectionRadius", 3}, {"separator", 1},    {"subHeadingText", 18}, {"text", 14},        {"windowTitle", 20},
    };
    return sizes;
}

// Freedesktop icon names for the few icons the program uses.
QString freedesktopName(const QString& name) {
    static const std::map<QString, QString> names = {{"home", "go-home"},
                                                     {"info", "dialog-information"},
                                                     {"settings", "preferences-system"},
                                                     {"logout", "system-log-out"},
                                                     {"warning", "dialog-warning"}};
    // A name without an entry is passed on unchanged, so a caller may also give a Freedesktop name
    // directly.
    const auto it = names.find(name);
    return it == names.end() ? name : it->second;
}

// A small drawn icon, for desktops whose icon theme lacks one.
QIcon drawnIcon(const QString& name, const QColor& colour) {
    QPixmap pixmap(64, 64);
    // A new pixmap's contents are undefined until filled; without this the icon could have a
    // random background. All the shapes below use this 64 by 64 grid.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (name == "home") {
        QPainterPath roof;
        roof.moveTo(8, 30);
        roof.lineTo(32, 8);
        roof.lineTo(56, 30);
        p.drawPath(roof);
        p.drawRect(16, 30, 32, 26);
    } else if (name == "info") {
        p.drawEllipse(QPointF(32, 32), 26, 26);
        p.drawLine(32, 28, 32, 46);
        // With a round cap, a point is drawn as a dot as wide as the pen, here 6 pixels.
        p.drawPoint(32, 19);
    } else if (name == "settings") {
        p.drawEllipse(QPointF(32, 32), 11, 11);
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(32, 32);
            // Each tooth is the same stroke turned about the centre in steps of 45 degrees. For i
            // = 0 it runs down from y = 49 to 57; for i = 2, turned by 90 degrees, it runs left
            // from x = 15 to 7. Saving and restoring around it keeps the turns from adding up.
            p.rotate(i * 45.0);
            p.drawLine(0, 17, 0, 25);
            p.restore();
        }
    } else if (name == "logout") {
        p.drawPolyline(QPolygon({QPoint(30, 10), QPoint(10, 10), QPoint(10, 54), QPoint(30, 54)}));
        p.drawLine(24, 32, 56, 32);
        p.drawPolyline(QPolygon({QPoint(44, 20), QPoint(56, 32), QPoint(44, 44)}));
    } else if (name == "warning") {
        p.drawPolygon(QPolygon({QPoint(32, 7), QPoint(58, 54), QPoint(6, 54)}));
        p.drawLine(32, 24, 32, 38);
        p.drawPoint(32, 46);
    } else {
        // A plain square stands for a name that has no drawing, so the caller still gets a visible
        // icon.
        p.drawRect(12, 12, 40, 40);
    }
    return QIcon(pixmap);
}

// Holds no state of its own: colours and sizes come from the tables above, font families from the
// platform's lists. One instance can therefore serve the whole program.
class BaseTheme final : public Theme {
public:
    QColor Color(const QString& name, ThemeVariant variant) const override {
        const auto& colors = baseColors();
        const auto it = colors.find(name);
        if (it == colors.end()) return Qt::transparent;
        return variant == ThemeVariant::Dark ? it->second.dark : it->second.light;
    }
    QFont Font(const TextStyle& style) const override {
        QFont font;
        // The families are tried in the list's order; the style hint set next guides the choice
        // when none of them is found.
        font.setFamilies(style.monospace ? MonospaceFamilies() : TextFamilies());
        font.setStyleHint(style.monospace ? QFont::Monospace : QFont::SansSerif);
        font.setPixelSize(static_cast<int>(Size("text")));
        font.setBold(style.bold);
        font.setItalic(style.italic);
        font.setUnderline(style.underline);
        return font;
    }
    QIcon Icon(const QString& name) const override {
        // The desktop's icon theme is asked first and gives a null icon when it has no such name.
        // Only then is the icon drawn, in the foreground of the theme installed at that moment,
        // which need not be this one. A drawn icon keeps its colour when the theme changes later,
        // so it has to be asked for again.
        const QIcon themed = QIcon::fromTheme(freedesktopName(name));
        if (!themed.isNull()) return themed;
        return drawnIcon(name, ThemeColor("foreground"));
    }
    float Size(const QString& name) const override {
        const auto& sizes = baseSizes();
        const auto it = sizes.find(name);
        return it == sizes.end() ? 0.0F : it->second;
    }
};

// The theme pointer must not be null, as AppTheme dereferences it unchecked. The initial values
// let the lookups work before any theme is installed.
struct Installed {
    std::shared_ptr<const Theme> theme = DefaultTheme();
    ThemeVariant variant = ThemeVariant::Light;
};

// A local static is built on first use, so the order in which source files initialise their
// globals does not matter.
Installed& installed() {
    static Installed state;
    return state;
}

// Writes the alpha first, as style sheets read it in the "#AARRGGBB" form: black with alpha 0x42
// becomes "#42000000". The plain "#RRGGBB" form would lose the transparency.
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

}  // namespace

std::shared_ptr<const Theme> DefaultTheme() {
    static const auto theme = std::make_shared<const BaseTheme>();
    return theme;
}

// Call it before InstallTheme, which replaces the application's palette: afterwards this would
// judge the installed theme instead of the desktop. Lightness runs from 0 to 255, with 128 as the
// first light value; a window of 0x17, 0x17, 0x18 comes out near 23 and is dark, one of 0xF5 is
// 245 and light.
ThemeVariant DesktopVariant() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ThemeVariant::Dark : ThemeVariant::Light;
}

QPalette ThemePalette(const Theme& theme, ThemeVariant variant) {
    auto c = [&](const char* name) { return theme.Color(name, variant); };
    // Built from the button and window colours, every role of every group is set: none is left for
    // the desktop's palette to fill in (a dark desktop's would put light text on light surfaces).
    QPalette palette(c("button"), c("background"));
    // Without a group, setColor writes the role for the active, inactive and disabled groups
    // together.
    palette.setColor(QPalette::Window, c("background"));
    palette.setColor(QPalette::WindowText, c("foreground"));
    palette.setColor(QPalette::Base, c("inputBackground"));
    palette.setColor(QPalette::AlternateBase, c("background"));
    palette.setColor(QPalette::Text, c("foreground"));
    palette.setColor(QPalette::Button, c("button"));
    palette.setColor(QPalette::ButtonText, c("foreground"));
    palette.setColor(QPalette::BrightText, c("foregroundOnError"));
    palette.setColor(QPalette::Highlight, c("primary"));
    palette.setColor(QPalette::HighlightedText, c("foregroundOnPrimary"));
    palette.setColor(QPalette::PlaceholderText, c("placeholder"));
    palette.setColor(QPalette::ToolTipBase, c("overlayBackground"));
    palette.setColor(QPalette::ToolTipText, c("foreground"));
    palette.setColor(QPalette::Link, c("hyperlink"));
    palette.setColor(QPalette::LinkVisited, c("hyperlink"));
    // These come after the general settings, which would otherwise overwrite them with the
    // full-strength foreground.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c("disabled"));
    palette.setColor(QPalette::Disabled, QPalette::Text, c("disabled"));
    return palette;
}

void InstallTheme(QApplication& app, std::shared_ptr<const Theme> theme, ThemeVariant variant) {
    installed() = Installed{std::move(theme), variant};
    // The parameter has been moved from by now, so the theme is read back from where it is kept.
    const Theme& t = *installed().theme;
    auto c = [&](const char* name) { return t.Color(name, variant); };

    const QPalette palette = ThemePalette(t, variant);
    app.setPalette(palette);
    // An empty style means the regular, proportional text font.
    app.setFont(t.Font({}));

    // A field's text colours come from the palette: a `color` in its rule would also paint the
    // placeholder in that colour at half opacity, 3.0:1 on white.
    const QString sheet = QString(R"(
QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 7px 14px; }
QPushButton:hover { border-color: %4; }
QPushButton:disabled { background: %5; color: %6; }
QPushButton[importance="high"] { background: %4; color: %7; border: none; }
QPushButton[importance="danger"] { background: %8; color: %9; border: none; }
QPushButton[importance="high"]:disabled, QPushButton[importance="danger"]:disabled { background: %5; color: %6; }
QLineEdit { background: %10; border: 1px solid %3; border-radius: 4px; padding: 7px; }
QLineEdit:focus { border: 2px solid %4; padding: 6px; }
QPushButton:focus { border: 2px solid %4; padding: 6px 13px; }
QPushButton[importance="high"]:focus, QPushButton[importance="danger"]:focus { border: 2px solid %2; padding: 5px 12px; }
)")
                              .arg(css(c("button")), css(c("foreground")), css(c("inputBorder")), css(c("primary")),
                                   css(c("disabledButton")), css(c("disabled")), css(c("foregroundOnPrimary")),
                                   css(c("error")), css(c("foregroundOnError")))
                              .arg(css(c("inputBackground")));
    // Focus borders are thicker, so padding shrinks to keep the size: a plain button has 1 + 7
    // pixels above its text, focused 2 + 6; an important one has no border and 7, focused 2 + 5.
    // Change them together. Important buttons need their own disabled rule, since their background
    // rule ties with the general one and, coming later, wins. Nine colours are filled in by the
    // first call, and %10 by the second. Setting the sheet replaces the application's previous
    // one.
    app.setStyleSheet(sheet);
}

// The reference is good until the next InstallTheme, which may release the theme behind it; do not
// keep it.
const Theme& AppTheme() {
    return *installed().theme;
}
ThemeVariant AppVariant() {
    return installed().variant;
}
// Looked up at each call, so a colour stored by a caller does not follow a later change of theme.
QColor ThemeColor(const QString& name) {
    return AppTheme().Color(name, AppVariant());
}
float ThemeSize(const QString& name) {
    return AppTheme().Size(name);
}

}  // namespace orvane::ui
