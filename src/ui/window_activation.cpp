#include "window_activation.h"

#include <algorithm>

#include <QGuiApplication>
#include <QWidget>

namespace orvane::ui {

bool IsActivationToken(const QString& token) {
    return !token.isEmpty() && token.size() <= 256 &&
           std::ranges::all_of(token, [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

void BringToFront(QWidget* window, const QString& token) {
    // Qt's Wayland platform activates a window with the token in XDG_ACTIVATION_TOKEN, and
    // removes the variable once used; it is removed here too, so that it serves this request only.
    const bool useToken =
        QGuiApplication::platformName().startsWith(QLatin1String("wayland")) && IsActivationToken(token);
    if (useToken) qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
    window->show();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    if (useToken) qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace orvane::ui
