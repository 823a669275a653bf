#include "theme_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

#include "base/log.h"

namespace orvane::ui {

// Segoe UI since Windows Vista; Tahoma and Arial where it is missing (an older or stripped-down
// system, or Wine); last the theme's own DejaVu Sans, which comes with the program, so that the
// toolkit never falls back to whatever it finds (a symbol font, say).
QStringList TextFamilies() {
    return {"Segoe UI", "Tahoma", "Arial", "DejaVu Sans"};
}

QStringList MonospaceFamilies() {
    return {"Consolas", "Courier New", "DejaVu Sans"};
}

void LoadBundledFonts() {
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath("fonts/DejaVuSans.ttf");
    if (QFontDatabase::addApplicationFont(path) < 0) {
        log::Print("The bundled font could not be loaded:", QDir::toNativeSeparators(path).toStdString());
    }
}

}  // namespace orvane::ui
