#pragma once

// A schedule of faults, drawn from a seed, through the client's real alert poller, heartbeat and
// session flow against a FaultPortal on simulated time; and the oracle that judges what the client
// did in it. The schedule restarts the client's tasks from their saved state (the session file and
// the unacknowledged alerts) at random points, acknowledging some of the CRITICAL alerts first.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/time_util.h"
#include "fake_clock.h"
#include "fault_portal.h"
#include "monitoring/alerts.h"
#include "monitoring/heartbeat.h"
#include "monitoring/unacknowledged.h"
#include "portal/severity.h"
#include "session/session_flow.h"
#include "session/sessions.h"

namespace orvane::test {

struct ScheduleOutcome {
    std::uint64_t seed = 0;
    std::vector<std::string> violations;
    std::vector<std::string> trace;  // what the schedule did, for a failing seed
    FaultCounts faults{};
    int runs = 0;
    std::size_t alerts = 0;
    std::size_t feedRequests = 0;
    int spuriousFailures = 0;  // proper replies the client failed to take in time (a loaded machine)
};

struct ScheduleSettings {
    std::chrono::milliseconds requestTimeout{200};  // each request's limit; a held reply costs this much
    std::chrono::milliseconds settleLimit{20'000};  // the longest real wait for the tasks to fall asleep
};

namespace schedule_detail {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Seals by writing the bytes as hexadecimal digits: the session file without a keyring.
class HexSealer final : public TokenSealer {
public:
    Result<std::string> Seal(std::string_view bytes) override {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (const unsigned char c : bytes) {
            out += kDigits[c >> 4];
            out += kDigits[c & 0x0F];
        }
        return out;
    }
    Result<std::string> Unseal(std::string_view sealed) override {
        if (sealed.size() % 2 != 0) return Fail(ErrorKind::Storage, "not sealed here");
        std::string out;
        for (std::size_t i = 0; i < sealed.size(); i += 2) {
            out += static_cast<char>(std::stoi(std::string(sealed.substr(i, 2)), nullptr, 16));
        }
        return out;
    }
};

// What the client did, in the order it did it, with the run it belonged to.
struct ClientEvent {
    enum class Kind { Added, Notified, CycleDone, CycleFailed, Expired };
    Kind kind = Kind::Added;
    int run = 0;
    SysTime at;
    std::int64_t id = 0;
    AlertItem item;
    bool critical = false;
    bool resumed = false;
    ErrorKind failure = ErrorKind::Invalid;
    int refusalsServed = 0;
};

// The dashboard and the desktop of every run, and the tasks' reports.
class ClientRecorder final : public AlertSink, public Notifier {
public:
    explicit ClientRecorder(FakeClock& clock) : m_clock(clock) {}

    void setRun(int run) {
        std::scoped_lock lock(m_mutex);
        m_run = run;
    }
    void AddAlert(AlertItem item) override {
        ClientEvent e;
        e.kind = ClientEvent::Kind::Added;
        e.id = idOf(item);
        e.item = std::move(item);
        add(std::move(e));
    }
    void Notify(DesktopNotification n) override {
        ClientEvent e;
        e.kind = ClientEvent::Kind::Notified;
        e.id = n.alertId;
        e.critical = n.critical;
        e.resumed = n.resumed;
        add(std::move(e));
    }
    void cycle(const std::optional<Error>& failure) {
        ClientEvent e;
        e.kind = failure ? ClientEvent::Kind::CycleFailed : ClientEvent::Kind::CycleDone;
        if (failure) e.failure = failure->kind;
        add(std::move(e));
    }
    void expired(int refusalsServed) {
        ClientEvent e;
        e.kind = ClientEvent::Kind::Expired;
        e.refusalsServed = refusalsServed;
        add(std::move(e));
    }
    std::vector<ClientEvent> events() {
        std::scoped_lock lock(m_mutex);
        return m_events;
    }
    // Alerts the current run has handed to its dashboard; its expiries.
    std::size_t added(int run) {
        std::scoped_lock lock(m_mutex);
        return static_cast<std::size_t>(std::ranges::count_if(
            m_events, [run](const auto& e) { return e.run == run && e.kind == ClientEvent::Kind::Added; }));
    }
    bool expiredIn(int run) {
        std::scoped_lock lock(m_mutex);
        return std::ranges::any_of(
            m_events, [run](const auto& e) { return e.run == run && e.kind == ClientEvent::Kind::Expired; });
    }

private:
    // The alert's ID, from its title ("A17") or, when the title could not be read, its message.
    static std::int64_t idOf(const AlertItem& item) {
        for (const std::string* text : {&item.Title, &item.Message}) {
            if (text->size() > 1 && (*text)[0] == 'A') return std::stoll(text->substr(1));
        }
        return 0;
    }
    void add(ClientEvent e) {
        e.at = m_clock.now();
        std::scoped_lock lock(m_mutex);
        e.run = m_run;
        m_events.push_back(std::move(e));
    }

