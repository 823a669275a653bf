#pragma once

// The theme interface (named colours, sizes, icons, text styles), the base theme with light and
// dark variants, and its installation into the application. UI thread only.

#include <memory>

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;
class QPalette;

namespace orvane::ui {

enum class ThemeVariant { Light, Dark };

struct TextStyle {
    bool bold = false;
    bool italic = false;
    bool monospace = false;
    bool symbol = false;
    int tabWidth = 0;
    bool underline = false;
};

// A colour theme: named colours per variant, fonts, icons and sizes.
class Theme {
public:
    Theme() = default;
    Theme(const Theme&) = delete;
    Theme& operator=(const Theme&) = delete;
    virtual ~Theme() = default;

    virtual QColor Color(const QString& name, ThemeVariant variant) const = 0;
    virtual QFont Font(const TextStyle& style) const = 0;
    virtual QIcon Icon(const QString& name) const = 0;
    virtual float Size(const QString& name) const = 0;
};

// The built-in theme with a light and a dark variant.
std::shared_ptr<const Theme> DefaultTheme();

// The variant the desktop prefers, judged from the platform's palette.
ThemeVariant DesktopVariant();

// The application palette of a theme: every role of every colour group set from the theme.
QPalette ThemePalette(const Theme& theme, ThemeVariant variant);

// Installs a theme as the application's: palette, style sheet, and the answer of AppTheme().
void InstallTheme(QApplication& app, std::shared_ptr<const Theme> theme, ThemeVariant variant);
const Theme& AppTheme();
ThemeVariant AppVariant();
// A colour of the installed theme in the installed variant.
QColor ThemeColor(const QString& name);
float ThemeSize(const QString& name);

}  // namespace orvane::ui
