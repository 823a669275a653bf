#pragma once

// A loopback portal with a clock of its own and a day of alerts created over simulated time, which
// answers the alert feed and the session check either properly or with a fault drawn at random:
// a busy portal, an error page, a reply held past the client's time limit, a connection closed
// mid-body, a cut body, a list that is not one, a restart of the client while its request is out.
// Draws come from one generator per endpoint, so that a seed replays the same faults whatever the
// order in which the two tasks' requests arrive.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/time_util.h"
#include "fake_clock.h"
#include "feed_portal.h"
#include "raw_server.h"

namespace orvane::test {

// What a schedule did to the client, for the figures and the trace.
enum class Fault : int {
    Busy,              // 429 or 503 with a JSON refusal and no Retry-After
    BusyRetrySeconds,  // the same with Retry-After in seconds
    BusyRetryDate,     // the same with Retry-After as an HTTP date
    BusyHeld,          // the same with Retry-After in seconds, answered only after a few seconds
    ErrorPage,         // 500 with HTML
    HtmlSuccess,       // 200 with HTML (a proxy's page), session check only
    NotAList,          // 200 with a JSON object, feed only
    TimeOut,           // the reply held past the request's time limit
    ClosedMidBody,     // the connection closed halfway through the body
    CutBody,           // a body cut short, its length told truthfully
    RestartInFlight,   // the client restarted while its feed request is out
    Duplicates,        // a reply with IDs twice, or ones already taken
    OutOfOrder,        // a reply not sorted by ID
    FullPage,          // a reply of 20 alerts or more
    UnreadableTime,    // an alert whose time is not the portal's format
    WrongType,         // an alert with a member of the wrong type
    ClockSkew,         // the portal's clock a minute or more away from the client's
    Restart,           // a planned restart from the saved state
    Acknowledged,      // a CRITICAL alert acknowledged before a restart
    Refusal,           // an explicit refusal of the session
    DateOtherClock,    // a schedule whose replies' Date comes from another clock than the alerts'
    NoDate,            // a schedule whose replies have no Date
    Midnight,          // a schedule that starts in the last ten minutes of the day
    NearStart,         // an alert created within three seconds of a start
    kCount
};

inline constexpr std::array<std::string_view, static_cast<std::size_t>(Fault::kCount)> kFaultNames = {
    "busy",
    "busy, Retry-After seconds",
    "busy, Retry-After date",
    "busy, held",
    "500 with HTML",
    "200 with HTML",
    "not a list",
    "time-out",
    "closed mid-body",
    "cut body",
    "restart in flight",
    "duplicate IDs",
    "out-of-order IDs",
    "page of 20+",
    "unreadable time",
    "wrong type",
    "clock skew",
    "restart",
    "acknowledged",
    "refusal",
    "Date from another clock",
    "no Date",
    "start before midnight",
    "alert near a start"};

using FaultCounts = std::array<std::uint64_t, static_cast<std::size_t>(Fault::kCount)>;

// How an alert's record is spoilt, if it is.
enum class AlertFlaw { None, UnreadableTime, TimeWrongType, TitleWrongType, SeverityWrongType, SiteWrongType };

struct PortalAlert {
    std::int64_t id = 0;
    SysTime created;  // on the portal's clock, whole seconds
    std::string severity;
    AlertFlaw flaw = AlertFlaw::None;

