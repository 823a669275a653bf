/*
 * Keeps the takeover's alerts in one sorted vector and paints them as rows of varying height.
 * Batches enter through add(), which sorts them and then prepends or merges, so the vector stays
 * newest first; takeAll() empties it. The delegate never touches the vector: it reads the texts
 * and the ID through data(), by role. sizeHint() reserves the room that paint() fills, so both
 * must step through the same blocks with the same spacing.
 */
#include "takeover/takeover_list.h"

#include <algorithm>
#include <array>
#include <utility>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QPainter>

#include "alert_texts.h"
#include "palette.h"
#include "text_block.h"

namespace orvane::ui {
namespace {

// The ID breaks ties between equal creation times, so alerts with different IDs have one fixed
// order whatever batch brought them.
bool newerFirst(const CriticalAlert& a, const CriticalAlert& b) {
    if (a.item.CreatedAt != b.item.CreatedAt) return a.item.CreatedAt > b.item.CreatedAt;
    return a.id > b.id;
}

constexpr int kRuleHeight = 2;

}  // namespace

TakeoverAlertModel::TakeoverAlertModel(QObject* parent) : QAbstractListModel(parent) {}

void TakeoverAlertModel::add(std::vector<CriticalAlert> batch) {
    if (batch.empty()) return;
    std::ranges::stable_sort(batch, newerFirst);
    // After the sort, batch.back() is the oldest newcomer and front() the newest alert held. With
    // 10:05 at the front, a batch of 10:07 and 10:06 goes on top as rows 0 to 1; one of 10:07 and
    // 10:04 has to be merged.
    if (m_alerts.empty() || !newerFirst(m_alerts.front(), batch.back())) {
        // All newer than what is shown (the usual case): one insertion at the top.
        beginInsertRows({}, 0, static_cast<int>(batch.size()) - 1);
        m_alerts.insert(m_alerts.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        endInsertRows();
        return;
    }
    // Newcomers may land between existing rows, which a single row insertion cannot describe, so
    // views are told to reread everything.
    beginResetModel();
    std::vector<CriticalAlert> merged;
    merged.reserve(m_alerts.size() + batch.size());
    // std::merge needs both inputs already sorted by newerFirst: m_alerts is by invariant, the
    // batch by the sort above.
    std::merge(std::make_move_iterator(m_alerts.begin()), std::make_move_iterator(m_alerts.end()),
               std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()), std::back_inserter(merged),
               newerFirst);
    m_alerts = std::move(merged);
    endResetModel();
}

std::vector<CriticalAlert> TakeoverAlertModel::takeAll() {
    beginResetModel();
    std::vector<CriticalAlert> all = std::move(m_alerts);
    m_alerts.clear();
    endResetModel();
    return all;
}

int TakeoverAlertModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_alerts.size());
}

QVariant TakeoverAlertModel::data(const QModelIndex& index, int role) const {
    // An index kept from before takeAll() may point past the end, hence the check against the
    // current row count.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const CriticalAlert& alert = m_alerts[static_cast<std::size_t>(index.row())];
    const AlertItem& item = alert.item;
    switch (role) {
        case TitleRole:
            return ShownText(item.Title);
        case MessageRole:
            return ShownText(item.Message, TextLines::Multiple);
        case SiteRole:
            return AlertSiteLine(item);
        case TimeRole:
            return AlertTimeText(item);
        case IdRole:
            return QVariant::fromValue<qlonglong>(alert.id);
        // TakeoverWindow::refresh() puts this text of row 0 into the window's accessible
        // description.
        case Qt::DisplayRole:
            return ShownText(item.Title) + "\n" + AlertSiteLine(item) + "\n" + AlertTimeText(item) + "\n" +
                   ShownText(item.Message, TextLines::Multiple);
        case Qt::AccessibleTextRole:
            return ShownText(item.Title);
        case Qt::AccessibleDescriptionRole:
            return AlertSiteLine(item) + "\n" + AlertTimeText(item) + "\n" +
                   ShownText(item.Message, TextLines::Multiple);
        default:
            return {};
    }
}

TakeoverAlertDelegate::TakeoverAlertDelegate(int titlePixels, int textPixels, QObject* parent)
    : QStyledItemDelegate(parent), m_titleFont(QGuiApplication::font()), m_textFont(QGuiApplication::font()) {
    // Sizes are set in pixels because gap() and the spacing read pixelSize() back, which is -1 for
    // a font sized in points.
    m_titleFont.setPixelSize(titlePixels);
    m_titleFont.setBold(true);
    m_textFont.setPixelSize(textPixels);
    m_boldTextFont = m_textFont;
    m_boldTextFont.setBold(true);
}

std::array<std::pair<int, QFont>, 3> TakeoverAlertDelegate::lines() const {
    // The program's own lines (where and when) in bold, before the portal's message, so that a
    // message cannot pass lines of its own off as them.
    return {{{TakeoverAlertModel::SiteRole, m_boldTextFont},
             {TakeoverAlertModel::TimeRole, m_boldTextFont},
             {TakeoverAlertModel::MessageRole, m_textFont}}};
}

int TakeoverAlertDelegate::gap() const {
    return m_textFont.pixelSize() / 2;
}

// Wrapping text is costly, so a height is computed once per alert ID and kept until the width
// changes. This relies on an alert's text staying the same under its ID.
int TakeoverAlertDelegate::heightFor(const QModelIndex& index, int width) const {
    if (width != m_heightWidth) {
        m_heights.clear();
        m_heightWidth = width;
    }
    const auto id = index.data(TakeoverAlertModel::IdRole).toLongLong();
    if (const auto known = m_heights.find(id); known != m_heights.end()) return known->second;
    const int spacing = m_textFont.pixelSize() / 3;
    // The rule's room is counted for the first row too, though no rule is drawn there. The height
    // thus doesn't depend on the row, and a cached one stays right when newer alerts push the
    // alert down. With 45-pixel text, this is 2 * 22 + 2 = 46, and each text block adds its height
    // plus 15.
    int height = 2 * gap() + kRuleHeight;  // the rule above, with room on both sides
    height += TextBlock(index.data(TakeoverAlertModel::TitleRole).toString(), m_titleFont, width).height() + spacing;
    for (const auto& [role, font] : lines())
        height += TextBlock(index.data(role).toString(), font, width).height() + spacing;
    m_heights.emplace(id, height);
    return height;
}

QSize TakeoverAlertDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The viewport's width leaves out the scroll bar; the option's rectangle serves only when no
    // view is given.
    const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
    return {width, heightFor(index, width)};
}

void TakeoverAlertDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    painter->save();
    const int width = option.rect.width();
    const int spacing = m_textFont.pixelSize() / 3;
    int y = option.rect.top() + gap();
    if (index.row() > 0) painter->fillRect(QRect(option.rect.left(), y, width, kRuleHeight), onCriticalColor);
    // Advances even when no rule was drawn, to match heightFor().
    y += kRuleHeight + gap();
    painter->setPen(onCriticalColor);
    const TextBlock title(index.data(TakeoverAlertModel::TitleRole).toString(), m_titleFont, width);
    title.draw(painter, QPoint(option.rect.left(), y));
    y += title.height() + spacing;
    for (const auto& [role, font] : lines()) {
        const TextBlock block(index.data(role).toString(), font, width);
        block.draw(painter, QPoint(option.rect.left(), y));
        y += block.height() + spacing;
    }
    painter->restore();
}

}  // namespace orvane::ui
