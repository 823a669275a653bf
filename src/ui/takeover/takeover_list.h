#pragma once

// The alerts of the critical-alert takeover as a list: the model that every screen's window
// shares, and the painter of one alert in the takeover's colours and sizes. UI thread only.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractListModel>
#include <QFont>
#include <QStyledItemDelegate>

#include "monitoring/alerts.h"

namespace orvane::ui {

// One alert of the takeover: the portal's ID (for the log) and what is shown of it.
struct CriticalAlert {
    std::int64_t id = 0;
    AlertItem item;
};

// The alerts waiting for acknowledgement, newest first (by creation time, then by ID). Alerts are
// added in batches, so that hundreds arriving at once cost one insertion, not one each.
class TakeoverAlertModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TakeoverAlertModel)

public:
    enum Role { TitleRole = Qt::UserRole + 1, MessageRole, SiteRole, TimeRole, IdRole };

    explicit TakeoverAlertModel(QObject* parent = nullptr);

    void add(std::vector<CriticalAlert> batch);
    // Empties the model and gives back what it held.
    std::vector<CriticalAlert> takeAll();
    const std::vector<CriticalAlert>& alerts() const { return m_alerts; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<CriticalAlert> m_alerts;
};

// Paints one alert: a rule above it (but the first), its title large and bold, its site and local
// time in bold, then its message, every line wrapped within the list's width (a long URL included).
class TakeoverAlertDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TakeoverAlertDelegate)

public:
    TakeoverAlertDelegate(int titlePixels, int textPixels, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int gap() const;  // above a rule, and below it
    // The lines under the title, each with its font, top to bottom.
    std::array<std::pair<int, QFont>, 3> lines() const;
    int heightFor(const QModelIndex& index, int width) const;

    QFont m_titleFont;
    QFont m_textFont;
    QFont m_boldTextFont;
    // Heights by alert ID, for one width.
    mutable std::unordered_map<std::int64_t, int> m_heights;
    mutable int m_heightWidth = -1;
};

}  // namespace orvane::ui