    bool timeKnown() const { return flaw != AlertFlaw::UnreadableTime && flaw != AlertFlaw::TimeWrongType; }
};

// One feed request as the portal answered it.
struct FeedRecord {
    enum class Outcome { List, Busy, Failed, Held };
    int run = 0;
    SysTime at;  // on the client's clock
    std::int64_t afterId = 0;
    Outcome outcome = Outcome::Failed;
    std::size_t elements = 0;       // with List
    std::int64_t maxId = 0;         // with List: the largest ID in it
    std::chrono::seconds retry{0};  // with Busy: the wait asked for
    bool retryDate = false;         // asked for as a date: without a Date to read it against, to the second
    SysTime answered;               // on the client's clock: `at`, or later for a reply held back
    std::string since;              // as asked for
};

enum class Refusal { None, Unauthorized, Forbidden, Declined };

// The fault mix: the chance that a request is spoilt, and the weight of each fault per endpoint.
struct FaultWeight {
    Fault fault;
    int feed;
    int session;
};
inline constexpr FaultWeight kFaultWeights[] = {
    {Fault::Busy, 4, 3},     {Fault::BusyRetrySeconds, 3, 2}, {Fault::BusyRetryDate, 2, 1},
    {Fault::BusyHeld, 2, 0}, {Fault::ErrorPage, 3, 2},        {Fault::HtmlSuccess, 0, 1},
    {Fault::NotAList, 2, 0}, {Fault::TimeOut, 1, 1},          {Fault::ClosedMidBody, 3, 2},
    {Fault::CutBody, 3, 2},  {Fault::RestartInFlight, 2, 0},
};

// One of the independent streams of draws that a seed makes.
inline std::mt19937_64 Seeded(std::uint64_t seed, std::uint32_t stream) {
    std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32), stream};
    return std::mt19937_64(sequence);
}

inline std::string HttpDate(SysTime instant) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{seconds - day};
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[std::chrono::weekday{day}.c_encoding()],
                       static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                       static_cast<int>(date.year()), time.hours().count(), time.minutes().count(),
                       time.seconds().count());
}

// The feed's `since` ("2026-12-17T23:00:00Z"); the earliest instant when it cannot be read.
inline SysTime SinceInstant(const std::string& text) {
    int y = 0;
    unsigned mo = 0, d = 0;
    int h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%uT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) return SysTime::min();
    return SysTime{std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{mo} / std::chrono::day{d}}} +
           std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(s);
}

// "2026-12-17 10:00:00", as the portal stamps its alerts.
inline std::string PortalTime(SysTime instant) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{seconds - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                       time.minutes().count(), time.seconds().count());
}

inline std::string PortalAlertJson(const PortalAlert& a) {
    const std::string tag = fmt::format("\"A{}\"", a.id);
    const std::string time = a.flaw == AlertFlaw::UnreadableTime  ? "\"2026-12-17T10:00:00Z\""
                             : a.flaw == AlertFlaw::TimeWrongType ? "1797500000"
                                                                  : "\"" + PortalTime(a.created) + "\"";
    return fmt::format(R"({{"id":{},"title":{},"message":{},"created_at":{},"severity":{},"site_name":{}}})", a.id,
                       a.flaw == AlertFlaw::TitleWrongType ? "12345" : tag, tag, time,
                       a.flaw == AlertFlaw::SeverityWrongType ? "3" : "\"" + a.severity + "\"",
                       a.flaw == AlertFlaw::SiteWrongType ? "[\"North\"]" : "\"North Campus\"");
}

class FaultPortal {
public:
    struct Settings {
        std::chrono::nanoseconds skew{0};  // the portal's clock minus the client's
        // The clock that writes the Date header (a proxy's) minus the portal's; no Date at all when unset.
        std::optional<std::chrono::nanoseconds> dateOffset = std::chrono::nanoseconds{0};
        std::vector<PortalAlert> alerts;  // ascending by ID and by creation
        std::size_t pageSize = 20;
        double feedFaults = 0.3;     // the chance that a feed request is spoilt
        double sessionFaults = 0.3;  // the same for the session check
        double shaping = 0.2;        // the chance of duplicates, and of disorder, in a proper reply
        int timeOuts = 1;            // replies held past the time limit, at most (each costs that limit)
        int restartsInFlight = 1;    // restarts while a request is out, at most (each may cost as much)
        std::uint64_t seed = 1;
    };

    FaultPortal(FakeClock& clock, Settings settings)
        : m_clock(clock),
          m_settings(std::move(settings)),
          m_feedRandom(Seeded(m_settings.seed, 1)),
          m_sessionRandom(Seeded(m_settings.seed, 2)),
          m_server([this](const std::string& request, const RawServer::Connection& connection) {
              serve(request, connection);
          }) {}

