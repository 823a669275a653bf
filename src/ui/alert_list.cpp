#include "alert_list.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include "theme.h"
#include "time_util.h"
#include "widgets.h"

namespace orvane::ui {
namespace {

constexpr int kCardGap = 8;

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

QString valueOrUnknown(const QString& text) {
    return text.isEmpty() ? QStringLiteral("Not provided") : text;
}

QString AlertMetaLine(const AlertItem& item) {
    const QString severity = item.Severity.empty() ? QStringLiteral("Alert") : fromStd(item.Severity);
    return severity + QString::fromUtf8("  \u2022  ") + fromStd(FormatCardTime(item.CreatedAt));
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
            return fromStd(item.Title);
        case MetaRole:
            return AlertMetaLine(item);
        case MessageRole:
            return fromStd(item.Message);
        case SiteRole:
            return QStringLiteral("Site: ") + valueOrUnknown(fromStd(item.SiteName));
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return fromStd(item.Title) + "\n" + AlertMetaLine(item) + "\n" + fromStd(item.Message) +
                   "\nSite: " + valueOrUnknown(fromStd(item.SiteName));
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
    painter->drawText(QRect(left, y, textWidth, g.lineHeight), Qt::AlignLeft | Qt::TextSingleLine,
                      index.data(AlertListModel::MetaRole).toString());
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
