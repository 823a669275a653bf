#include "portal_theme.h"

#include <map>

#include "palette.h"

namespace orvane::ui {

namespace {

// Every colour that text is drawn in or on. The text is navy in every variant, so the surfaces
// under it are fixed as well: a dark desktop must not put a dark card or tooltip behind navy text.
const std::map<QString, QColor>& fixedColors() {
    static const std::map<QString, QColor> colors = {
        {"button", whiteColor},
        {"primary", primaryColor},
        {"background", paleColor},
        {"foreground", navyColor},
        {"disabledButton", paleColor},
        {"inputBackground", whiteColor},
        {"overlayBackground", whiteColor},
        {"menuBackground", whiteColor},
        {"headerBackground", paleColor},
        {"foregroundOnPrimary", onPrimaryColor},
        {"error", errorColor},
        {"foregroundOnError", onErrorColor},
        {"placeholder", placeholderColor},
        {"hyperlink", linkColor},
        {"disabled", QColor(0, 0, 0, 0x42)},
    };
    return colors;
}

}  // namespace

QColor PortalTheme::Color(const QString& name, ThemeVariant variant) const {
    const auto& colors = fixedColors();
    const auto it = colors.find(name);
    if (it != colors.end()) return it->second;
    return m_theme->Color(name, variant);
}

std::shared_ptr<PortalTheme> NewPortalTheme(std::shared_ptr<const Theme> base) {
    return std::make_shared<PortalTheme>(std::move(base));
}

}  // namespace orvane::ui
