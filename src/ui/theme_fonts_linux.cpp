#include "theme_fonts.h"

namespace orvane::ui {

QStringList TextFamilies() {
    return {"DejaVu Sans"};
}

QStringList MonospaceFamilies() {
    return {"DejaVu Sans Mono"};
}

}  // namespace orvane::ui
