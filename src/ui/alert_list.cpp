/*
 * Shows alerts as a scrolling list of painted cards. The model holds no alerts of its own: it maps
 * each row to an index into the dashboard's vector and answers by role with finished texts and
 * colours. The delegate lays these out as text blocks, once to measure a card and again to paint
 * it, so both must use the same text width and the same vertical steps. Measured heights are kept
 * in the model, by alert and for one width, and the view asks for a new layout when its width
 * changes.
 */
#include "alert_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include "alert_texts.h"
#include "palette.h"
#include "text_block.h"
#include "theme.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

// Counted in cardHeight and taken off again in paint, which leaves an empty strip under each card.
constexpr int kCardGap = 8;
constexpr int kMarkerWidth = 6;

QFont boldOf(QFont font) {
    font.setBold(true);
    return font;
}

// The blocks of one card, laid out in the card's text width: what measures the card also paints it,
// with the line heights of the fonts that really draw each text.
struct CardText {
    CardText(const QModelIndex& index, const QFont& font, int width)
        : title(index.data(AlertListModel::TitleRole).toString(), boldOf(font), width, Wrap::None),
          meta(index.data(AlertListModel::MetaRole).toString(), font, width, Wrap::None),
          message(index.data(AlertListModel::MessageRole).toString(), font, width),
          site(index.data(AlertListModel::SiteRole).toString(), font, width, Wrap::None) {}

    TextBlock title;
    TextBlock meta;
    TextBlock message;
    TextBlock site;
};

int padding() {
    return ThemePadding() * 2;
}

// These terms must match the steps by which paint moves y, or texts overlap or get cut off. With
// ThemePadding() at 4, one-line texts 20 high and a message 60 high: 8 + 20 + 4 + 20 + 4 + 1 + 4 +
// 60 + 4 + 20 + 8, plus the gap of 8, gives 161.
int cardHeight(const CardText& text) {
    const int spacing = ThemePadding();
    return padding() + text.title.height() + spacing + text.meta.height() + spacing + 1 + spacing +
           text.message.height() + spacing + text.site.height() + padding() + kCardGap;
}

}  // namespace

// Neutral leaves the switch and returns a default QColor, which is not valid; paint tests that to
// leave out the bar and the badge.
QColor SeverityMarkerColor(SeverityLevel level) {
    switch (level) {
        case SeverityLevel::Critical:
            return criticalColor;
        case SeverityLevel::High:
            return highColor;
        case SeverityLevel::Neutral:
            break;
    }
    return {};
}

QColor SeverityMarkerTextColor(SeverityLevel level) {
    switch (level) {
        case SeverityLevel::Critical:
            return onCriticalColor;
        case SeverityLevel::High:
            return onHighColor;
        case SeverityLevel::Neutral:
            break;
    }
    return {};
}

// Keeps a reference, not a copy: the vector must outlive the model, and alerts appended later are
// visible through it.
AlertListModel::AlertListModel(const std::vector<AlertItem>& alerts, QObject* parent)
    : QAbstractListModel(parent), m_alerts(alerts) {}

// Every index must be below the size of the alert vector, because data() checks the row but not
// the index behind it. The cached heights survive the reset, since they belong to alerts and not
// to rows.
void AlertListModel::setRows(std::vector<std::size_t> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int AlertListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant AlertListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    // Two lookups: with m_rows {7, 3}, row 0 reads alert 7 and row 1 reads alert 3.
    const AlertItem& item = m_alerts[m_rows[static_cast<std::size_t>(index.row())]];
    switch (role) {
        case TitleRole:
            return ShownText(item.Title);
        case MetaRole:
            return AlertMetaLine(item);
        case MessageRole:
            return ShownText(item.Message, TextLines::Multiple);
        case SiteRole:
            return AlertSiteLine(item);
        case SeverityColorRole:
            return SeverityMarkerColor(SeverityLevelOf(item.Severity));
        case SeverityTextColorRole:
            return SeverityMarkerTextColor(SeverityLevelOf(item.Severity));
        case Qt::DisplayRole:
            return ShownText(item.Title) + "\n" + AlertMetaLine(item) + "\n" +
                   ShownText(item.Message, TextLines::Multiple) + "\n" + AlertSiteLine(item);
        case Qt::AccessibleTextRole:
            return AlertSeverityText(item) + ": " + ShownField(item.Title);
        case Qt::AccessibleDescriptionRole:
            return AlertMetaLine(item) + "\n" + ShownText(item.Message, TextLines::Multiple) + "\n" +
                   AlertSiteLine(item);
        default:
            return {};
    }
}

// Returns -1 for a miss: another width, an alert added since the cache was last sized, or an entry
// not measured yet. The row must be a valid one.
int AlertListModel::cachedHeight(int row, int width) const {
    if (width != m_heightWidth) return -1;
    const std::size_t alert = m_rows[static_cast<std::size_t>(row)];
    return alert < m_heights.size() ? m_heights[alert] : -1;
}

// A new width discards every height, as the wrapping changes with it. At the same width the cache
// only grows: with 3 entries and 6 alerts, storing alert 5 extends it to 6 and leaves alerts 3 and
// 4 at -1.
void AlertListModel::storeHeight(int row, int width, int height) const {
    if (width != m_heightWidth) {
        m_heights.assign(m_alerts.size(), -1);
        m_heightWidth = width;
    }
    const std::size_t alert = m_rows[static_cast<std::size_t>(row)];
    if (alert >= m_heights.size()) m_heights.resize(m_alerts.size(), -1);
    m_heights[alert] = height;
}

