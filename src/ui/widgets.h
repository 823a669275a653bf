#pragma once

// Small widgets shared by the windows: fitted image, separator, card, label, tooltip text. UI thread
// only.

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

class QVBoxLayout;

namespace orvane::ui {

// An image scaled to fit inside its area, aspect ratio kept, centred.
class ContainImage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContainImage)

public:
    ContainImage(const QPixmap& pixmap, QSize minimum, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override { return m_minimum; }
    QSize sizeHint() const override { return m_minimum; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QSize m_minimum;
};

// A horizontal line in the theme's separator colour.
class Separator final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Separator)

public:
    explicit Separator(QWidget* parent = nullptr);
};

// A card: optional title and subtitle, then the content, on a raised background.
class Card final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Card)

public:
    Card(const QString& title, const QString& subtitle, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

// A label with the program's conventions: left-aligned, not wrapped unless asked, optionally bold.
QLabel* MakeLabel(const QString& text, bool bold = false, QWidget* parent = nullptr);

// A widget's tooltip that shows `text` as written, markup characters included, on every platform:
// Qt shows a widget's tooltip as rich text whenever it looks like markup, so the text is escaped
// and wrapped as rich text of its own. Every widget tooltip goes through here; only the tray icon's
// tooltip is made by TrayToolTip (tray_icon.h).
QString PlainToolTip(const QString& text);

// Standard spacing and padding of the installed theme.
int ThemePadding();

}  // namespace orvane::ui
