#include "theme_fonts.h"

namespace orvane::ui {

QStringList TextFamilies() {
    return {"DejaVu Sans"};
}

QStringList MonospaceFamilies() {
    return {"DejaVu Sans Mono"};
}

// The package depends on the system's fonts.
void LoadBundledFonts() {}

}  // namespace orvane::ui