    std::string url() const { return m_server.url(); }

    // The client run whose requests come in from now on.
    void setRun(int run) {
        std::scoped_lock lock(m_mutex);
        m_run = run;
    }
    // Faults on or off.
    void setFaulty(bool faulty) {
        std::scoped_lock lock(m_mutex);
        m_faulty = faulty;
    }
    // Every session check from now on is refused this way.
    void refuse(Refusal refusal) {
        std::scoped_lock lock(m_mutex);
        m_refusal = refusal;
    }
    int refusalsServed() const { return m_refusalsServed; }
    // True once a feed request is held for a restart; cleared by taking it.
    bool restartWanted() const { return m_restartWanted; }
    void restartTaken() { m_restartWanted = false; }

    std::vector<FeedRecord> feed() {
        std::scoped_lock lock(m_mutex);
        return m_feed;
    }
    FaultCounts counts() {
        std::scoped_lock lock(m_mutex);
        return m_counts;
    }

private:
    SysTime portalNow() { return m_clock.now() + m_settings.skew; }

    Fault draw(std::mt19937_64& random, bool feed, double chance) {
        if (!m_faulty || std::uniform_real_distribution<double>(0, 1)(random) >= chance) return Fault::kCount;
        int total = 0;
        for (const auto& w : kFaultWeights) total += feed ? w.feed : w.session;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(random);
        for (const auto& w : kFaultWeights) {
            pick -= feed ? w.feed : w.session;
            if (pick < 0) return w.fault;
        }
        return Fault::kCount;
    }

    void count(Fault fault) { ++m_counts[static_cast<std::size_t>(fault)]; }

    // Whether an alert is created within three seconds of `at` on the portal's clock: no restart
    // is made then, so that which side of the start it falls on is never a matter of rounding.
    bool creationNear(SysTime at) const {
        return std::ranges::any_of(m_settings.alerts, [at](const PortalAlert& a) {
            return a.created > at - std::chrono::seconds(3) && a.created < at + std::chrono::seconds(3);
        });
    }

