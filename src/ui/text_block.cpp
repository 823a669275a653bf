#include "text_block.h"

#include <cmath>

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace orvane::ui {

TextBlock::TextBlock(const QString& text, const QFont& font, int width, Wrap wrap)
    : m_layout(std::make_unique<QTextLayout>(text, font)), m_width(std::max(width, 1)), m_wrap(wrap) {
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

TextBlock::TextBlock(TextBlock&&) noexcept = default;
TextBlock& TextBlock::operator=(TextBlock&&) noexcept = default;
TextBlock::~TextBlock() = default;

int TextBlock::height() const {
    const int lines = m_layout->lineCount();
    if (lines == 0) return static_cast<int>(std::ceil(QFontMetricsF(m_layout->font()).height()));
    const QTextLine last = m_layout->lineAt(lines - 1);
    return static_cast<int>(std::ceil(last.y() + last.height()));
}

int TextBlock::width() const {
    qreal widest = 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) widest = std::max(widest, m_layout->lineAt(i).naturalTextWidth());
    const int natural = static_cast<int>(std::ceil(widest));
    return m_wrap == Wrap::None ? std::min(natural, m_width) : natural;
}

int TextBlock::lineCount() const {
    return m_layout->lineCount();
}

void TextBlock::draw(QPainter* painter, QPoint topLeft) const {
    painter->save();
    if (m_wrap == Wrap::None) painter->setClipRect(QRect(topLeft, QSize(m_width, height())), Qt::IntersectClip);
    m_layout->draw(painter, topLeft);
    painter->restore();
}

}  // namespace orvane::ui
