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

// Severity colours: the critical-alert takeover and the markers of the alert cards. Text on them
// is onCriticalColor and onHighColor, each at a contrast of at least 4.5:1.
inline const QColor criticalColor{176, 0, 32, 255};       // #B00020, strong red
inline const QColor onCriticalColor{255, 255, 255, 255};  // #FFFFFF
inline const QColor highColor{214, 127, 0, 255};          // #D67F00, amber
inline const QColor onHighColor{20, 45, 72, 255};         // #142D48

}  // namespace orvane::ui
