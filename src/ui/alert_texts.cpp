/*
 * Builds the translated lines shown for an alert: text from the portal passes through DisplayText,
 * and a field joined with other words is isolated as well.
 */
#include "alert_texts.h"

#include "base/time_util.h"
#include "translation.h"

namespace orvane::ui {

QString ShownText(std::string_view text, TextLines lines) {
    return QString::fromStdString(DisplayText(text, lines));
}

QString ShownField(std::string_view text) {
    return QString::fromStdString(Isolated(DisplayText(text)));
}

QString valueOrUnknown(const QString& text) {
    return text.isEmpty() ? Translated("AlertTexts", "Not provided", "a field the portal left empty") : text;
}

QString AlertSeverityText(const AlertItem& item) {
    return item.Severity.empty() ? Translated("AlertTexts", "Alert", "the severity word of an alert that has none")
                                 : ShownField(item.Severity);
}

QString AlertTimeText(const AlertItem& item) {
    // Checked first, so that CreatedAt is not formatted as a real date when the time is unknown.
    if (!item.TimeKnown) return Translated("AlertTexts", "time unknown");
    return QString::fromStdString(FormatCardTime(item.CreatedAt));
}

// The card painter finds the severity word by searching for this exact bullet and its blanks;
// change both together.
QString AlertMetaLine(const AlertItem& item) {
    return AlertSeverityText(item) + QString::fromUtf8("  \u2022  ") + AlertTimeText(item);
}

QString AlertSiteLine(const AlertItem& item) {
    return Translated("AlertTexts", "Site: %1", "%1 is the site's name").arg(valueOrUnknown(ShownField(item.SiteName)));
}

}  // namespace orvane::ui
