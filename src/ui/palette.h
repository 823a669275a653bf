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

// The theme's text colours and the surfaces behind them, each pair at a contrast of at least 4.5:1.
// White text reads at 2.4:1 on the accent, so the buttons and the selection that carry white text use
// the accent darkened to the first shade of the same hue that reaches 4.5:1; the accent itself stays
// where navy is drawn on it, or it on navy (the sidebar).
inline const QColor primaryColor{65, 126, 146, 255};       // #417E92, the accent darkened
inline const QColor onPrimaryColor{255, 255, 255, 255};    // #FFFFFF
inline const QColor errorColor{222, 26, 12, 255};          // #DE1A0C: text on white and pale, and under white
inline const QColor onErrorColor{255, 255, 255, 255};      // #FFFFFF
inline const QColor placeholderColor{118, 118, 118, 255};  // #767676, on white
inline const QColor linkColor{0, 103, 244, 255};           // #0067F4, on white and pale

// Severity colours: the critical-alert takeover and the markers of the alert cards. Text on them
// is onCriticalColor and onHighColor, each at a contrast of at least 4.5:1.
inline const QColor criticalColor{176, 0, 32, 255};       // #B00020, strong red
inline const QColor onCriticalColor{255, 255, 255, 255};  // #FFFFFF
inline const QColor highColor{214, 127, 0, 255};          // #D67F00, amber
inline const QColor onHighColor{20, 45, 72, 255};         // #142D48

}  // namespace orvane::ui
