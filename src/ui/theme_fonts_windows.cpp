#include "theme_fonts.h"

namespace orvane::ui {

// Segoe UI since Windows Vista; Tahoma and Arial where it is missing (an older or stripped-down
// system, or Wine), never a symbol font that the toolkit might otherwise fall back to.
QStringList TextFamilies() {
    return {"Segoe UI", "Tahoma", "Arial"};
}

QStringList MonospaceFamilies() {
    return {"Consolas", "Courier New"};
}

}  // namespace orvane::ui
