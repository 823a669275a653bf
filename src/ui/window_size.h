#pragma once

// The size a window opens at: never larger than the screen's area for windows (the taskbar and
// panels left out), at any scaling. UI thread.

#include <QSize>

class QScreen;

namespace orvane::ui {

// `wanted` where it fits on `screen` together with the frame the window manager adds; else as much
// of it as fits, each side on its own. No screen: `wanted`.
QSize OpeningSize(QSize wanted, const QScreen* screen);

// The same on numbers: `available` is the screen's area for windows, `frame` what the title bar
// and borders add around the window's contents.
QSize OpeningSize(QSize wanted, QSize available, QSize frame);

}  // namespace orvane::ui
