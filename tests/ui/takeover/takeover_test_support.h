#pragma once

// Shared pieces of the critical-alert takeover tests: a recording alarm, alerts, the WCAG
// contrast ratio.

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QAccessible>
#include <QColor>

#include "monitoring/alerts.h"
#include "takeover/alarm_sound.h"

namespace orvane::test {

// Events the accessibility layer was told about, while recordAccessibleEvent is installed as its
// update handler.
inline std::vector<std::pair<QAccessible::Event, QObject*>>& accessibleEvents() {
    static std::vector<std::pair<QAccessible::Event, QObject*>> events;
    return events;
}
inline void recordAccessibleEvent(QAccessibleEvent* event) {
    accessibleEvents().emplace_back(event->type(), event->object());
}

// Counts what the takeover asks of its alarm; the counts outlive the alarm.
struct AlarmRecord {
    int starts = 0;
    int stops = 0;
    bool playing = false;
};

class RecordingAlarm final : public ui::AlarmSound {
public:
    explicit RecordingAlarm(std::shared_ptr<AlarmRecord> record) : m_record(std::move(record)) {}
    void start() override {
        ++m_record->starts;
        m_record->playing = true;
    }
    void stop() override {
        ++m_record->stops;
        m_record->playing = false;
    }

private:
    std::shared_ptr<AlarmRecord> m_record;
};

inline SysTime Utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
    using namespace std::chrono;
    return SysTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s};
}

inline AlertItem CriticalItem(const std::string& title, SysTime at, const std::string& site = "North Campus",
                              const std::string& message = "Leave the building by the north stairs") {
    return AlertItem{title, message, site, "", "CRITICAL", at};
}

// WCAG 2 relative luminance of an opaque sRGB colour, and the contrast ratio of two colours
// (1 to 21).
inline double RelativeLuminance(const QColor& color) {
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.red()) + 0.7152 * channel(color.green()) + 0.0722 * channel(color.blue());
}

inline double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace orvane::test
