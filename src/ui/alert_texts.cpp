#include "alert_texts.h"

#include "base/time_util.h"

namespace orvane::ui {

QString ShownText(std::string_view text, TextLines lines) {
    return QString::fromStdString(DisplayText(text, lines));
}

QString ShownField(std::string_view text) {
    return QString::fromStdString(Isolated(DisplayText(text)));
}

QString valueOrUnknown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("Not provided") : text;
}

QString AlertSeverityText(const AlertItem& item) {
    return item.Severity.empty() ? QStringLiteral("Alert") : ShownField(item.Severity);
}

QString AlertTimeText(const AlertItem& item) {
    if (!item.TimeKnown) return QStringLiteral("time unknown");
    return QString::fromStdString(FormatCardTime(item.CreatedAt));
}

QString AlertMetaLine(const AlertItem& item) {
    return AlertSeverityText(item) + QString::fromUtf8("  \u2022  ") + AlertTimeText(item);
}

QString AlertSiteLine(const AlertItem& item) {
    return QStringLiteral("Site: ") + valueOrUnknown(ShownField(item.SiteName));
}

}  // namespace orvane::ui
