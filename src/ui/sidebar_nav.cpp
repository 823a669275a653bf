#include "sidebar_nav.h"

#include <QMouseEvent>
#include <QPainter>

#include "palette.h"
#include "widgets.h"

namespace orvane::ui {

SidebarNavItem::SidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_title(title), m_icon(icon), m_onTap(std::move(onTap)) {
    setObjectName("nav-" + title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setAccessibleName(title);
}

QColor SidebarNavItem::backgroundColor() const {
    return m_selected ? accentColor : QColor(Qt::transparent);
}
QColor SidebarNavItem::titleColor() const {
    return m_selected ? navyColor : QColor(Qt::white);
}

void SidebarNavItem::Tapped() {
    if (m_onTap) m_onTap();
}

void SidebarNavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(rect(), 8, 8);

    const int pad = ThemePadding();
    const int iconSide = 20;
    const QRect iconRect(pad * 2, (height() - iconSide) / 2, iconSide, iconSide);
    m_icon.paint(&painter, iconRect);

    QFont font = this->font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(titleColor());
    const QRect textRect(iconRect.right() + pad * 2, 0, width() - iconRect.right() - pad * 3, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
}

void SidebarNavItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Tapped();
    QWidget::mouseReleaseEvent(event);
}

SidebarNavItem* newSidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap) {
    return new SidebarNavItem(title, icon, std::move(onTap));
}

}  // namespace orvane::ui
