#include "window_activation.h"

namespace orvane::ui {

// Windows has no activation tokens: its own foreground rules decide.
bool ActivateWithToken(QWidget*, const QString&) {
    return false;
}

}  // namespace orvane::ui
