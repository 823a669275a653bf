/*
 * Draws the sidebar's items and turns clicks, keys and screen-reader presses into the same call,
 * Tapped(), which runs the owner's callback. Selection travels the other way: the owner calls
 * setSelected(), which tells assistive tools, and the colours of the next paint follow from that
 * flag. The accessible interface keeps no state of its own and reads title and selection from the
 * item when asked.
 */
#include "sidebar_nav.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "palette.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

// What assistive tools see of an item: a page tab named by its title that can be selected, and a
// press action that taps it as a click does.
class SidebarNavAccessible final : public QAccessibleWidget {
public:
    explicit SidebarNavAccessible(SidebarNavItem* item) : QAccessibleWidget(item, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return item()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = item()->selected();
        return s;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) {
            item()->Tapped();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        if (action == pressAction()) return {"Space", "Return"};
        return QAccessibleWidget::keyBindingsForAction(action);
    }

private:
    SidebarNavItem* item() const { return static_cast<SidebarNavItem*>(widget()); }
};

QAccessibleInterface* sidebarNavAccessible(const QString&, QObject* object) {
    // Qt asks the factory about objects of other classes too; null leaves those to the other
    // factories.
    if (auto* item = qobject_cast<SidebarNavItem*>(object)) return new SidebarNavAccessible(item);
    return nullptr;
}

}  // namespace

SidebarNavItem::SidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_title(title), m_icon(icon), m_onTap(std::move(onTap)) {
    // Before anything below can make Qt build this item's accessible interface (a name change does,
    // while a screen reader listens) and keep it.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(sidebarNavAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName("nav-" + title);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(title);
}

// Changes the flag and informs assistive tools but does not repaint; the old colours stay until
// Refresh() or another repaint. Setting the same value again announces nothing.
void SidebarNavItem::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // Marks which state changed, not its new value, so it is true for deselection as well; the
        // value itself is read through state().
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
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

QPixmap TintedIcon(const QIcon& icon, const QColor& colour, qreal side) {
    const int pixels = static_cast<int>(side);
    QPixmap pixmap = icon.pixmap(pixels, pixels);
    // A painter cannot be opened on a null pixmap, so an icon without an image is returned as it
    // is.
    if (pixmap.isNull()) return pixmap;
    QPainter tint(&pixmap);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);  // the icon's shape, in `colour`
    tint.fillRect(pixmap.rect(), colour);
    return pixmap;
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
    // The pixmap is requested in device pixels and drawn into a rectangle in logical ones: at a
    // ratio of 1.5 the request is for 30 pixels, shown in a 20 x 20 square, which keeps the icon
    // sharp.
    painter.drawPixmap(iconRect, TintedIcon(m_icon, titleColor(), iconSide * devicePixelRatio()));

    QFont font = this->font();
    font.setPixelSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(titleColor());
    // QRect::right() is left + width - 1. With a padding of 4 and a width of 180, the icon ends at
    // 27, the text starts at 35 and is 141 wide, which leaves one padding free at the right edge.
    const QRect textRect(iconRect.right() + pad * 2, 0, width() - iconRect.right() - pad * 3, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);

    // The focus: a ring in the title's colour, inset so that the selected background shows on
    // both sides of it (at the edge it would merge with the sidebar's navy).
    if (hasFocus()) {
        painter.setPen(QPen(titleColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 5, 5);
    }
}

void SidebarNavItem::mouseReleaseEvent(QMouseEvent* event) {
    // The item pressed also receives the release when the pointer has moved off it, so the
    // position test lets the user cancel by dragging away. The item is used again after the tap,
    // so the callback must not delete it directly.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Tapped();
    QWidget::mouseReleaseEvent(event);
}

void SidebarNavItem::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            // A held key taps once; its repeats are still accepted, so they do not travel on to
            // the parent.
            if (!event->isAutoRepeat()) Tapped();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void SidebarNavItem::focusInEvent(QFocusEvent* event) {
    // The ring is drawn from hasFocus() in paintEvent(), so gaining or losing the focus needs a
    // repaint.
    update();
    QWidget::focusInEvent(event);
}

void SidebarNavItem::focusOutEvent(QFocusEvent* event) {
    update();
    QWidget::focusOutEvent(event);
}

SidebarNavItem* newSidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap) {
    // Created without a parent: the caller owns the item until a layout or parent widget takes it
    // over.
    return new SidebarNavItem(title, icon, std::move(onTap));
}

}  // namespace orvane::ui
