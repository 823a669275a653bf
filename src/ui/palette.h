#pragma once

// The product's colours. Constants: any thread.

#include <QColor>

namespace orvane::ui {

// The product palette; the one definition of these colours.
inline const QColor navyColor{20, 45, 72, 255};       // #142D48
inline const QColor accentColor{116, 174, 193, 255};  // #74AEC1
inline const QColor paleColor{241, 245, 249, 255};    // #F1F5F9
inline const QColor whiteColor{255, 255, 255, 255};   // #FFFFFF
inline const QColor greetingColor{255, 255, 255, 255};

}  // namespace orvane::ui
