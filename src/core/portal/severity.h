#pragma once

// How urgent an alert's severity word is: the one rule that the takeover, the notification's
// urgency and time-out, the card's colour and the tray's red state all follow. Pure; any thread.

#include <string_view>

namespace orvane {

enum class SeverityLevel { Critical, High, Neutral };

// The word as it is shown (DisplayText: invisible characters gone), without the blanks around it,
// in any letter case: "critical", " Critical " and "CRITICAL" are all Critical, likewise HIGH.
// Every other word, and none, is Neutral. The word shown stays as the portal spelled it.
SeverityLevel SeverityLevelOf(std::string_view severity);

}  // namespace orvane
