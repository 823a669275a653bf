/*
 * Builds the small widgets the windows share, with colours and sizes read from the theme while
 * each one is constructed; the image is the one that paints itself. Card makes its heading and
 * subtitle with MakeLabel, then changes what differs, such as word wrap, and takes its margins and
 * spacing from ThemePadding. Colours go into the widget's own palette, so a widget already built
 * keeps those it started with.
 */
#include "widgets.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme.h"

namespace orvane::ui {

ContainImage::ContainImage(const QPixmap& pixmap, QSize minimum, QWidget* parent)
    : QWidget(parent), m_pixmap(pixmap), m_minimum(minimum) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ContainImage::paintEvent(QPaintEvent*) {
    if (m_pixmap.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400x200 pixmap in a 300x300 widget becomes 300x150 and is drawn at (0, 75). Small pixmaps
    // are enlarged in the same way.
    const QSize scaled = m_pixmap.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    painter.drawPixmap(target, m_pixmap);
}

Separator::Separator(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    // The cast drops fractions, so a size of 0.5 would give height 0 and no line; max keeps one
    // pixel.
    setFixedHeight(std::max(1, static_cast<int>(ThemeSize("separator"))));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ThemeColor("separator"));
    setPalette(pal);
}

Card::Card(const QString& title, const QString& subtitle, QWidget* content, QWidget* parent)
    : QFrame(parent), m_content(content) {
    setObjectName("card");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ThemeColor("overlayBackground"));
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    const int pad = ThemePadding() * 2;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(ThemePadding());
    if (!title.isEmpty()) {
        auto* heading = MakeLabel(title, true);
        heading->setWordWrap(true);  // a longer translation takes more lines, never more width
        QFont font = heading->font();
        font.setPixelSize(static_cast<int>(ThemeSize("subHeadingText")));
        heading->setFont(font);
        heading->setObjectName("cardTitle");
        layout->addWidget(heading);
    }
    if (!subtitle.isEmpty()) {
        auto* sub = MakeLabel(subtitle);
        sub->setWordWrap(true);
        sub->setObjectName("cardSubtitle");
        layout->addWidget(sub);
    }
    // Adding the content to the layout makes it a child of the card, which then deletes it.
    // Without content, content() returns null.
    if (content != nullptr) layout->addWidget(content);
}

QLabel* MakeLabel(const QString& text, bool bold, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

QString PlainToolTip(const QString& text) {
    // The text is escaped before the paragraph goes round it, so that this paragraph is the only
    // markup. pre-wrap keeps line breaks and runs of spaces, which rich text would fold.
    return "<p style='white-space:pre-wrap'>" + text.toHtmlEscaped() + "</p>";
}

int ThemePadding() {
    return static_cast<int>(ThemeSize("innerPadding"));
}

}  // namespace orvane::ui
