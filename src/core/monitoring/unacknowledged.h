#pragma once

// The CRITICAL alerts taken over the screen and not yet acknowledged, kept on disk so that a
// restart (a crash, an upgrade, the computer restarted) takes them over again. Safe between
// threads: the poller adds and asks, the UI thread removes; the file is written on a thread of the
// object's own, so that neither ever waits for the disk.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "portal/api.h"

namespace orvane {

// "unacknowledged.json" in the user's state folder; empty when there is none (then nothing is kept
// between runs).
std::filesystem::path UnacknowledgedFile();

// One portal's and user's unacknowledged alerts in the shared file, which holds a list for each
// portal and user, every alert with its record (so that it can be shown again when the feed has
// moved on to the next day) and when it was taken over. An alert is kept for a day after that, and
// each list holds the newest kMostKept. The file is replaced whole, readable by its owner only. A
// file that cannot be read counts as empty, and is set aside whole (".unreadable") at the first
// write rather than lose the other lists in it. Failures are logged, never fatal.
class UnacknowledgedAlerts {
public:
    static constexpr std::size_t kMostKept = 500;
    static constexpr std::chrono::hours kKeptFor{24};

    // A write that failed is tried again after `retryAfter`, or as soon as the list changes.
    UnacknowledgedAlerts(std::filesystem::path file, std::string portalUrl, std::int64_t userId,
                         Clock& clock = SystemClock(), std::chrono::milliseconds retryAfter = std::chrono::seconds(5));
    UnacknowledgedAlerts(const UnacknowledgedAlerts&) = delete;
    UnacknowledgedAlerts& operator=(const UnacknowledgedAlerts&) = delete;
    // Writes what is still to be written, then ends the writing thread.
    ~UnacknowledgedAlerts();

    // True when the alert was taken over in the last day and is not acknowledged.
    bool Contains(std::int64_t id);
    // The alert is being taken over.
    void Add(const Alert& alert);
    // These alerts were acknowledged.
    void Remove(const std::vector<std::int64_t>& ids);
    // Sign-out: this portal's and user's alerts are forgotten.
    void Forget();
    // Waits until what was changed so far is on disk, or a try to write it failed (for tests).
    void Flush();

    // The alerts kept, ascending by ID.
    std::vector<std::int64_t> Ids();
    std::vector<Alert> Alerts();

    struct Kept {
        Alert alert;
        SysTime takenOver;
    };

private:
    void dropExpired(std::unique_lock<std::mutex>& lock);
    void changed(std::unique_lock<std::mutex>& lock);
    void writeLoop(std::stop_token stop);
    Result<void> write(const std::map<std::int64_t, Kept>& alerts);

    const std::filesystem::path m_file;
    const std::string m_portal;
    const std::int64_t m_user;
    Clock& m_clock;
    const std::chrono::milliseconds m_retryAfter;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::map<std::int64_t, Kept> m_alerts;
    std::uint64_t m_version = 0;             // changes made
    std::uint64_t m_written = 0;             // changes on disk (or given up on)
    std::uint64_t m_failures = 0;            // tries to write that failed
    std::optional<ErrorKind> m_lastFailure;  // the kind of failure logged already
    std::jthread m_writer;
};

}  // namespace orvane
