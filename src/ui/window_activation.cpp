/*
 * Shows and raises a window, then asks for the focus with the token if it passes the check, else
 * through Qt.
 */
#include "window_activation.h"

#include <algorithm>

#include <QWidget>

namespace orvane::ui {

bool IsActivationToken(const QString& token) {
    return !token.isEmpty() && token.size() <= 256 &&
           std::ranges::all_of(token, [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

void BringToFront(QWidget* window, const QString& token) {
    // Shown first, as a window never shown may have no handle to activate.
    window->show();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    if (IsActivationToken(token) && ActivateWithToken(window, token)) return;
    window->activateWindow();
}

}  // namespace orvane::ui