QSize AlertCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked, so this delegate can serve only views whose model is an
    // AlertListModel.
    const auto* model = static_cast<const AlertListModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view != nullptr ? view->viewport()->width() : std::max(option.rect.width(), 600);
    if (const int cached = model->cachedHeight(index.row(), width); cached >= 0) return {width, cached};
    // The padding comes off both sides, as it does for textWidth in paint; a different width here
    // would wrap the message into another number of lines than is drawn.
    const int height = cardHeight(CardText(index, option.font, width - 2 * padding()));
    model->storeHeight(index.row(), width, height);
    return {width, height};
}

void AlertCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(0, 0, 0, -kCardGap);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ThemeColor("overlayBackground"));
    painter->drawRoundedRect(card, 4, 4);
    const QColor marker = index.data(AlertListModel::SeverityColorRole).value<QColor>();
    if (marker.isValid()) {
        // The bar follows the card's rounded left edge.
        QPainterPath outline;
        outline.addRoundedRect(card, 4, 4);
        // The inner save and restore end the clip together with the bar.
        painter->save();
        painter->setClipPath(outline);
        painter->fillRect(QRect(card.left(), card.top(), kMarkerWidth, card.height()), marker);
        painter->restore();
    }

    const int spacing = ThemePadding();
    const int left = card.left() + padding();
    const int textWidth = card.width() - 2 * padding();
    const CardText text(index, option.font, textWidth);
    int y = card.top() + padding();
    painter->setPen(ThemeColor("foreground"));
    text.title.draw(painter, QPoint(left, y));
    y += text.title.height() + spacing;
    const QString meta = index.data(AlertListModel::MetaRole).toString();
    if (marker.isValid()) {
        // The severity word (the meta line before its bullet) on a badge of the marker colour,
        // hugging the word's letters (blanks around them left out), then the rest of the line.
        const QString word = meta.left(meta.indexOf(QString::fromUtf8("  \u2022  ")));
        // Leading blanks are measured apart so that the badge starts at the first letter. For "
        // HIGH", blanks is 1, lead is the width of one space and letters holds "HIGH".
        qsizetype blanks = 0;
        while (blanks < word.size() && word.at(blanks).isSpace()) ++blanks;
        const int lead = QFontMetrics(option.font).horizontalAdvance(word.left(blanks));  // blanks only
        const TextBlock letters(word.trimmed(), option.font, textWidth, Wrap::None);
        // Measured with its blanks, so that the rest of the line starts after the full word and
        // not after the trimmed one.
        const TextBlock whole(word, option.font, textWidth, Wrap::None);
        const int inset = spacing / 2;
        painter->setBrush(marker);
        painter->setPen(Qt::NoPen);
        // Widened by inset on both sides: with spacing 4 and letters 50 wide, the badge starts 2
        // pixels before them and is 54 wide.
        painter->drawRoundedRect(QRect(left + lead - inset, y, letters.width() + 2 * inset, text.meta.height()), 3, 3);
        painter->setPen(index.data(AlertListModel::SeverityTextColorRole).value<QColor>());
        letters.draw(painter, QPoint(left + lead, y));
        painter->setPen(ThemeColor("foreground"));
        TextBlock(meta.mid(word.size()), option.font, textWidth - whole.width(), Wrap::None)
            .draw(painter, QPoint(left + whole.width(), y));
    } else {
        text.meta.draw(painter, QPoint(left, y));
    }
    y += text.meta.height() + spacing;
    painter->fillRect(QRect(left, y, textWidth, 1), ThemeColor("separator"));
    if (option.state & QStyle::State_HasFocus) {
        // The keyboard's place: a ring inside the card's edge.
        painter->save();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ThemeColor("primary"), 2));
        // A pen 2 wide is centred on its path, so moving the path in by 1 puts the ring's outer
        // side on the card's edge.
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 4, 4);
        painter->restore();
    }
    y += 1 + spacing;
    text.message.draw(painter, QPoint(left, y));
    y += text.message.height() + spacing;
    text.site.draw(painter, QPoint(left, y));
    painter->restore();
}

AlertListView::AlertListView(AlertListModel* model, QWidget* parent) : QListView(parent) {
    setObjectName("alertList");
    setModel(model);
    // A view does not take ownership of its delegate; the parent given here deletes it.
    setItemDelegate(new AlertCardDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Reached by Tab: the arrows move from card to card (a screen reader reads each), PageUp,
    // PageDown, Home and End scroll.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    // Lays out 200 cards at a time and returns to the event loop in between, so that a long list
    // does not block the window while its cards are measured.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AlertListView::focusInEvent(QFocusEvent* event) {
    // Focus shows on a card at once, not only after the first key.
    if (!currentIndex().isValid() && model()->rowCount() > 0) {
        // NoUpdate moves the current card without selecting it.
        selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    QListView::focusInEvent(event);
}

void AlertListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Only the width affects wrapping, so a change of height alone needs no new measuring.
    if (event->oldSize().width() != event->size().width()) scheduleDelayedItemsLayout();
}

}  // namespace orvane::ui
