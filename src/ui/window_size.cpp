#include "window_size.h"

#include <algorithm>

#include <QApplication>
#include <QScreen>
#include <QStyle>

namespace orvane::ui {

QSize OpeningSize(QSize wanted, QSize available, QSize frame) {
    const QSize room = (available - frame).expandedTo(QSize(1, 1));
    return wanted.boundedTo(room);
}

QSize OpeningSize(QSize wanted, const QScreen* screen) {
    if (screen == nullptr) return wanted;
    // Before the window is shown its frame is unknown: the style's title bar and a border each side.
    constexpr int kBorder = 4;
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return OpeningSize(wanted, screen->availableGeometry().size(), QSize(2 * kBorder, titleBar + 2 * kBorder));
}

}  // namespace orvane::ui
