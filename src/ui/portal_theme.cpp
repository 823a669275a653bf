#include "portal_theme.h"

#include "palette.h"

namespace orvane::ui {

QColor PortalTheme::Color(const QString& name, ThemeVariant variant) const {
    if (name == QLatin1String("button")) return whiteColor;
    if (name == QLatin1String("primary")) return accentColor;
    if (name == QLatin1String("background")) return paleColor;
    if (name == QLatin1String("foreground")) return navyColor;
    if (name == QLatin1String("disabledButton")) return paleColor;
    if (name == QLatin1String("inputBackground")) return whiteColor;
    return m_theme->Color(name, variant);
}

std::shared_ptr<PortalTheme> NewPortalTheme(std::shared_ptr<const Theme> base) {
    return std::make_shared<PortalTheme>(std::move(base));
}

}  // namespace orvane::ui
