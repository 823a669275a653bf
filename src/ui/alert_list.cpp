#include "alert_list.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include "alert_texts.h"
#include "palette.h"
#include "theme.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

constexpr int kCardGap = 8;
constexpr int kMarkerWidth = 6;

struct CardGeometry {
    int pad;
    int spacing;
    int lineHeight;
    int boldLineHeight;
};

CardGeometry geometry(const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    return {ThemePadding() * 2, ThemePadding(), QFontMetrics(font).height(), QFontMetrics(bold).height()};
}

int messageHeight(const QFont& font, const QString& message, int width) {
    if (message.isEmpty()) return QFontMetrics(font).height();
    const QRect bounds = QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                                                         Qt::TextWordWrap | Qt::AlignLeft, message);
    return std::max(bounds.height(), QFontMetrics(font).height());
}

}  // namespace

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

AlertListModel::AlertListModel(const std::vector<AlertItem>& alerts, QObject* parent)
    : QAbstractListModel(parent), m_alerts(alerts) {}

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
    const AlertItem& item = m_alerts[m_rows[static_cast<std::size_t>(index.row())]];
    switch (role) {
        case TitleRole:
            return ShownText(item.Title);
        case MetaRole:
            return AlertMetaLine(item);
        case MessageRole:
            return ShownText(item.Message);
        case SiteRole:
            return AlertSiteLine(item);
        case SeverityColorRole:
            return SeverityMarkerColor(SeverityLevelOf(item.Severity));
        case SeverityTextColorRole:
            return SeverityMarkerTextColor(SeverityLevelOf(item.Severity));
        case Qt::DisplayRole:
            return ShownText(item.Title) + "\n" + AlertMetaLine(item) + "\n" + ShownText(item.Message) + "\n" +
                   AlertSiteLine(item);
        case Qt::AccessibleTextRole:
            return AlertSeverityText(item) + ": " + ShownText(item.Title);
        case Qt::AccessibleDescriptionRole:
            return AlertMetaLine(item) + "\n" + ShownText(item.Message) + "\n" + AlertSiteLine(item);
        default:
            return {};
    }
}

int AlertListModel::cachedHeight(int row, int width) const {
    if (width != m_heightWidth) return -1;
    const std::size_t alert = m_rows[static_cast<std::size_t>(row)];
    return alert < m_heights.size() ? m_heights[alert] : -1;
}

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
    const auto* model = static_cast<const AlertListModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view != nullptr ? view->viewport()->width() : std::max(option.rect.width(), 600);
    if (const int cached = model->cachedHeight(index.row(), width); cached >= 0) return {width, cached};
    const CardGeometry g = geometry(option.font);
    const int textWidth = width - 2 * g.pad;
    const int height = g.pad + g.boldLineHeight + g.spacing + g.lineHeight + g.spacing + 1 + g.spacing +
                       messageHeight(option.font, index.data(AlertListModel::MessageRole).toString(), textWidth) +
                       g.spacing + g.lineHeight + g.pad + kCardGap;
    model->storeHeight(index.row(), width, height);
    return {width, height};
}

void AlertCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const CardGeometry g = geometry(option.font);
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
        painter->save();
        painter->setClipPath(outline);
        painter->fillRect(QRect(card.left(), card.top(), kMarkerWidth, card.height()), marker);
        painter->restore();
    }

    const int left = card.left() + g.pad;
    const int textWidth = card.width() - 2 * g.pad;
    int y = card.top() + g.pad;
    QFont bold = option.font;
    bold.setBold(true);
    painter->setPen(ThemeColor("foreground"));
    painter->setFont(bold);
    painter->drawText(QRect(left, y, textWidth, g.boldLineHeight), Qt::AlignLeft | Qt::TextSingleLine,
                      index.data(AlertListModel::TitleRole).toString());
    y += g.boldLineHeight + g.spacing;
    painter->setFont(option.font);
    const QString meta = index.data(AlertListModel::MetaRole).toString();
    if (marker.isValid()) {
        // The severity word (the meta line before its bullet) on a badge of the marker colour.
        const QString word = meta.left(meta.indexOf(QString::fromUtf8("  \u2022  ")));
        const QFontMetrics metrics(option.font);
        // The badge hugs the word's letters, blanks around them left out.
        qsizetype blanks = 0;
        while (blanks < word.size() && word.at(blanks).isSpace()) ++blanks;
        const int inset = g.spacing / 2;
        const QRect badge(left + metrics.horizontalAdvance(word.left(blanks)) - inset, y,
                          metrics.horizontalAdvance(word.trimmed()) + 2 * inset, g.lineHeight);
        painter->setBrush(marker);
        painter->setPen(Qt::NoPen);
        painter->drawRoundedRect(badge, 3, 3);
        painter->setPen(index.data(AlertListModel::SeverityTextColorRole).value<QColor>());
        painter->drawText(QRect(left, y, textWidth, g.lineHeight), Qt::AlignLeft | Qt::TextSingleLine, word);
        painter->setPen(ThemeColor("foreground"));
        painter->drawText(QRect(left + metrics.horizontalAdvance(word), y, textWidth, g.lineHeight),
                          Qt::AlignLeft | Qt::TextSingleLine, meta.mid(word.size()));
    } else {
        painter->drawText(QRect(left, y, textWidth, g.lineHeight), Qt::AlignLeft | Qt::TextSingleLine, meta);
    }
    y += g.lineHeight + g.spacing;
    painter->fillRect(QRect(left, y, textWidth, 1), ThemeColor("separator"));
    y += 1 + g.spacing;
    const QString message = index.data(AlertListModel::MessageRole).toString();
    const int messageH = messageHeight(option.font, message, textWidth);
    painter->drawText(QRect(left, y, textWidth, messageH), Qt::AlignLeft | Qt::TextWordWrap, message);
    y += messageH + g.spacing;
    painter->drawText(QRect(left, y, textWidth, g.lineHeight), Qt::AlignLeft | Qt::TextSingleLine,
                      index.data(AlertListModel::SiteRole).toString());
    painter->restore();
}

AlertListView::AlertListView(AlertListModel* model, QWidget* parent) : QListView(parent) {
    setObjectName("alertList");
    setModel(model);
    setItemDelegate(new AlertCardDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void AlertListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) scheduleDelayedItemsLayout();
}

}  // namespace orvane::ui
