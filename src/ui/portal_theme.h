#pragma once

// The product's theme over a base theme. UI thread only.

#include <memory>

#include "theme.h"

namespace orvane::ui {

// The product's theme: the colours of text and of the surfaces under it fixed to the palette in
// every variant (a light theme whatever the desktop's); every other question goes to the wrapped
// base theme unchanged.
class PortalTheme final : public Theme {
public:
    explicit PortalTheme(std::shared_ptr<const Theme> base) : m_theme(std::move(base)) {}

    QColor Color(const QString& name, ThemeVariant variant) const override;
    QFont Font(const TextStyle& style) const override { return m_theme->Font(style); }
    QIcon Icon(const QString& name) const override { return m_theme->Icon(name); }
    float Size(const QString& name) const override { return m_theme->Size(name); }

private:
    std::shared_ptr<const Theme> m_theme;
};

std::shared_ptr<PortalTheme> NewPortalTheme(std::shared_ptr<const Theme> base);

}  // namespace orvane::ui
