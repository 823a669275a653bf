#pragma once

// The alert poller: one cycle and its task, what it hands to the dashboard (AlertItem, through an
// AlertSink) and to the desktop (through a Notifier). The task runs on a thread of its own and
// calls the sink, the notifier and onStatus there; they hand their work on and return.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/time_util.h"
#include "monitoring/unacknowledged.h"
#include "net/http.h"
#include "portal/api.h"
#include "portal/config.h"

namespace orvane {

// One alert as the dashboard holds and shows it. A value: copied whole wherever it goes.
struct AlertItem {
    std::string Title;
    std::string Message;
    std::string SiteName;
    std::string Company;  // the feed has no such member; left empty
    std::string Severity;
    SysTime CreatedAt{};
    // False when the portal's time of the alert could not be read: it is shown as unknown, and
    // CreatedAt holds when the alert was received instead, so that it sorts among today's.
    bool TimeKnown = true;
};

// Where new alerts go. Implementations return at once and apply items in the order given.
class AlertSink {
public:
    AlertSink() = default;
    AlertSink(const AlertSink&) = delete;
    AlertSink& operator=(const AlertSink&) = delete;
    virtual ~AlertSink() = default;
    virtual void AddAlert(AlertItem item) = 0;
};

struct DesktopNotification {
    std::string title;      // as shown: DisplayText of the portal's texts
    std::string content;    // as shown
    bool critical = false;  // the alert's severity level is Critical: urgent, and it stays until dismissed
    // The alert it tells of (ID 0: a notification of the program's own, such as an expiry).
    std::int64_t alertId = 0;
    AlertItem alert;
    // A CRITICAL alert taken over before the program last ended and never acknowledged: it takes
    // over the screen again, but was told of on the desktop already.
    bool resumed = false;
};

// Raises desktop notifications. Implementations return at once and report nothing.
class Notifier {
public:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    virtual ~Notifier() = default;
    virtual void Notify(DesktopNotification notification) = 0;
    // The poll cycle that made the notifications since the last call has ended: what came in it
    // is one batch (an incident brings hundreds at once).
    virtual void CycleEnded() {}
};

struct PollerSettings {
    Clock* clock = &SystemClock();
    std::chrono::nanoseconds period = std::chrono::seconds(10);
    HttpOptions http;  // limits of each request; the task adds its own stop token
    // The outcome of each cycle, on the poller's thread: nothing when the portal was reached, else
    // the error that ended the cycle.
    std::function<void(const std::optional<Error>& failure)> onStatus;
    // Alerts with an ID up to this one were already notified earlier in this run (by a previous
    // session); they reach the dashboard without a second notification.
    std::int64_t notifiedUpTo = 0;
    // When set, kept at the largest ID handed to the sink.
    std::shared_ptr<std::atomic<std::int64_t>> handledUpTo;
    // When set, a request on it starts a cycle at once (in place of the next tick).
    std::shared_ptr<Wakeup> wakeup;
    // When set, every CRITICAL alert notified is kept there until acknowledged, and one found there
    // in the day's backlog is handed to the notifier again (as resumed).
    std::shared_ptr<UnacknowledgedAlerts> unacknowledged;
    // When the start was read on the steady clock, if known: dates the start on the portal's clock
    // even when this computer's clock is set between the start and the first reply.
    std::optional<SteadyTime> startSteady;
    // The longest wait a busy portal's Retry-After may ask for before the next cycle, counted from
    // the start of the cycle that was asked to wait.
    std::chrono::seconds longestRetryWait{30};
    // The most that the portal's Date may be from this computer's clock and still be taken for the
    // portal's own: a Date further off (a proxy's clock, set to another day) is no reading of the
    // clock that stamps the alerts, and this computer's clock is used instead.
    std::chrono::seconds mostClockOffset{15 * 60};
};

// Alerts per reply at which the next page is asked for at once, provided that the reply moved the
// last taken ID forward.
inline constexpr std::size_t kFullReply = 20;

// The alert as the dashboard holds it: created at `createdAt`, or, when that could not be read,
// with its time unknown and CreatedAt set to `receivedAt`.
AlertItem ItemFor(const Alert& alert, std::optional<SysTime> createdAt, SysTime receivedAt = {});
// The notification for a new alert.
DesktopNotification NotificationFor(const Alert& alert, const AlertItem& item);

// The portal's clock against this computer's, from a reply's Date header (whole seconds) and the
// time on this computer's clock at which the reply came: the portal's time is this computer's plus
// at least the offset (never more than a second and the round trip above it). Nothing when the
// Date cannot be read or is a century away.
std::optional<std::chrono::nanoseconds> PortalClockOffset(std::string_view date, SysTime received);

// The poller's state and one cycle, separate from its thread so that it can be driven directly.
//
// What is new is judged by the portal, not by this computer's clock, which may be wrong by
// minutes: the first cycle that reads every page after the start is the day's backlog, and an
// alert there is new only when the portal created it at or after the start (on the portal's clock,
// as told by its first reply's Date). Every alert that first appears after that cycle is new. An
// alert whose record cannot be read whole is passed all the same (its time unknown, in the backlog
// as old), so that it never holds back the ones behind it.
class AlertPoller {
public:
    AlertPoller(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink, Notifier& notifier,
                PollerSettings settings);

    // One cycle: every page the portal has for us now. Returns when the cycle is over.
    void runCycle(std::stop_token stop);
    // Cycles until stop is requested: one at once, then one per tick.
    void run(std::stop_token stop);

    std::int64_t lastTakenId() const { return m_lastTaken; }
    // The wait before the next cycle that the last one asked for (a busy portal's Retry-After,
    // held to the longest allowed); zero for the usual period.
    std::chrono::seconds retryWait() const { return m_retryWait; }
    // True once a cycle has read every page: alerts that appear from then on are new.
    bool backlogDone() const { return m_backlogDone; }

private:
    enum class ListOutcome { Done, StoppedEarly };
    ListOutcome handle(std::vector<Alert>& alerts, SysTime receivedAt, std::stop_token stop);
    bool isNew(std::int64_t id, const AlertItem& item) const;
    void takePortalClock(const std::string& date, SysTime received, SteadyTime receivedSteady);
    void resumeKept();

    std::shared_ptr<const Config> m_config;
    SysTime m_startTime;
    AlertSink& m_sink;
    Notifier& m_notifier;
    PollerSettings m_settings;
    std::int64_t m_lastTaken = 0;
    bool m_backlogDone = false;
    std::optional<SysTime> m_portalStart;  // the start on the portal's clock, once a reply told it
    std::optional<std::chrono::nanoseconds> m_portalOffset;
    std::optional<std::int64_t> m_firstNew;  // the first alert of the backlog created since the start
    // The latest day a cycle may ask for: the first cycle's, then, each time a cycle reads every
    // page, the day at its start. So what was created before midnight and not yet read is still
    // asked for after it.
    std::optional<SysTime> m_dayRead;
    std::set<std::int64_t> m_toldCritical;  // CRITICAL alerts handed to the notifier in this run
    bool m_keptResumed = false;             // kept alerts the feed no longer serves were handed on
    std::chrono::seconds m_retryWait{0};
    HttpConnection m_connection;  // kept open from one cycle to the next
};

// Starts the poller on its own thread. Stopping the returned thread (or destroying it) stops the
// task and aborts a request in flight. `sink` and `notifier` must outlive the thread.
std::jthread StartAlertPolling(std::shared_ptr<const Config> config, SysTime startTime, AlertSink& sink,
                               Notifier& notifier, PollerSettings settings = {});

}  // namespace orvane