    static std::string head(int status, std::size_t length, const std::string& more, const char* type) {
        return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n", status,
                           ReasonPhrase(status), type, length, more);
    }

    // Writes the reply `fault` calls for; a proper one is `status` with `body`.
    void answer(const RawServer::Connection& connection, Fault fault, int status, const std::string& body, SysTime now,
                std::mt19937_64& random, std::chrono::seconds retry) {
        const std::string date = m_settings.dateOffset ? HttpDate(now + *m_settings.dateOffset) : std::string();
        const std::string dateLine = m_settings.dateOffset ? "Date: " + date + "\r\n" : std::string();
        static const std::string refusal = R"({"success":false,"message":"Server busy"})";
        static const std::string page = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        switch (fault) {
            case Fault::Busy:
            case Fault::BusyRetrySeconds:
            case Fault::BusyRetryDate:
            case Fault::BusyHeld: {
                const int busy = std::uniform_int_distribution<int>(0, 1)(random) ? 429 : 503;
                std::string more = dateLine;
                if (fault == Fault::BusyRetrySeconds || fault == Fault::BusyHeld) {
                    more += fmt::format("Retry-After: {}\r\n", retry.count());
                }
                if (fault == Fault::BusyRetryDate) {
                    // On the Date's clock, or the portal's own without one.
                    more += "Retry-After: " + HttpDate(ParseHttpDate(date).value_or(now) + retry) + "\r\n";
                }
                connection.send(head(busy, refusal.size(), more, "application/json") + refusal);
                connection.keepOpen();
                return;
            }
            case Fault::ErrorPage:
                connection.send(head(500, page.size(), dateLine, "text/html") + page);
                connection.keepOpen();
                return;
            case Fault::HtmlSuccess:
                connection.send(head(200, page.size(), dateLine, "text/html") + page);
                connection.keepOpen();
                return;
            case Fault::NotAList:
                connection.send(head(200, refusal.size(), dateLine, "application/json") + refusal);
                connection.keepOpen();
                return;
            case Fault::TimeOut:
            case Fault::RestartInFlight:
                connection.hold(std::chrono::seconds(10));  // until the client gives up or is stopped
                return;
            case Fault::ClosedMidBody:
                connection.send(head(status, body.size(), dateLine, "application/json") +
                                body.substr(0, body.size() / 2));
                return;
            case Fault::CutBody: {
                const auto cut = std::uniform_int_distribution<std::size_t>(1, body.size() - 1)(random);
                connection.send(head(status, cut, dateLine, "application/json") + body.substr(0, cut));
                connection.keepOpen();
                return;
            }
            default:
                connection.send(head(status, body.size(), dateLine, "application/json") + body);
                connection.keepOpen();
                return;
        }
    }

    void serveFeed(const std::string& request, const RawServer::Connection& connection) {
        const SysTime now = portalNow();
        FeedRecord record;
        std::chrono::seconds held{0};
        std::string body;
        Fault fault = Fault::kCount;
        std::chrono::seconds retry{0};
        {
            std::scoped_lock lock(m_mutex);
            record.run = m_run;
            record.at = now - m_settings.skew;
            record.afterId = std::stoll("0" + QueryParameter(request, "after_id"));
            record.since = QueryParameter(request, "since");
            const SysTime since = SinceInstant(record.since);
            fault = draw(m_feedRandom, true, m_settings.feedFaults);
            if (fault == Fault::TimeOut && m_timeOuts >= m_settings.timeOuts) fault = Fault::ErrorPage;
            if (fault == Fault::RestartInFlight && (creationNear(now) || m_restarts >= m_settings.restartsInFlight)) {
                fault = Fault::ErrorPage;
            }
            if (fault == Fault::BusyRetrySeconds || fault == Fault::BusyRetryDate || fault == Fault::BusyHeld) {
                retry = std::chrono::seconds(std::uniform_int_distribution<int>(1, 120)(m_feedRandom));
            }
            // Held for less than the period, so that the cycle after it is still on its tick.
            if (fault == Fault::BusyHeld)
                held = std::chrono::seconds(std::uniform_int_distribution<int>(1, 9)(m_feedRandom));
            // The page: the first alerts after `after_id` created since `since` and by now, in ID order.
            std::vector<const PortalAlert*> served;
            for (const auto& a : m_settings.alerts) {
                if (a.id > record.afterId && a.created >= since && a.created <= now &&
                    served.size() < m_settings.pageSize) {
                    served.push_back(&a);
                }
            }
            if (fault == Fault::kCount) {
                std::uniform_real_distribution<double> chance(0, 1);
                if (chance(m_feedRandom) < m_settings.shaping) {
                    // Some IDs twice: from this page, or ones already taken.
                    std::vector<const PortalAlert*> known;
                    for (const auto& a : m_settings.alerts) {
                        if (a.created >= since && a.created <= now &&
                            a.id <= (served.empty() ? record.afterId : served.back()->id)) {
                            known.push_back(&a);
                        }
                    }
                    if (!known.empty()) {
                        const int copies = std::uniform_int_distribution<int>(1, 3)(m_feedRandom);
                        for (int i = 0; i < copies; ++i) {
                            served.push_back(
                                known[std::uniform_int_distribution<std::size_t>(0, known.size() - 1)(m_feedRandom)]);
                        }
                        std::ranges::sort(served, {}, &PortalAlert::id);
                        count(Fault::Duplicates);
                    }
                }
                if (served.size() > 1 && chance(m_feedRandom) < m_settings.shaping) {
                    std::ranges::shuffle(served, m_feedRandom);
                    count(Fault::OutOfOrder);
                }
                if (served.size() >= kFullReplyCount) count(Fault::FullPage);
            }
            body = "[";
            for (const auto* a : served) {
                body += (body.size() > 1 ? "," : "") + PortalAlertJson(*a);
                record.maxId = std::max(record.maxId, a->id);
            }
            body += "]";
            record.elements = served.size();
            switch (fault) {
                case Fault::kCount:
                    record.outcome = FeedRecord::Outcome::List;
                    break;
                case Fault::Busy:
                case Fault::BusyRetrySeconds:
                case Fault::BusyRetryDate:
                case Fault::BusyHeld:
                    record.outcome = FeedRecord::Outcome::Busy;
                    record.retry = retry;
                    record.retryDate = fault == Fault::BusyRetryDate;
                    break;
                case Fault::RestartInFlight:
                    record.outcome = FeedRecord::Outcome::Held;
                    break;
                default:
                    record.outcome = FeedRecord::Outcome::Failed;
                    break;
            }
            if (fault == Fault::TimeOut) ++m_timeOuts;
            if (fault == Fault::RestartInFlight) ++m_restarts;
            if (fault != Fault::kCount) count(fault);
            record.answered = record.at + held;
            m_feed.push_back(record);
        }
        if (fault == Fault::RestartInFlight) {
            m_restartWanted = true;
            m_clock.poke();
        }
        // A portal slow to answer: its time goes by (for the heartbeat too) before the reply.
        if (held.count() > 0) m_clock.advance(held);
        answer(connection, fault, 200, body, now + held, m_feedRandom, retry);
    }

    void serveSession(const RawServer::Connection& connection) {
        const SysTime now = portalNow();
        const std::string dateLine =
            m_settings.dateOffset ? "Date: " + HttpDate(now + *m_settings.dateOffset) + "\r\n" : "";
        Fault fault = Fault::kCount;
        Refusal refusal = Refusal::None;
        {
            std::scoped_lock lock(m_mutex);
            refusal = m_refusal;
            if (refusal == Refusal::None) {
                fault = draw(m_sessionRandom, false, m_settings.sessionFaults);
                if (fault == Fault::TimeOut && m_timeOuts >= m_settings.timeOuts) fault = Fault::ErrorPage;
                if (fault == Fault::TimeOut) ++m_timeOuts;
                if (fault != Fault::kCount) count(fault);
            } else {
                count(Fault::Refusal);
            }
        }
        if (refusal != Refusal::None) {
            const std::string body = R"({"success":false,"message":"Session expired"})";
            const int status = refusal == Refusal::Unauthorized ? 401 : refusal == Refusal::Forbidden ? 403 : 200;
            ++m_refusalsServed;
            connection.send(head(status, body.size(), dateLine, "application/json") + body);
            connection.keepOpen();
            return;
        }
        const std::string confirmed =
            R"({"success":true,"token":"","device_id":0,"user":{"id":7,"name":"Ann"},"message":""})";
        // The busy waits of the session check are not followed by anything; any will do.
        answer(connection, fault, 200, confirmed, now, m_sessionRandom, std::chrono::seconds(20));
    }

    void serve(const std::string& request, const RawServer::Connection& connection) {
        if (request.starts_with("GET /portal/api/alerts.php")) {
            serveFeed(request, connection);
        } else if (request.starts_with("GET /portal/api/heartbeat.php")) {
            serveSession(connection);
        } else {
            connection.send("HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n{}");
        }
    }

    static constexpr std::size_t kFullReplyCount = 20;

    FakeClock& m_clock;
    const Settings m_settings;
    std::mutex m_mutex;
    std::mt19937_64 m_feedRandom;
    std::mt19937_64 m_sessionRandom;
    int m_run = 0;
    bool m_faulty = true;
    Refusal m_refusal = Refusal::None;
    int m_timeOuts = 0;
    int m_restarts = 0;
    std::atomic<int> m_refusalsServed{0};
    std::atomic<bool> m_restartWanted{false};
    std::vector<FeedRecord> m_feed;
    FaultCounts m_counts{};
    RawServer m_server;  // last: stopped first
};

}  // namespace orvane::test
