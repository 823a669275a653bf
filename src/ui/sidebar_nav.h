#pragma once

#include <functional>

#include <QIcon>
#include <QWidget>

namespace orvane::ui {

// One destination of the dashboard's sidebar: an icon and a title on a rounded background.
// The item shows whether it is selected but never changes that itself; its owner does, then
// calls Refresh(). Keyboard users reach it with Tab (a ring shows the focus) and tap it with
// Space or Enter; assistive tools see a page tab named by its title, with a press action.
class SidebarNavItem final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarNavItem)

public:
    SidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap, QWidget* parent = nullptr);

    static QSize MinSize() { return {180, 44}; }
    QSize minimumSizeHint() const override { return MinSize(); }
    QSize sizeHint() const override { return MinSize(); }

    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    void Refresh() { update(); }
    // What a tap does: the tap routine, if any. The selection is left alone.
    void Tapped();

    QColor backgroundColor() const;
    QColor titleColor() const;
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_title;
    QIcon m_icon;
    bool m_selected = false;
    std::function<void()> m_onTap;
};

// An icon drawn in one colour: the sidebar's icons take the colour of their item's title, so that
// they show on the navy sidebar as on the selected background.
QPixmap TintedIcon(const QIcon& icon, const QColor& colour, qreal side);

SidebarNavItem* newSidebarNavItem(const QString& title, const QIcon& icon, std::function<void()> onTap);

}  // namespace orvane::ui
