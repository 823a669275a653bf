#pragma once

// The texts shown of an alert: the same words on its card, in the takeover and to a screen
// reader. Pure; UI thread (Qt strings).

#include <string_view>

#include <QString>

#include "base/display_text.h"
#include "monitoring/alerts.h"

namespace orvane::ui {

// A text of the portal's as it is shown: DisplayText (nothing hidden in it can reorder, hide or
// forge what is drawn around it), in Qt's form. Every view shows portal text through this.
QString ShownText(std::string_view text, TextLines lines = TextLines::Single);

// A field of a line that the program joins from several: ShownText, isolated where it holds
// right-to-left letters, so that it cannot pull the rest of the line across it.
QString ShownField(std::string_view text);

// The text, or "Not provided" when it is empty.
QString valueOrUnknown(const QString& text);

// The alert's severity word, or "Alert" when it has none.
QString AlertSeverityText(const AlertItem& item);
// When it was created, in local time: "05 Mar 2024 at 14:07".
QString AlertTimeText(const AlertItem& item);
// "<severity>  •  <time>".
QString AlertMetaLine(const AlertItem& item);
// "Site: <name>", or "Site: Not provided".
QString AlertSiteLine(const AlertItem& item);

}  // namespace orvane::ui
