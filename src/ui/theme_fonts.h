#pragma once

// The families the theme's text is drawn in, the platform's own first: what the theme's sizes and
// weights were set for (DejaVu Sans on Linux; Segoe UI on Windows, which every Windows has), then
// what stands in where that is missing. One implementation per platform (theme_fonts_linux.cpp,
// theme_fonts_windows.cpp). UI thread.

#include <QStringList>

namespace orvane::ui {

QStringList TextFamilies();
QStringList MonospaceFamilies();

// Adds the fonts that come with the program (on Windows, DejaVu Sans in the "fonts" folder beside
// the executable, the last of the families above) to the ones the toolkit knows, so that some
// family of the list is always there. Once, after the application object exists.
void LoadBundledFonts();

}  // namespace orvane::ui
