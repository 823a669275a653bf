#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "monitoring/alerts.h"

namespace orvane::test {

// Keeps every alert handed over, from any thread.
class RecordingSink final : public AlertSink {
public:
    void AddAlert(AlertItem item) override {
        std::scoped_lock lock(m_mutex);
        m_items.push_back(std::move(item));
    }
    // Returned by value, since the lock ends with the call.
    std::vector<AlertItem> items() {
        std::scoped_lock lock(m_mutex);
        return m_items;
    }
    // Takes no lock itself: `items()` does, and locking the non-recursive mutex twice would
    // deadlock.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& item : items()) out.push_back(item.Title);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<AlertItem> m_items;
};

// Keeps every desktop notification requested, from any thread.
class RecordingNotifier final : public Notifier {
public:
    void Notify(DesktopNotification n) override {
        std::scoped_lock lock(m_mutex);
        m_sent.push_back(std::move(n));
    }
    std::vector<DesktopNotification> sent() {
        std::scoped_lock lock(m_mutex);
        return m_sent;
    }
    // Works on the copy from `sent()`, which does the locking.
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& n : sent()) out.push_back(n.title);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<DesktopNotification> m_sent;
};

}  // namespace orvane::test
