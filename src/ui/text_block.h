#pragma once

// A block of text laid out in a width, measured and painted from the same layout. UI thread only.

#include <memory>

#include <QFont>
#include <QPoint>
#include <QString>

class QPainter;
class QTextLayout;

namespace orvane::ui {

// How a block breaks into lines.
enum class Wrap {
    None,      // one line, ending in "…" where the width cuts it
    Anywhere,  // at its line breaks, at word boundaries, and inside a word wider than the line (a URL)
};

// Text laid out in a width with the real heights of the fonts that draw it (a fallback font's
// included), so that nothing is cut at the bottom or the side whatever the font and scale, and no
// line is wider than the width.
class TextBlock {
public:
    TextBlock(const QString& text, const QFont& font, int width, Wrap wrap = Wrap::Anywhere);
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;
    TextBlock(TextBlock&&) noexcept;
    TextBlock& operator=(TextBlock&&) noexcept;
    ~TextBlock();

    // Whole pixels: the lines' total height (at least one line's, for empty text), and the widest
    // line's width (never more than the width given).
    int height() const;
    int width() const;
    int lineCount() const;
    void draw(QPainter* painter, QPoint topLeft) const;

private:
    std::unique_ptr<QTextLayout> m_layout;
    int m_width;
    Wrap m_wrap;
};

}  // namespace orvane::ui
