#pragma once

// Bringing a window to the front when the person asked for it somewhere else: a second start of
// the program, a click on one of its notifications. UI thread only.

#include <QString>

class QWidget;

namespace orvane::ui {

// Whether TOKEN can be an activation token or startup ID as launchers and notification servers
// make them: 1 to 256 printable ASCII characters without spaces. Anything else is not passed on.
bool IsActivationToken(const QString& token);

// Shows WINDOW (restored if minimised), raises it and asks for the focus. On Wayland a window may
// take the focus only with the compositor's activation token for the person's action: TOKEN, where
// the launcher or the notification server gave one, is used for this request and never kept for
// another. Without one (or elsewhere) the desktop decides, as for any request. The token goes to
// the desktop directly, never through the process's environment, which other threads read.
void BringToFront(QWidget* window, const QString& token = {});

// Asks the desktop to activate WINDOW, shown, with TOKEN (checked by IsActivationToken), where the
// platform takes activation tokens (Wayland's xdg-activation protocol); false where it does not,
// and the window is then activated as any other. One implementation per platform
// (window_activation_wayland.cpp, window_activation_windows.cpp).
bool ActivateWithToken(QWidget* window, const QString& token);

}  // namespace orvane::ui
