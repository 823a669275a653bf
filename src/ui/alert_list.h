#pragma once

// The alert view: the model of the cards, their painter and the list view. UI thread only.

#include <string_view>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QStyledItemDelegate>

#include "monitoring/alerts.h"
#include "portal/severity.h"

namespace orvane::ui {

// The marker colour of a level and the colour of text on it; invalid colours for Neutral.
QColor SeverityMarkerColor(SeverityLevel level);
QColor SeverityMarkerTextColor(SeverityLevel level);

// The cards of the alert view: rows refer to items of the dashboard's alert list, in the order
// they are shown.
class AlertListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlertListModel)

public:
    // SeverityColorRole: the card's marker colour, SeverityTextColorRole: the colour of the
    // severity word on it (QColors, invalid for a neutral card).
    enum Role {
        TitleRole = Qt::UserRole + 1,
        MetaRole,
        MessageRole,
        SiteRole,
        SeverityColorRole,
        SeverityTextColorRole
    };

    AlertListModel(const std::vector<AlertItem>& alerts, QObject* parent = nullptr);

    // Shows these items (indices into the dashboard's alerts), in this order.
    void setRows(std::vector<std::size_t> rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Cached card heights, per alert and for one width.
    int cachedHeight(int row, int width) const;
    void storeHeight(int row, int width, int height) const;

private:
    const std::vector<AlertItem>& m_alerts;
    std::vector<std::size_t> m_rows;
    mutable std::vector<int> m_heights;  // by alert index
    mutable int m_heightWidth = -1;
};

// Paints one alert as a card: bold title, "<severity>  •  <time>", a separator, the wrapped
// message, and "Site: <name>". A CRITICAL or HIGH card also has a bar in its severity's colour on
// its left edge, and its severity word sits on a badge of that colour; the texts are the same.
class AlertCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlertCardDelegate)

public:
    explicit AlertCardDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list view of the alert cards.
class AlertListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AlertListView)

public:
    explicit AlertListView(AlertListModel* model, QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace orvane::ui
