/*
 * Breaks a text into lines once, in the constructor, and keeps the resulting QTextLayout. The
 * height, the width, the line count and the painting are all read from that layout, so what is
 * measured is what is drawn. Text, font or width cannot be changed afterwards: a caller makes a
 * new block.
 */
#include "text_block.h"

#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace orvane::ui {
namespace {

// What the layout is given: a text layout breaks lines at U+2028 only, so the text's line breaks
// become that; a line that does not wrap ends in "…" where it is cut.
QString laidOut(const QString& text, const QFont& font, int width, Wrap wrap) {
    if (wrap == Wrap::None) return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return lines;
}

}  // namespace

// A width of zero or less counts as 1. The clamp is written twice because m_layout is initialised
// before m_width and cannot read it yet.
TextBlock::TextBlock(const QString& text, const QFont& font, int width, Wrap wrap)
    : m_layout(std::make_unique<QTextLayout>(laidOut(text, font, std::max(width, 1), wrap), font)),
      m_width(std::max(width, 1)),
      m_wrap(wrap) {
    QTextOption option;
    option.setWrapMode(wrap == Wrap::Anywhere ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_layout->setTextOption(option);
    m_layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        if (wrap == Wrap::Anywhere) line.setLineWidth(m_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
}

// Defined here because the header only declares QTextLayout, which unique_ptr must see whole to
// delete it.
TextBlock::TextBlock(TextBlock&&) noexcept = default;
TextBlock& TextBlock::operator=(TextBlock&&) noexcept = default;
TextBlock::~TextBlock() = default;

int TextBlock::height() const {
    const int lines = m_layout->lineCount();
    if (lines == 0) return static_cast<int>(std::ceil(QFontMetricsF(m_layout->font()).height()));
    // Lines are stacked without gaps, so the last one's bottom is the total: three lines of 17 put
    // it at 34, giving 51.
    const QTextLine last = m_layout->lineAt(lines - 1);
    return static_cast<int>(std::ceil(last.y() + last.height()));
}

int TextBlock::width() const {
    qreal widest = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) widest = std::max(widest, m_layout->lineAt(i).naturalTextWidth());
    return std::min(static_cast<int>(std::ceil(widest)), m_width);
}

int TextBlock::lineCount() const {
    return m_layout->lineCount();
}

void TextBlock::draw(QPainter* painter, QPoint topLeft) const {
    painter->save();
    // Intersecting keeps the caller's own clip in force.
    painter->setClipRect(QRect(topLeft, QSize(m_width, height())), Qt::IntersectClip);
    m_layout->draw(painter, topLeft);
    painter->restore();
}

}  // namespace orvane::ui