    FakeClock& m_clock;
    std::mutex m_mutex;
    int m_run = 0;
    std::vector<ClientEvent> m_events;
};

// The day a schedule plays: when it starts, the portal's clock, its alerts, its planned restarts.
struct Plan {
    SysTime start;
    std::chrono::nanoseconds skew{0};
    // The clock of the replies' Date minus the portal's (a proxy's in front of it); none: no Date.
    std::optional<std::chrono::nanoseconds> dateOffset = std::chrono::nanoseconds{0};
    bool nearStarts = false;  // alerts may be created within three seconds of a start
    seconds faultsFor{0};
    std::vector<SysTime> restarts;  // on the client's clock
    FaultPortal::Settings portal;
    Refusal refusal = Refusal::None;
    bool refusedOnRestore = false;
};

inline Plan MakePlan(std::uint64_t seed) {
    auto random = Seeded(seed, 0);
    const auto uniform = [&random](auto low, auto high) {
        return std::uniform_int_distribution<decltype(low + high)>(low, high)(random);
    };
    const auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    Plan plan;
    const SysTime day = SysTime{std::chrono::sys_days{std::chrono::December / 17 / 2026}};
    // A morning, or the last ten minutes before midnight (the run then goes on into the next day).
    plan.start = chance(0.2) ? day + 23h + 50min + milliseconds(uniform(0, 600'000))
                             : day + 9h + milliseconds(uniform(0, 3'600'000));
    plan.skew = chance(0.7) ? milliseconds(uniform(-600'000, 600'000)) : milliseconds(uniform(-2'000, 2'000));
    // Replies without a Date, or with one from another clock than the alerts' (a proxy's): the
    // client then judges by its own, which here agrees with the portal's.
    const int dating = uniform(0, 99);
    if (dating < 12) {
        plan.dateOffset.reset();
        plan.skew = 0ns;
    } else if (dating < 24) {
        static constexpr std::array<std::chrono::minutes, 5> kOffsets = {120min, 24h, -24h, -180min, 16min};
        plan.dateOffset = kOffsets[static_cast<std::size_t>(uniform(0, 4))];
        plan.skew = 0ns;
    }
    plan.nearStarts = chance(0.3);
    plan.faultsFor = seconds(uniform(180, 600));
    for (int i = uniform(0, 3); i > 0; --i) plan.restarts.push_back(plan.start + seconds(uniform(15, 600)));
    std::erase_if(plan.restarts, [&](SysTime t) { return t > plan.start + plan.faultsFor - 5s; });
    // No start within a few seconds of midnight on either clock: which day it belongs to would be a
    // matter of rounding.
    const auto nearMidnight = [&](SysTime t) {
        return std::ranges::any_of(std::array{t, t + plan.skew}, [](SysTime c) {
            const auto into = c - std::chrono::floor<std::chrono::days>(c);
            return into < 5s || into > 24h - 5s;
        });
    };
    if (nearMidnight(plan.start)) plan.start += 15s;
    std::erase_if(plan.restarts, nearMidnight);
    std::ranges::sort(plan.restarts);

    // The alerts: the day's backlog before the start, single ones and bursts during the faults;
    // none within three seconds of a start on the portal's clock.
    std::vector<SysTime> times;
    const int backlog = std::array{0, uniform(1, 15), uniform(20, 45)}[uniform(0, 2)];
    for (int i = 0; i < backlog; ++i) times.push_back(plan.start - milliseconds(uniform(5'000, 7'200'000)));
    for (int i = uniform(0, 50); i > 0; --i) times.push_back(plan.start + milliseconds(uniform(0, 600'000)));
    for (int burst = uniform(0, 2); burst > 0; --burst) {
        const SysTime at = plan.start + milliseconds(uniform(0, 600'000));
        for (int i = uniform(20, 45); i > 0; --i) times.push_back(at);
    }
    std::vector<SysTime> starts = plan.restarts;
    starts.push_back(plan.start);
    std::vector<SysTime> created;
    for (const SysTime t : times) {
        if (t > plan.start + plan.faultsFor - 5s) continue;
        const SysTime portal = std::chrono::floor<seconds>(t + plan.skew);
        if (plan.nearStarts || std::ranges::none_of(starts, [&](SysTime s) {
                const auto apart = portal - (s + plan.skew);
                return apart > -3s && apart < 3s;
            })) {
            created.push_back(portal);
        }
    }
    std::ranges::sort(created);
    static constexpr const char* kSeverities[] = {"CRITICAL", "CRITICAL", "CRITICAL", "critical ", "HIGH", "INFO"};
    for (const SysTime t : created) {
        PortalAlert alert{static_cast<std::int64_t>(plan.portal.alerts.size()) + 1, t, kSeverities[uniform(0, 5)]};
        if (chance(0.1)) alert.flaw = static_cast<AlertFlaw>(uniform(1, 5));
        plan.portal.alerts.push_back(alert);
    }
    plan.portal.skew = plan.skew;
    plan.portal.dateOffset = plan.dateOffset;
    plan.portal.pageSize = static_cast<std::size_t>(uniform(20, 30));
    plan.portal.feedFaults = uniform(5, 50) / 100.0;
    plan.portal.sessionFaults = uniform(5, 50) / 100.0;
    plan.portal.seed = seed;
    if (chance(0.25)) {
        plan.refusal = static_cast<Refusal>(uniform(1, 3));
        plan.refusedOnRestore = chance(0.5);
    }
    return plan;
}

inline std::string Ids(const std::set<std::int64_t>& ids) {
    return fmt::format("{{{}}}", fmt::join(ids, ","));
}

// One schedule: the plan played against the client, then judged.
class Schedule {
public:
    Schedule(std::uint64_t seed, const std::filesystem::path& dir, const ScheduleSettings& settings)
        : m_seed(seed),
          m_plan(MakePlan(seed)),
          m_random(Seeded(seed, 3)),
          m_settings(settings),
          m_clock(m_plan.start),
          m_recorder(m_clock),
          m_portal(m_clock, m_plan.portal),
          m_flow(m_store, m_portal.url()),
          m_unacknowledgedFile(dir / "unacknowledged.json") {
        m_http.timeout = settings.requestTimeout;
    }
    ~Schedule() { stopTasks(); }

    ScheduleOutcome run() {
        std::filesystem::remove(m_unacknowledgedFile);
        m_store.ClearSession();
        (void)m_store.SaveSession(m_portal.url(), "tok-7", 7, "Ann", 42, "ann@example.org");
        note(fmt::format(
            "start {}, skew {} ms, Date {}, page {}, faults for {} s at {:.2f} (feed) and {:.2f} (session), "
            "{} alerts",
            PortalTime(m_plan.start), std::chrono::duration_cast<milliseconds>(m_plan.skew).count(),
            m_plan.dateOffset ? fmt::format("{} s off", std::chrono::duration_cast<seconds>(*m_plan.dateOffset).count())
                              : "none",
            m_plan.portal.pageSize, m_plan.faultsFor.count(), m_plan.portal.feedFaults, m_plan.portal.sessionFaults,
            m_plan.portal.alerts.size()));
        if (play()) finish();
        stopTasks();
        judge();
        m_outcome.seed = m_seed;
        m_outcome.faults = m_portal.counts();
        for (const auto& a : m_plan.portal.alerts) {
            if (a.flaw == AlertFlaw::UnreadableTime) ++count(Fault::UnreadableTime);
            if (a.flaw != AlertFlaw::None && a.flaw != AlertFlaw::UnreadableTime) ++count(Fault::WrongType);
        }
        if (m_plan.skew >= 60s || m_plan.skew <= -60s) ++count(Fault::ClockSkew);
        if (!m_plan.dateOffset) ++count(Fault::NoDate);
        if (m_plan.dateOffset && *m_plan.dateOffset != 0ns) ++count(Fault::DateOtherClock);
        if (m_plan.start - std::chrono::floor<std::chrono::days>(m_plan.start) > 23h) ++count(Fault::Midnight);
        for (const auto& a : m_plan.portal.alerts) {
            if (std::ranges::any_of(m_starts, [&](SysTime s) {
                    const auto apart = a.created - (s + m_plan.skew);
                    return apart > -3s && apart < 3s;
                })) {
                ++count(Fault::NearStart);
            }
        }
        count(Fault::Restart) += static_cast<std::uint64_t>(m_plannedRestarts);
        count(Fault::Acknowledged) += static_cast<std::uint64_t>(m_acknowledged.size());
        m_outcome.runs = static_cast<int>(m_starts.size());
        m_outcome.alerts = m_plan.portal.alerts.size();
        m_outcome.feedRequests = m_portal.feed().size();
        return m_outcome;
    }

private:
    std::uint64_t& count(Fault fault) { return m_outcome.faults[static_cast<std::size_t>(fault)]; }

    SteadyTime steadyAt(SysTime t) const { return SteadyTime{} + (t - m_plan.start); }
    double elapsed() { return std::chrono::duration<double>(m_clock.now() - m_plan.start).count(); }
    void note(std::string line) { m_outcome.trace.push_back(fmt::format("t={:.3f}s {}", elapsed(), line)); }
    void violation(std::string text) {
        note("VIOLATION " + text);
        m_outcome.violations.push_back(std::move(text));
    }

    // The faults, then quiet until the last run has every alert. False when the schedule cannot go on.
    bool play() {
        if (!startRun()) return false;
        std::size_t nextRestart = 0;
        const SteadyTime faultsEnd = steadyAt(m_plan.start + m_plan.faultsFor);
        bool faulty = true;
        for (int step = 0; step < 100'000; ++step) {
            bool stuck = false;
            const auto next = m_clock.settle(
                2, [this] { return m_portal.restartWanted(); }, m_settings.settleLimit, stuck);
            if (stuck) {
                violation("the poller or the heartbeat did not go back to sleep");
                return false;
            }
            // A feed request held for a restart: restarted now, before the clock moves on, even when the
            // poller gave up on it meanwhile and went back to sleep.
            if (m_portal.restartWanted()) {
                m_portal.restartTaken();
                note("restart while a feed request is out");
                if (!restart()) return false;
                continue;
            }
            if (!next) continue;
            if (faulty && nextRestart < m_plan.restarts.size() && steadyAt(m_plan.restarts[nextRestart]) <= *next) {
                m_clock.advanceTo(steadyAt(m_plan.restarts[nextRestart++]));
                note("planned restart");
                ++m_plannedRestarts;
                if (!restart()) return false;
                continue;
            }
            if (faulty && faultsEnd <= *next) {
                m_clock.advanceTo(faultsEnd);
                m_portal.setFaulty(false);
                faulty = false;
                note("faults end");
                continue;
            }
            const std::size_t expected = expectedIn(static_cast<std::size_t>(current()));
            if (!faulty && m_recorder.added(current()) == expected) return true;
            if (!faulty && *next > faultsEnd + 10min) {
                violation(fmt::format("run {} has {} of the {} alerts of its day ten minutes after the faults ended",
                                      current(), m_recorder.added(current()), expected));
                return false;
            }
            m_clock.advanceTo(*next);
        }
        violation("the schedule did not end");
        return false;
    }

    // The last word: the portal refuses the session, at a check or at a restore.
    void finish() {
        if (m_plan.refusal == Refusal::None) return;
        m_portal.refuse(m_plan.refusal);
        if (m_plan.refusedOnRestore) {
            note("refusal at the restore");
            stopTasks();
            const RestoredSession restored = m_flow.Restore(m_http);
            if (restored.outcome != RestoredSession::Outcome::Refused) {
                violation("a restore that the portal refused did not end the session");
            }
            if (m_store.LoadSession(m_portal.url())) violation("a refused session's file was kept");
            return;
        }
        note("refusal at the session check");
        for (int step = 0; step < 100 && !m_recorder.expiredIn(current()); ++step) {
            bool stuck = false;
            const auto next = m_clock.settle(
                2, [] { return false; }, m_settings.settleLimit, stuck);
            if (!next) break;
            if (*next > m_clock.steadyNow() + 5min) break;
            m_clock.advanceTo(*next);
        }
        if (!m_recorder.expiredIn(current()))
            violation("a session check that the portal refused did not end the session");
    }

    int current() const { return static_cast<int>(m_starts.size()) - 1; }

    void stopTasks() {
        m_poller.request_stop();
        m_heartbeat.request_stop();
        if (m_poller.joinable()) m_poller.join();
        if (m_heartbeat.joinable()) m_heartbeat.join();
    }

    // The taken-over CRITICAL alerts not acknowledged yet, as the client was told of them.
    std::set<std::int64_t> unacknowledged() {
        std::set<std::int64_t> ids;
        for (const auto& e : m_recorder.events()) {
            if (e.kind == ClientEvent::Kind::Notified && e.critical && !e.resumed && !m_acknowledged.contains(e.id)) {
                ids.insert(e.id);
            }
        }
        return ids;
    }

    // The day a run asks the feed for at its start: its own clock's, or the portal's where the client
    // can tell it (a Date from the portal's clock) and it is the earlier.
    SysTime dayOf(std::size_t run) const {
        const SysTime start = m_starts[run];
        SysTime day = startOfLocalDay(start);
        if (m_plan.dateOffset == std::chrono::nanoseconds{0}) day = std::min(day, startOfLocalDay(start + m_plan.skew));
        return day;
    }
    // The first alert the run's feed serves: the first created since its day began.
    std::int64_t firstOf(std::size_t run) const {
        for (const auto& a : m_plan.portal.alerts) {
            if (a.created >= dayOf(run)) return a.id;
        }
        return static_cast<std::int64_t>(m_plan.portal.alerts.size()) + 1;
    }
    std::size_t expectedIn(std::size_t run) const {
        return m_plan.portal.alerts.size() + 1 - static_cast<std::size_t>(firstOf(run));
    }

    // Other clients of the same desktop user keep their lists in the same file: another portal user
    // of this portal, and this user at another portal. Each, between two runs of ours, finds its
    // list as it left it, takes an alert over and acknowledges its oldest.
    struct OtherClient {
        std::string portal;
        std::int64_t user;
        std::set<std::int64_t> expected;
    };
    void otherClients() {
        for (OtherClient& other : m_others) {
            UnacknowledgedAlerts list(m_unacknowledgedFile, other.portal, other.user, m_clock);
            const auto ids = list.Ids();
            if (std::set<std::int64_t>(ids.begin(), ids.end()) != other.expected) {
                violation(fmt::format("the list of user {} at {} is {} where {} was left", other.user, other.portal,
                                      fmt::join(ids, ","), Ids(other.expected)));
            }
            const auto id = std::uniform_int_distribution<std::int64_t>(
                1, static_cast<std::int64_t>(m_plan.portal.alerts.size()) + 5)(m_random);
            list.Add(Alert{id, "Other", "m", "", "CRITICAL", "North", {}});
            other.expected.insert(id);
            if (other.expected.size() > 2) {
                list.Remove({*other.expected.begin()});
                other.expected.erase(other.expected.begin());
            }
            list.Flush();
        }
    }

    bool restart() {
        // The person acknowledges some of the alerts on the screen before the client goes.
        std::vector<std::int64_t> acknowledge;
        for (const std::int64_t id : unacknowledged()) {
            if (std::uniform_int_distribution<int>(0, 1)(m_random) == 0) acknowledge.push_back(id);
        }
        if (!acknowledge.empty()) {
            m_unacknowledged->Remove(acknowledge);
            m_acknowledged.insert(acknowledge.begin(), acknowledge.end());
            note(fmt::format("acknowledged {}", fmt::join(acknowledge, ",")));
        }
        stopTasks();
        m_unacknowledged->Flush();
        m_unacknowledged.reset();
        return startRun();
    }

    bool startRun() {
        const RestoredSession restored = m_flow.Restore(m_http);
        using Outcome = RestoredSession::Outcome;
        if (restored.outcome != Outcome::Confirmed && restored.outcome != Outcome::Unreachable) {
            violation(fmt::format("the saved session was not restored (outcome {}) with no refusal from the portal",
                                  static_cast<int>(restored.outcome)));
            return false;
        }
        otherClients();
        m_unacknowledged = std::make_shared<UnacknowledgedAlerts>(m_unacknowledgedFile, m_portal.url(), 7, m_clock);
        const std::set<std::int64_t> expected = unacknowledged();
        const auto kept = m_unacknowledged->Ids();
        if (std::set<std::int64_t>(kept.begin(), kept.end()) != expected) {
            violation(
                fmt::format("the saved unacknowledged alerts are {} where {} were taken over and not acknowledged",
                            fmt::join(kept, ","), Ids(expected)));
        }
        m_starts.push_back(m_clock.now());
        m_resumable.push_back(expected);
        m_recorder.setRun(current());
        m_portal.setRun(current());
        note(fmt::format("run {} starts ({}), unacknowledged {}", current(),
                         restored.outcome == Outcome::Confirmed ? "confirmed" : "unconfirmed", Ids(expected)));

        PollerSettings poll;
        poll.clock = &m_clock;
        poll.http = m_http;
        poll.unacknowledged = m_unacknowledged;
        poll.onStatus = [this](const std::optional<Error>& failure) { m_recorder.cycle(failure); };
        const auto config = std::make_shared<const Config>(restored.config);
        m_poller = StartAlertPolling(config, m_clock.now(), m_recorder, m_recorder, poll);
        HeartbeatSettings beat;
        beat.clock = &m_clock;
        beat.http = m_http;
        m_heartbeat = StartHeartbeat(
            config, [this] { m_recorder.expired(m_portal.refusalsServed()); }, beat);
        return true;
    }

    // ------------------------------------------------------------------ the oracle

    void judge() {
        const auto& alerts = m_plan.portal.alerts;
        const auto total = static_cast<std::int64_t>(alerts.size());
        const std::size_t runs = m_starts.size();
        const auto events = m_recorder.events();
        std::map<std::int64_t, int> firstRun;
        std::map<std::int64_t, bool> expectNew;
        std::set<std::int64_t> eitherWay;  // created within a few seconds before a start: new or not
        std::map<std::int64_t, int> notified;
        std::vector<std::map<std::int64_t, int>> resumed(runs);
        std::vector<std::set<std::int64_t>> delivered(runs);
        std::vector<std::int64_t> last(runs, 0);
        for (std::size_t r = 0; r < runs; ++r) last[r] = firstOf(r) - 1;
        std::vector<bool> backlogDone(runs, false);
        // Per run, the first alert of its backlog known to be created since its start.
        std::vector<std::optional<std::int64_t>> firstNew(runs);
        for (const auto& e : events) {
            const auto r = static_cast<std::size_t>(e.run);
            const std::string where =
                fmt::format("run {} (started t={:.3f}s), alert {}", e.run,
                            std::chrono::duration<double>(m_starts[r] - m_plan.start).count(), e.id);
            switch (e.kind) {
                case ClientEvent::Kind::CycleDone:
                    backlogDone[r] = true;
                    break;
                case ClientEvent::Kind::CycleFailed:
                    break;
                case ClientEvent::Kind::Expired:
                    if (e.refusalsServed == 0) violation(fmt::format("run {}: session ended with no refusal", e.run));
                    break;
                case ClientEvent::Kind::Added: {
                    if (e.id != last[r] + 1 || e.id > total) {
                        violation(fmt::format("{}: reached the dashboard after alert {}", where, last[r]));
                    }
                    last[r] = std::max(last[r], e.id);
                    if (e.id < 1 || e.id > total) break;
                    const PortalAlert& a = alerts[static_cast<std::size_t>(e.id - 1)];
                    if (e.item.TimeKnown != a.timeKnown() || (a.timeKnown() && e.item.CreatedAt != a.created) ||
                        e.item.Severity != (a.flaw == AlertFlaw::SeverityWrongType ? "" : a.severity)) {
                        violation(fmt::format("{}: the dashboard's item is not the portal's record", where));
                    }
                    delivered[r].insert(e.id);
                    const SysTime portalStart = m_starts[r] + m_plan.skew;
                    const bool createdSinceStart = a.timeKnown() && a.created >= portalStart;
                    if (!backlogDone[r] && createdSinceStart && !firstNew[r]) firstNew[r] = e.id;
                    if (!firstRun.contains(e.id)) {
                        firstRun[e.id] = e.run;
                        // The portal stamps whole seconds and its Date tells its clock to the second:
                        // an alert stamped in the seconds before the start may be taken either way.
                        if (!backlogDone[r] && a.timeKnown() && !createdSinceStart && a.created >= portalStart - 3s) {
                            eitherWay.insert(e.id);
                        }
                        // New: created since the start on the portal's clock; with its time unknown,
                        // first seen once the run's backlog was read, or after an alert of the backlog
                        // created since the start (IDs only grow).
                        expectNew[e.id] =
                            a.timeKnown() ? createdSinceStart : backlogDone[r] || (firstNew[r] && e.id > *firstNew[r]);
                    }
                    break;
                }
                case ClientEvent::Kind::Notified: {
                    if (e.id < 1 || e.id > total) {
                        violation(fmt::format("{}: notified, but no such alert", where));
                        break;
                    }
                    const PortalAlert& a = alerts[static_cast<std::size_t>(e.id - 1)];
                    // Kept from an earlier day, which this run's feed no longer serves: shown again
                    // from what was kept.
                    const bool keptFromBefore = e.resumed && m_resumable[r].contains(e.id) && a.created < dayOf(r);
                    if (!delivered[r].contains(e.id) && !keptFromBefore) {
                        violation(fmt::format("{}: notified without reaching this run's dashboard first", where));
                        break;
                    }
                    if (!e.resumed && eitherWay.contains(e.id) && !backlogDone[r] && !firstNew[r]) firstNew[r] = e.id;
                    const bool critical = a.flaw != AlertFlaw::SeverityWrongType &&
                                          SeverityLevelOf(a.severity) == SeverityLevel::Critical;
                    if (e.critical != critical) violation(fmt::format("{}: notified with the wrong urgency", where));
                    if (e.resumed) {
                        ++resumed[r][e.id];
                    } else {
                        ++notified[e.id];
                    }
                    break;
                }
            }
        }
        for (const auto& a : alerts) {
            const int expected = firstRun.contains(a.id) && expectNew[a.id] ? 1 : 0;
            if (eitherWay.contains(a.id) && notified[a.id] <= 1) continue;
            if (notified[a.id] != expected) {
                const int r = firstRun.contains(a.id) ? firstRun[a.id] : -1;
                violation(fmt::format(
                    "alert {} (created t={:.3f}s portal, time {}, first in run {}) notified {} times, expected {}",
                    a.id, std::chrono::duration<double>(a.created - m_plan.skew - m_plan.start).count(),
                    a.timeKnown() ? "known" : "unknown", r, notified[a.id], expected));
            }
        }
        if (runs > 0 && last[runs - 1] != total && m_outcome.violations.empty()) {
            violation(fmt::format("the last run has {} of the {} alerts", last[runs - 1], total));
        }
        for (std::size_t r = 0; r < runs; ++r) {
            std::set<std::int64_t> judged = delivered[r];
            for (const std::int64_t id : m_resumable[r]) {
                if (alerts[static_cast<std::size_t>(id - 1)].created < dayOf(r)) judged.insert(id);
            }
            for (const std::int64_t id : judged) {
                // One of an earlier day comes back once the run has read its day's backlog.
                const bool earlier = !delivered[r].contains(id);
                const int expected = m_resumable[r].contains(id) && (!earlier || backlogDone[r]) ? 1 : 0;
                if (resumed[r][id] != expected) {
                    violation(fmt::format("run {}: alert {} taken over again {} times, expected {}", r, id,
                                          resumed[r][id], expected));
                }
            }
        }
        judgeFeed(events);
    }

    // No storm: a request at the same moment as the one before is the next page of a full reply
    // that moved on; otherwise the next cycle comes a period later, or after a busy portal's wait.
    void judgeFeed(const std::vector<ClientEvent>& events) {
        const auto feed = m_portal.feed();
        const auto statusAt = [&events](int run, SysTime at) -> const ClientEvent* {
            for (const auto& e : events) {
                if (e.run == run && e.at == at &&
                    (e.kind == ClientEvent::Kind::CycleDone || e.kind == ClientEvent::Kind::CycleFailed)) {
                    return &e;
                }
            }
            return nullptr;
        };
        static constexpr const char* kOutcomes[] = {"list", "busy", "failed", "held"};
        for (std::size_t i = 0; i < feed.size(); ++i) {
            const FeedRecord& rec = feed[i];
            const double at = std::chrono::duration<double>(rec.at - m_plan.start).count();
            m_outcome.trace.push_back(fmt::format(
                "t={:.3f}s feed, run {}, after_id {}, since {}: {} ({} alerts, wait {} s)", at, rec.run, rec.afterId,
                rec.since, kOutcomes[static_cast<int>(rec.outcome)], rec.elements, rec.retry.count()));
            if (i == 0 || feed[i - 1].run != rec.run) {
                if (rec.at != m_starts[static_cast<std::size_t>(rec.run)]) {
                    violation(fmt::format("run {}: first feed request at t={:.3f}s, not at its start", rec.run, at));
                }
                continue;
            }
            const FeedRecord& prev = feed[i - 1];
            if (rec.at == prev.at) {
                // The first reply told the portal's clock, on which the day had not begun yet: the
                // backlog asked for again, for the portal's day.
                const bool portalsDay = prev.outcome == FeedRecord::Outcome::List && prev.elements == 0 &&
                                        prev.afterId == 0 && rec.afterId == 0 && rec.since < prev.since;
                if (portalsDay) continue;
                if (prev.outcome != FeedRecord::Outcome::List || prev.elements < kFullReply ||
                    prev.maxId <= prev.afterId || rec.afterId != prev.maxId) {
                    violation(fmt::format("run {}: request storm at t={:.3f}s (after_id {} again after {})", rec.run,
                                          at, rec.afterId, prev.afterId));
                }
                continue;
            }
            const auto wait = prev.outcome == FeedRecord::Outcome::Busy
                                  ? std::max<std::chrono::nanoseconds>(10s, std::min<seconds>(prev.retry, 30s))
                                  : std::chrono::nanoseconds(10s);
            if (rec.at - prev.at == wait) continue;
            // A Retry-After date is a whole second, and without a Date the client reads it against a
            // clock of its own that is somewhere inside a second: up to a second less.
            if (prev.outcome == FeedRecord::Outcome::Busy && prev.retryDate && !m_plan.dateOffset &&
                rec.at - prev.at < wait && rec.at - prev.at >= std::max<std::chrono::nanoseconds>(10s, wait - 1s)) {
                continue;
            }
            // A reply the portal sent whole but the client did not take in time: a loaded machine.
            const ClientEvent* status = statusAt(prev.run, prev.at);
            const bool spurious = status != nullptr && status->kind == ClientEvent::Kind::CycleFailed &&
                                  status->failure == ErrorKind::Timeout && prev.outcome != FeedRecord::Outcome::Failed;
            if (spurious) {
                ++m_outcome.spuriousFailures;
                continue;
            }
            violation(fmt::format("run {}: feed request at t={:.3f}s, {:.3f}s after the cycle before; expected {:.3f}s",
                                  rec.run, at, std::chrono::duration<double>(rec.at - prev.at).count(),
                                  std::chrono::duration<double>(wait).count()));
        }
    }

    std::uint64_t m_seed;
    Plan m_plan;
    std::mt19937_64 m_random;
    ScheduleSettings m_settings;
    ScheduleOutcome m_outcome;
    FakeClock m_clock;
    ClientRecorder m_recorder;
    FaultPortal m_portal;
    HexSealer m_sealer;
    SessionStore m_store{m_sealer};
    SessionFlow m_flow;
    std::filesystem::path m_unacknowledgedFile;
    HttpOptions m_http;
    std::vector<SysTime> m_starts;                    // each run's start, on the client's clock
    std::vector<std::set<std::int64_t>> m_resumable;  // each run's unacknowledged alerts at its start
    std::set<std::int64_t> m_acknowledged;
    int m_plannedRestarts = 0;
    std::shared_ptr<UnacknowledgedAlerts> m_unacknowledged;
    std::array<OtherClient, 2> m_others{OtherClient{m_portal.url(), 8, {}},
                                        OtherClient{"https://other.example", 7, {}}};
    std::jthread m_poller;     // stopped before the members above go
    std::jthread m_heartbeat;  // likewise
};

}  // namespace schedule_detail

// Plays the schedule of `seed` and judges it. The session file goes where the configuration folder
// is (set it to a folder of the test's own); the unacknowledged alerts go to `dir`.
inline ScheduleOutcome RunFaultSchedule(std::uint64_t seed, const std::filesystem::path& dir,
                                        const ScheduleSettings& settings = {}) {
    return schedule_detail::Schedule(seed, dir, settings).run();
}

}  // namespace orvane::test
