#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <fmt/chrono.h>
#include <gtest/gtest.h>

#include "fake_clock.h"
#include "feed_portal.h"
#include "monitoring/alerts.h"
#include "monitoring/heartbeat.h"
#include "monitoring/unacknowledged.h"
#include "raw_server.h"
#include "recording.h"
#include "test_support.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace orvane {
namespace {

using test::AlertJson;
using test::AlertList;
using test::FeedReply;

using test::RecordingNotifier;
using test::RecordingSink;

SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return SysTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s};
}

// A poller driven cycle by cycle against a scripted loopback feed, in UTC unless a test says otherwise.
class PollerTest : public ::testing::Test {
protected:
    AlertPoller& poller(SysTime startTime = utc(2024, 3, 5, 12, 0, 0),
                        std::shared_ptr<UnacknowledgedAlerts> unacknowledged = nullptr) {
        auto config = std::make_shared<Config>(NewConfig(m_portal.url()));
        PollerSettings settings;
        settings.clock = &m_clock;
        settings.unacknowledged = std::move(unacknowledged);
        settings.onStatus = [this](const std::optional<Error>& s) {
            std::scoped_lock lock(m_statusMutex);
            m_statuses.push_back(s);
        };
        m_poller.emplace(std::move(config), startTime, m_sink, m_notifier, settings);
        return *m_poller;
    }
    void cycle() { m_poller->runCycle(m_stop.get_token()); }
    std::vector<std::string> afterIds() {
        std::vector<std::string> out;
        for (const auto& r : m_portal.requests()) out.push_back(r.afterId);
        return out;
    }
    std::vector<std::optional<Error>> statuses() {
        std::scoped_lock lock(m_statusMutex);
        return m_statuses;
    }

    test::ScopedTimeZone m_zone{"UTC0"};
    test::FeedPortal m_portal;
    test::FakeClock m_clock{utc(2024, 3, 5, 12, 0, 0)};
    RecordingSink m_sink;
    RecordingNotifier m_notifier;
    std::stop_source m_stop;
    std::optional<AlertPoller> m_poller;
    std::mutex m_statusMutex;
    std::vector<std::optional<Error>> m_statuses;
};

TEST_F(PollerTest, HistoricalAlertsLoadSilently_FromStartTimeOnNotified) {
    m_portal.script(
        {200, AlertList({AlertJson(1, "2024-03-05 11:59:59", "Before"), AlertJson(2, "2024-03-05 12:00:00", "AtStart"),
                         AlertJson(3, "2024-03-05 12:00:01", "After")})});
    test::LogCapture log;
    poller(utc(2024, 3, 5, 12, 0, 0));
    cycle();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"Before", "AtStart", "After"}));
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].title, "AtStart - North Campus");
    EXPECT_EQ(sent[1].title, "After - North Campus");
    EXPECT_TRUE(sent[0].critical);
    EXPECT_TRUE(log.contains("Historical alert 1 loaded silently"));
    EXPECT_TRUE(log.contains("Notification requested for alert 2"));
    EXPECT_TRUE(log.contains("Notification requested for alert 3"));
    EXPECT_EQ(m_poller->lastTakenId(), 3);
    EXPECT_EQ(afterIds(), (std::vector<std::string>{"0"}));
    EXPECT_EQ(m_portal.requests()[0].since, "2024-03-05T00:00:00Z");
    ASSERT_EQ(statuses().size(), 1u);
    EXPECT_FALSE(statuses()[0]);
}

TEST_F(PollerTest, AnAlertStampedInTheSecondOfTheStartIsNotified) {
    m_portal.script({200, AlertList({AlertJson(1, "2024-03-05 11:59:59", "Before"),
                                     AlertJson(2, "2024-03-05 12:00:00", "SameSecond")})});
    poller(utc(2024, 3, 5, 12, 0, 0) + 600ms);
    cycle();
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title, "SameSecond - North Campus");
}

TEST_F(PollerTest, RepliesAreSortedAndOnlyNewPositiveIdsTaken) {
    m_portal.script({200, AlertList({AlertJson(4, "2024-03-05 13:00:00", "4")})});
    m_portal.script(
        {200, AlertList({AlertJson(7, "2024-03-05 13:00:00", "7"), AlertJson(5, "2024-03-05 13:00:00", "5"),
                         AlertJson(4, "2024-03-05 13:00:00", "4 again"), AlertJson(6, "2024-03-05 13:00:00", "6"),
                         AlertJson(0, "2024-03-05 13:00:00", "0"), AlertJson(-2, "2024-03-05 13:00:00", "-2"),
                         AlertJson(7, "2024-03-05 13:00:00", "7")})});
    poller();
    cycle();
    cycle();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"4", "5", "6", "7"}));
    EXPECT_EQ(m_notifier.sent().size(), 4u);
    EXPECT_EQ(m_poller->lastTakenId(), 7);
    EXPECT_EQ(afterIds(), (std::vector<std::string>{"0", "4"}));
}

std::vector<std::string> page(long long from, int count, const std::string& badAt = "") {
    std::vector<std::string> alerts;
    for (long long id = from; id < from + count; ++id) {
        alerts.push_back(AlertJson(id, badAt == std::to_string(id) ? "2024-03-05T13:00:00Z" : "2024-03-05 13:00:00",
                                   std::to_string(id)));
    }
    return alerts;
}

struct PagingCase {
    const char* name;
    int firstPage;
    std::vector<std::string> expectedAfterIds;
};

class PagingTable : public PollerTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(PagingTable, FullReplyAsksForTheNextPageAtOnce) {
    m_portal.script({200, AlertList(page(1, GetParam().firstPage))});
    m_portal.script({200, AlertList(page(GetParam().firstPage + 1, 3))});
    poller();
    cycle();
    EXPECT_EQ(afterIds(), GetParam().expectedAfterIds);
}

INSTANTIATE_TEST_SUITE_P(Poller, PagingTable,
                         ::testing::Values(PagingCase{"exactly20", 20, {"0", "20"}}, PagingCase{"only19", 19, {"0"}},
                                           PagingCase{"over20", 25, {"0", "25"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StuckFeedCase {
    const char* name;
    std::vector<std::vector<std::string>> replies;  // in order; "[]" after them
    std::vector<std::string> expectedAfterIds;      // over three cycles
    std::size_t handed;                             // alerts handed to the dashboard
};

class StuckFeedTable : public PollerTest, public ::testing::WithParamInterface<StuckFeedCase> {};

// A portal that ignores after_id keeps sending the same full page: one request per cycle, not a storm.
TEST_P(StuckFeedTable, FullPageWithNothingNewWaitsForTheNextTick) {
    for (const auto& reply : GetParam().replies) m_portal.script({200, AlertList(reply)});
    poller();
    cycle();
    cycle();
    cycle();
    EXPECT_EQ(afterIds(), GetParam().expectedAfterIds);
    EXPECT_EQ(m_sink.items().size(), GetParam().handed);
}

INSTANTIATE_TEST_SUITE_P(
    Poller, StuckFeedTable,
    ::testing::Values(
        StuckFeedCase{"samePageAgain",
                      {page(1, 20), page(1, 20), page(1, 20), page(1, 20), page(1, 20), page(1, 20)},
                      {"0", "20", "20", "20"},
                      20},
        StuckFeedCase{"samePageOf25Again",
                      {page(1, 25), page(1, 25), page(1, 25), page(1, 25), page(1, 25)},
                      {"0", "25", "25", "25"},
                      25},
        StuckFeedCase{"emptyThenSamePage", {page(1, 20), {}, page(1, 20), page(1, 20)}, {"0", "20", "20", "20"}, 20},
        StuckFeedCase{"pageMovingOnByOne",
                      {page(1, 20), page(2, 20), page(2, 20), page(2, 20)},
                      {"0", "20", "21", "21", "21"},
                      21}),
    [](const auto& info) { return std::string(info.param.name); });

// The poller on its own thread, paced by a fake clock, against a scripted loopback feed.
class PollerTaskTest : public ::testing::Test {
protected:
    void start() {
        PollerSettings settings;
        settings.clock = &m_clock;
        m_task = StartAlertPolling(std::make_shared<Config>(NewConfig(m_portal.url())), m_clock.now(), m_sink,
                                   m_notifier, settings);
    }

    test::ScopedTimeZone m_zone{"UTC0"};
    test::FeedPortal m_portal;
    test::FakeClock m_clock;
    RecordingSink m_sink;
    RecordingNotifier m_notifier;
    std::jthread m_task;  // last: stopped first
};

TEST_F(PollerTaskTest, StuckFeedGetsOneRequestPerPeriod) {
    for (int i = 0; i < 50; ++i) m_portal.script({200, AlertList(page(1, 20))});
    start();
    ASSERT_TRUE(m_clock.awaitSleeps(1));
    EXPECT_EQ(m_portal.requests().size(), 2u);  // the page, then once more for the page after it
    for (int tick = 2; tick <= 4; ++tick) {
        m_clock.advance(10s);
        ASSERT_TRUE(m_clock.awaitSleeps(tick));
        EXPECT_EQ(m_portal.requests().size(), static_cast<std::size_t>(tick + 1));
    }
    EXPECT_EQ(m_sink.items().size(), 20u);
}

// A busy portal's wait counts from the start of the cycle it answered: a reply held for 12 s that
// asks for 30 s brings the next request 30 s after the one before, not 42 s.
TEST_F(PollerTaskTest, ABusyWaitCountsFromTheCycleStartHoweverLongTheReplyTook) {
    test::FeedReply busy{503, R"({"success":false})", "Retry-After: 30\r\n"};
    busy.before = [this] { m_clock.advance(12s); };
    m_portal.script(busy);
    start();
    bool stuck = false;
    const auto next = m_clock.settle(
        1, [] { return false; }, 10'000ms, stuck);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next - SteadyTime{}, 30s);
}

TEST_F(PollerTest, OversizedReplyFailsOneCycleAndTheNextGoesOn) {
    m_portal.script({200, "[" + std::string(kAlertFeedLimit, ' ') + "]"});
    m_portal.script({200, AlertList({AlertJson(4, "2024-03-05 13:00:00", "after")})});
    test::LogCapture log;
    poller();
    cycle();
    cycle();
    EXPECT_TRUE(log.contains("Alert polling error: reply larger than 4194304 bytes")) << log.joined();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"after"}));
    const auto s = statuses();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0]);
    EXPECT_FALSE(s[1]);
}

TEST_F(PollerTest, AlertWithAnInvalidUtf8ByteIsDeliveredWithAReplacementCharacter) {
    m_portal.script({200, "[" + test::AlertJsonWithTitle(1, "Fire \xff alarm") + "]"});
    poller(utc(2024, 3, 1, 0, 0, 0));
    cycle();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"Fire \xef\xbf\xbd alarm"}));
    ASSERT_EQ(m_notifier.sent().size(), 1u);
    EXPECT_EQ(m_notifier.sent()[0].title, "Fire \xef\xbf\xbd alarm - s");
    EXPECT_EQ(m_poller->lastTakenId(), 1);
}

// One record that cannot be read whole (its time, or a member of the wrong type) is passed with
// what could be read, so that the alerts behind it are handled in the same cycle. In the backlog an
// unknown time counts as old; after it, the alert is new like any other.
TEST_F(PollerTest, AnUnreadableRecordIsPassedAndNeverHoldsBackTheFeed) {
    const std::string wrongType =
        R"({"id":3,"title":5,"message":"m","created_at":"2024-03-05 13:00:00","severity":"INFO","site_name":"s"})";
    m_portal.script(
        {200, AlertList({AlertJson(1, "2024-03-05T11:00:00Z", "BadTime"), AlertJson(2, "2024-03-05 13:00:00", "2"),
                         wrongType, R"({"id":"x"})", AlertJson(4, "2024-03-05 13:00:00", "Critical"),
                         AlertJson(5, "13:00", "BadTimeAfterANewOne")})});
    m_portal.script({200, AlertList({AlertJson(6, "13:00", "Later")})});
    test::LogCapture log;
    poller();
    cycle();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"BadTime", "2", "", "Critical", "BadTimeAfterANewOne"}));
    EXPECT_EQ(m_poller->lastTakenId(), 5);
    EXPECT_FALSE(m_sink.items()[0].TimeKnown);
    EXPECT_EQ(m_sink.items()[0].CreatedAt, m_clock.now());  // sorts among today's
    EXPECT_TRUE(m_sink.items()[2].TimeKnown);
    // In the backlog an unknown time is old, unless the alert came after one created since the start.
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"2 - North Campus", " - s", "Critical - North Campus",
                                                             "BadTimeAfterANewOne - North Campus"}));
    EXPECT_EQ(log.count(R"(Invalid timestamp for alert 1: "2024-03-05T11:00:00Z": parsing time)"), 1u) << log.joined();
    EXPECT_TRUE(log.contains("Historical alert 1 loaded silently"));
    EXPECT_TRUE(log.contains("Alert 3 could not be read whole: json: cannot unmarshal number into field Alert.title"));
    EXPECT_TRUE(log.contains("Unreadable alert record skipped: json: cannot unmarshal string into field Alert.id"));

    cycle();
    EXPECT_EQ(afterIds(), (std::vector<std::string>{"0", "5"}));
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[4].content, "Evacuate now\n\nSent: time unknown");
    EXPECT_TRUE(sent[4].critical);
    EXPECT_FALSE(sent[4].alert.TimeKnown);
}

// A full page of records without a readable ID cannot be gone past: the cycle fails and says so,
// rather than report a feed that works.
TEST_F(PollerTest, AFullPageWithoutReadableIdsFailsTheCycle) {
    std::vector<std::string> page;
    for (int i = 0; i < 20; ++i) page.push_back(R"({"id":{"n":1},"title":"t"})");
    m_portal.script({200, AlertList(page)});
    poller();
    cycle();
    EXPECT_TRUE(m_sink.items().empty());
    ASSERT_EQ(statuses().size(), 1u);
    ASSERT_TRUE(statuses()[0]);
    EXPECT_EQ(statuses()[0]->kind, ErrorKind::BadReply);
    EXPECT_FALSE(m_poller->backlogDone());
    EXPECT_EQ(afterIds().size(), 1u);  // not asked for again at once
}

// New is judged by the portal's clock: the start as the portal's first reply dates it, whatever
// this computer's clock says. Every alert that first appears after the backlog is new.
struct SkewCase {
    const char* name;
    seconds skew;  // this computer's clock minus the portal's
    bool dated;    // the portal sends a Date header
};

class SkewTable : public PollerTest, public ::testing::WithParamInterface<SkewCase> {};

TEST_P(SkewTable, TheBacklogStaysQuietAndEverythingAfterTheStartIsNotified) {
    const SysTime portalStart = utc(2024, 3, 5, 12, 0, 0);
    m_clock.advance(GetParam().skew);
    const auto dateHeader = [&](SysTime portalNow) {
        if (!GetParam().dated) return std::string();
        return fmt::format("Date: {:%a, %d %b %Y %H:%M:%S} GMT\r\n", floor<seconds>(portalNow));
    };
    m_portal.script(
        {200, AlertList({AlertJson(1, "2024-03-05 11:59:00", "Before"), AlertJson(2, "2024-03-05 12:00:10", "After")}),
         dateHeader(portalStart + 10s)});
    // Late in reaching the feed, and stamped before the start: new all the same.
    m_portal.script({200, AlertList({AlertJson(3, "2024-03-05 11:30:00", "Late")}), dateHeader(portalStart + 20s)});
    test::LogCapture log;
    poller(m_clock.now());
    m_clock.advance(10s);
    cycle();
    EXPECT_TRUE(m_poller->backlogDone());
    m_clock.advance(10s);
    cycle();
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"Before", "After", "Late"}));
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"After - North Campus", "Late - North Campus"}))
        << log.joined();
    EXPECT_TRUE(log.contains("Historical alert 1 loaded silently"));
}

INSTANTIATE_TEST_SUITE_P(Poller, SkewTable,
                         ::testing::Values(SkewCase{"ahead3min", 180s, true}, SkewCase{"behind3min", -180s, true},
                                           SkewCase{"ahead14min", 840s, true}, SkewCase{"behind14min", -840s, true},
                                           SkewCase{"noDateRightClock", 0s, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Date from another clock than the one that stamps the alerts (a proxy's, or one set to another
// day) is not taken for the portal's: beyond the bound this computer's clock judges, and the feed
// is still asked for today's alerts. Here this computer's clock agrees with the portal's stamps.
struct DateOffsetCase {
    const char* name;
    nanoseconds dateOffset;  // the Date minus the portal's clock
    bool logged;             // a Date a century away is no reading at all, and not worth a line
};

class DateOffsetTable : public PollerTest, public ::testing::WithParamInterface<DateOffsetCase> {};

TEST_P(DateOffsetTable, TheStartAndTheDayStayThisComputers) {
    const auto dated = [&](SysTime portalNow) {
        return fmt::format("Date: {:%a, %d %b %Y %H:%M:%S} GMT\r\n", floor<seconds>(portalNow + GetParam().dateOffset));
    };
    m_portal.script(
        {200, AlertList({AlertJson(1, "2024-03-05 11:59:00", "Before"), AlertJson(2, "2024-03-05 12:00:10", "After")}),
         dated(utc(2024, 3, 5, 12, 0, 10))});
    m_portal.script(
        {200, AlertList({AlertJson(3, "2024-03-05 12:00:15", "Later")}), dated(utc(2024, 3, 5, 12, 0, 20))});
    test::LogCapture log;
    poller(m_clock.now());
    m_clock.advance(10s);
    cycle();
    m_clock.advance(10s);
    cycle();
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"After - North Campus", "Later - North Campus"}))
        << log.joined();
    for (const auto& request : m_portal.requests()) EXPECT_EQ(request.since, "2024-03-05T00:00:00Z");
    EXPECT_EQ(log.contains("more than the 900 s allowed"), GetParam().logged) << log.joined();
}

INSTANTIATE_TEST_SUITE_P(
    Poller, DateOffsetTable,
    ::testing::Values(DateOffsetCase{"twoHoursAhead", 2h, true}, DateOffsetCase{"aDayAhead", 24h, true},
                      DateOffsetCase{"aDayBehind", -24h, true}, DateOffsetCase{"sixteenMinutesBehind", -16min, true},
                      DateOffsetCase{"aHundredAndTwentyYearsAhead", duration_cast<nanoseconds>(years(120)), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole seconds in the Date and a reply that came late in this computer's second: the start is
// never put later than it was, so that an alert created just after it is not taken for the backlog.
TEST_F(PollerTest, AnAlertCreatedJustAfterTheStartIsNotifiedWhateverTheFractionOfTheSecond) {
    // The portal's clock is 0.6 s ahead: the start (12:00:00.0 here) is 12:00:00.6 there, and an
    // alert it creates at 12:00:00.7 is stamped 12:00:00. The reply comes at 12:00:00.5 here,
    // dated 12:00:01 there.
    poller(m_clock.now());
    m_clock.advance(500ms);
    m_portal.script({200, AlertList({AlertJson(1, "2024-03-05 12:00:00", "JustAfter")}),
                     "Date: Tue, 05 Mar 2024 12:00:01 GMT\r\n"});
    cycle();
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"JustAfter - North Campus"}));
}

// A clock set right between the start and the first reply (the network's time came up late) does
// not move the start: the steady clock says how long ago it was.
TEST_F(PollerTest, AClockSetAfterTheStartDoesNotMoveTheStart) {
    m_clock.advance(120s);  // two minutes fast at the start
    auto config = std::make_shared<Config>(NewConfig(m_portal.url()));
    PollerSettings settings;
    settings.clock = &m_clock;
    settings.startSteady = m_clock.steadyNow();
    m_poller.emplace(config, m_clock.now(), m_sink, m_notifier, settings);
    m_clock.setWallClock(-120s);  // set right
    m_clock.advance(5s);
    m_portal.script(
        {200,
         AlertList({AlertJson(1, "2024-03-05 11:59:00", "Before"), AlertJson(2, "2024-03-05 12:00:02", "SoonAfter")}),
         "Date: Tue, 05 Mar 2024 12:00:05 GMT\r\n"});
    cycle();
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"SoonAfter - North Campus"}));
}

// Only a cycle that read every page ends the backlog: a cycle cut short by a failure leaves the
// next one judging by time still.
TEST_F(PollerTest, TheBacklogEndsWithTheFirstCycleThatReadsEveryPage) {
    std::vector<std::string> old;
    for (int id = 1; id <= 20; ++id) old.push_back(AlertJson(id, "2024-03-05 11:00:00", std::to_string(id)));
    m_portal.script({200, AlertList(old)});
    m_portal.script({500, "<html>oops</html>"});
    m_portal.script({200, AlertList({AlertJson(21, "2024-03-05 11:00:00", "OldStill")})});
    m_portal.script({200, AlertList({AlertJson(22, "2024-03-05 11:00:00", "AfterBacklog")})});
    poller();
    cycle();
    EXPECT_FALSE(m_poller->backlogDone());
    cycle();
    EXPECT_TRUE(m_poller->backlogDone());
    cycle();
    EXPECT_EQ(m_sink.items().size(), 22u);
    EXPECT_EQ(m_notifier.titles(), (std::vector<std::string>{"AfterBacklog - North Campus"}));
}

// A portal under strain says when to ask again: the next cycle waits that long, but never more
// than the longest wait, and never less than the period.
struct BusyCase {
    const char* name;
    int status;
    std::string headers;
    seconds wait;
};

class BusyTable : public PollerTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyTable, RetryAfterSetsTheNextWait) {
    m_portal.script({GetParam().status, R"({"success":false,"message":"Server busy"})", GetParam().headers});
    poller();
    cycle();
    EXPECT_EQ(m_poller->retryWait(), GetParam().wait);
    ASSERT_EQ(statuses().size(), 1u);
    ASSERT_TRUE(statuses()[0]);
    cycle();
    EXPECT_EQ(m_poller->retryWait(), 0s);  // each cycle says its own
}

INSTANTIATE_TEST_SUITE_P(
    Poller, BusyTable,
    ::testing::Values(BusyCase{"s503seconds", 503, "Retry-After: 25\r\n", 25s},
                      BusyCase{"s429capped", 429, "Retry-After: 120\r\n", 30s},
                      BusyCase{"s503date", 503,
                               "Date: Tue, 05 Mar 2024 12:00:00 GMT\r\nRetry-After: Tue, 05 Mar 2024 12:00:20 GMT\r\n",
                               20s},
                      // No Date: the date is read against the poller's clock (12:00:00), not the wall's.
                      BusyCase{"s503dateWithoutDate", 503, "Retry-After: Tue, 05 Mar 2024 12:00:20 GMT\r\n", 20s},
                      BusyCase{"s503none", 503, "", 0s}, BusyCase{"s500ignored", 500, "Retry-After: 25\r\n", 0s}),
    [](const auto& info) { return std::string(info.param.name); });

// A CRITICAL alert notified and not acknowledged is taken over again after a restart, when it
// comes back in the backlog; once acknowledged, it is not. Other alerts are never kept.
TEST_F(PollerTest, AnUnacknowledgedCriticalIsTakenOverAgainAfterARestart) {
    test::TempDir dir;
    const auto day = AlertList({AlertJson(1, "2024-03-05 12:00:05", "Lockdown"),
                                AlertJson(2, "2024-03-05 12:00:06", "Drill", "North", "m", "INFO")});
    const auto run = [&](SysTime start) {
        auto kept =
            std::make_shared<UnacknowledgedAlerts>(dir.path() / "unacknowledged.json", m_portal.url(), 7, m_clock);
        m_portal.script({200, day});
        poller(start, kept);
        cycle();
        kept->Flush();
        return kept;
    };
    auto first = run(utc(2024, 3, 5, 12, 0, 0));
    EXPECT_EQ(first->Ids(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(m_notifier.sent().size(), 2u);
    first.reset();  // killed

    m_clock.advance(60s);
    auto second = run(m_clock.now());
    auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].alertId, 1);
    EXPECT_TRUE(sent[2].resumed);
    EXPECT_TRUE(sent[2].critical);
    second->Remove({1});
    second->Flush();
    second.reset();

    m_clock.advance(60s);
    run(m_clock.now());
    EXPECT_EQ(m_notifier.sent().size(), 3u);
}

Alert critical(std::int64_t id, std::string title = "Lockdown") {
    return Alert{id, std::move(title), "Stay inside", "2024-03-05 22:58:00", "CRITICAL", "North Campus", {}};
}

// The file keeps one list per portal and user, each alert for a day from when it was taken over
// (across midnight too); sign-out forgets the list, and the file is readable by its owner alone.
TEST(UnacknowledgedAlertsTest, ListsArePerPortalAndUserAndLastOneDay) {
    test::ScopedTimeZone zone("UTC0");
    test::TempDir dir;
    const auto file = dir.path() / "state" / "unacknowledged.json";
    test::FakeClock clock{utc(2024, 3, 5, 23, 0, 0)};
    {
        UnacknowledgedAlerts a(file, "https://portal.example/", 1, clock);
        UnacknowledgedAlerts b(file, "https://portal.example", 2, clock);
        a.Add(critical(10));
        a.Flush();
        b.Add(critical(20));
        b.Add(critical(21));
        b.Remove({20});
        b.Flush();
    }
    EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 1, clock).Ids(), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 2, clock).Ids(), (std::vector<std::int64_t>{21}));
    EXPECT_TRUE(UnacknowledgedAlerts(file, "https://other.example", 1, clock).Ids().empty());
#ifndef _WIN32
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    {
        UnacknowledgedAlerts b(file, "https://portal.example", 2, clock);
        b.Forget();
    }
    EXPECT_TRUE(UnacknowledgedAlerts(file, "https://portal.example", 2, clock).Ids().empty());
    clock.advance(hours(1));  // the next day: kept, with what it takes to show it
    {
        UnacknowledgedAlerts a(file, "https://portal.example", 1, clock);
        const auto alerts = a.Alerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].Title, "Lockdown");
        EXPECT_EQ(alerts[0].Message, "Stay inside");
        EXPECT_EQ(alerts[0].CreatedAt, "2024-03-05 22:58:00");
        EXPECT_EQ(alerts[0].Severity, "CRITICAL");
    }
    clock.advance(hours(23) + seconds(1));  // a day after it was taken over
    UnacknowledgedAlerts a(file, "https://portal.example", 1, clock);
    EXPECT_TRUE(a.Ids().empty());
    a.Flush();
    EXPECT_FALSE(std::filesystem::exists(file));  // nothing kept for anyone
}

// A write that fails (the folder cannot be made now) is said once and tried again, so that the
// alert is still kept once the disk lets it.
TEST(UnacknowledgedAlertsTest, AFailedWriteIsTriedAgain) {
    test::TempDir dir;
    const auto blocked = dir.path() / "state";
    { std::ofstream(blocked) << "a file where the folder goes"; }
    const auto file = blocked / "unacknowledged.json";
    test::LogCapture log;
    UnacknowledgedAlerts kept(file, "https://portal.example", 1, SystemClock(), 20ms);
    kept.Add(critical(4));
    kept.Flush();
    EXPECT_TRUE(log.contains("Unable to keep the unacknowledged alerts:")) << log.joined();
    std::filesystem::remove(blocked);
    for (int i = 0; i < 250 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(20ms);
    kept.Flush();
    EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 1).Ids(), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(log.count("Unable to keep the unacknowledged alerts:"), 1u) << log.joined();
}

#ifndef _WIN32
// A full disk fails every try with the name of a temporary file of its own: still said once.
TEST(UnacknowledgedAlertsTest, AFullDiskIsSaidOnce) {
    test::TempDir dir;
    const auto file = dir.path() / "unacknowledged.json";
    test::LogCapture log;
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit full = before;
    full.rlim_cur = 16;  // no file of this process grows past 16 bytes: as good as a full disk
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    {
        UnacknowledgedAlerts kept(file, "https://portal.example", 1, SystemClock(), 5ms);
        kept.Add(critical(4));
        for (int i = 0; i < 10; ++i) kept.Flush();  // ten tries, each failed
        setrlimit(RLIMIT_FSIZE, &before);
        kept.Flush();  // a try under way may still fail; the one after it writes
        kept.Flush();
    }
    EXPECT_EQ(log.count("Unable to keep the unacknowledged alerts:"), 1u) << log.joined();
    EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 1).Ids(), (std::vector<std::int64_t>{4}));
}
#endif

// Files this program did not write, or that another program spoilt: none crashes it or takes
// over more than its own list allows, and none costs another user's list.
struct HostileFileCase {
    const char* name;
    std::function<std::string()> text;
    std::size_t kept;                  // of user 1's alerts, once read
    std::optional<std::int64_t> from;  // the lowest kept
    bool othersKept;                   // user 2's list ([7, 8]) survives user 1's next write
};

std::string list(std::int64_t user, std::int64_t from, std::int64_t to) {
    std::string out = fmt::format(R"({{"portal":"https://portal.example","user":{},"alerts":[)", user);
    for (std::int64_t id = from; id <= to; ++id) {
        out += fmt::format(R"({}{{"id":{},"at":{}}})", id == from ? "" : ",", id,
                           duration_cast<seconds>(utc(2024, 3, 5, 11, 0, 0).time_since_epoch()).count());
    }
    return out + "]}";
}

class HostileFileTable : public ::testing::TestWithParam<HostileFileCase> {};

TEST_P(HostileFileTable, IsReadWithinBoundsAndLeavesOtherListsAlone) {
    test::TempDir dir;
    const auto file = dir.path() / "unacknowledged.json";
    test::FakeClock clock{utc(2024, 3, 5, 12, 0, 0)};
    { std::ofstream(file, std::ios::binary) << GetParam().text(); }
    test::LogCapture log;
    {
        UnacknowledgedAlerts kept(file, "https://portal.example", 1, clock);
        const auto ids = kept.Ids();
        EXPECT_EQ(ids.size(), GetParam().kept);
        if (GetParam().from) {
            EXPECT_EQ(ids.front(), *GetParam().from);
        }
        kept.Add(critical(50'000));
        kept.Flush();
    }
    const auto mine = UnacknowledgedAlerts(file, "https://portal.example", 1, clock).Ids();
    EXPECT_EQ(mine.back(), 50'000);
    EXPECT_LE(mine.size(), UnacknowledgedAlerts::kMostKept);
    const std::vector<std::int64_t> others =
        GetParam().othersKept ? std::vector<std::int64_t>{7, 8} : std::vector<std::int64_t>{};
    EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 2, clock).Ids(), others);
    if (!GetParam().othersKept) {
        // What could not be read is set aside whole, not rewritten without the lists in it.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "unacknowledged.json.unreadable")) << log.joined();
    }
}

INSTANTIATE_TEST_SUITE_P(
    UnacknowledgedAlertsTest, HostileFileTable,
    ::testing::Values(
        HostileFileCase{"nested500000Deep",
                        [] { return R"({"lists":)" + std::string(500'000, '[') + std::string(500'000, ']') + "}"; }, 0,
                        std::nullopt, false},
        HostileFileCase{
            "deeperThanTheFormatInAnAlert",
            [] {
                return R"({"lists":[{"portal":"https://portal.example","user":1,"alerts":[{"id":3,"alert":{"title":[[1]]}}]}]})";
            },
            0, std::nullopt, false},
        HostileFileCase{"fortyThousandIds",
                        [] { return R"({"lists":[)" + list(1, 1, 40'000) + "," + list(2, 7, 8) + "]}"; },
                        UnacknowledgedAlerts::kMostKept, 40'000 - UnacknowledgedAlerts::kMostKept + 1, true},
        HostileFileCase{"anotherUsersListBesideAnOversizedOne",
                        [] { return R"({"lists":[)" + list(2, 7, 8) + "," + list(1, 1, 300'000) + "]}"; }, 0,
                        std::nullopt, false},
        HostileFileCase{"notJson", [] { return std::string("{\"lists\":[{\"portal\""); }, 0, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The list on disk is held to the newest alerts, whatever an incident brings.
TEST(UnacknowledgedAlertsTest, TheListWrittenKeepsTheNewest) {
    test::TempDir dir;
    const auto file = dir.path() / "unacknowledged.json";
    {
        UnacknowledgedAlerts kept(file, "https://portal.example", 1);
        for (std::int64_t id = 1; id <= 600; ++id) kept.Add(critical(id));
        kept.Flush();
    }
    const auto ids = UnacknowledgedAlerts(file, "https://portal.example", 1).Ids();
    ASSERT_EQ(ids.size(), UnacknowledgedAlerts::kMostKept);
    EXPECT_EQ(ids.front(), 101);
    EXPECT_EQ(ids.back(), 600);
}

TEST(UnacknowledgedAlertsTest, AnUnreadableFileCountsAsEmpty) {
    test::TempDir dir;
    const auto file = dir.path() / "unacknowledged.json";
    for (const char* text : {"", "{", "[]", R"({"lists":5})", R"({"lists":[{"portal":1}]})"}) {
        { std::ofstream(file, std::ios::binary) << text; }
        UnacknowledgedAlerts kept(file, "https://portal.example", 1);
        EXPECT_TRUE(kept.Ids().empty()) << text;
        kept.Add(critical(3));
        kept.Flush();
        EXPECT_EQ(UnacknowledgedAlerts(file, "https://portal.example", 1).Ids(), (std::vector<std::int64_t>{3}))
            << text;
    }
}

// A CRITICAL alert taken over at 23:58 and not acknowledged comes back after a restart past
// midnight, though the feed now serves only the new day.
TEST_F(PollerTest, AnUnacknowledgedCriticalOfTheDayBeforeIsTakenOverAgainAfterMidnight) {
    test::TempDir dir;
    const auto file = dir.path() / "unacknowledged.json";
    m_clock.advance(utc(2024, 3, 5, 23, 58, 0) - m_clock.now());
    {
        auto kept = std::make_shared<UnacknowledgedAlerts>(file, m_portal.url(), 7, m_clock);
        m_portal.script({200, AlertList({AlertJson(5, "2024-03-05 23:58:00", "Lockdown")})});
        poller(m_clock.now() - 1s, kept);
        cycle();
        kept->Flush();
    }
    m_clock.advance(5min);  // restarted at 00:03
    auto kept = std::make_shared<UnacknowledgedAlerts>(file, m_portal.url(), 7, m_clock);
    m_portal.script({200, AlertList({AlertJson(6, "2024-03-06 00:01:00", "Drill", "North", "m", "INFO")})});
    test::LogCapture log;
    poller(m_clock.now(), kept);
    cycle();
    cycle();  // once only
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 2u) << log.joined();
    EXPECT_EQ(sent[1].alertId, 5);
    EXPECT_TRUE(sent[1].resumed);
    EXPECT_TRUE(sent[1].critical);
    EXPECT_EQ(sent[1].alert.Title, "Lockdown");
    EXPECT_EQ(m_sink.titles(), (std::vector<std::string>{"Lockdown", "Drill"}));
}

TEST_F(PollerTest, FailedRequestKeepsTheLastTakenIdAndReportsTheStatus) {
    m_portal.script({200, AlertList({AlertJson(3, "2024-03-05 13:00:00")})});
    m_portal.script({503, "busy"});
    test::LogCapture log;
    poller();
    cycle();
    cycle();
    cycle();
    EXPECT_EQ(afterIds(), (std::vector<std::string>{"0", "3", "3"}));
    EXPECT_TRUE(log.contains("Alert polling error: alerts API returned HTTP 503 Service Unavailable"));
    const auto s = statuses();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_FALSE(s[0]);
    ASSERT_TRUE(s[1]);
    EXPECT_EQ(s[1]->message, "alerts API returned HTTP 503 Service Unavailable");
    EXPECT_FALSE(s[2]);
}

struct NotificationCase {
    const char* tz;
    const char* createdAt;
    const char* site;
    const char* title;
    const char* content;
};

class NotificationTable : public PollerTest, public ::testing::WithParamInterface<NotificationCase> {};

TEST_P(NotificationTable, TitleAndContent) {
    test::ScopedTimeZone zone(GetParam().tz);
    m_portal.script({200, AlertList({AlertJson(1, GetParam().createdAt, "Fire alarm", GetParam().site)})});
    poller(utc(2024, 3, 1, 0, 0, 0));
    cycle();
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].title, GetParam().title);
    EXPECT_EQ(sent[0].content, GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(
    Poller, NotificationTable,
    ::testing::Values(NotificationCase{"UTC0", "2024-03-05 14:07:09", "North Campus", "Fire alarm - North Campus",
                                       "Evacuate now\n\nSent: 05/03/2024 at 14:07"},
                      NotificationCase{"UTA-1", "2024-03-05 23:30:00", "North Campus", "Fire alarm - North Campus",
                                       "Evacuate now\n\nSent: 06/03/2024 at 00:30"},
                      NotificationCase{"UTC0", "2024-03-05 14:07:09", "", "Fire alarm - ",
                                       "Evacuate now\n\nSent: 05/03/2024 at 14:07"}));

// What a notification says is what a person may be shown: the severity rule decides its urgency,
// hidden characters are gone and line separators are blanks; the dashboard keeps the texts as sent.
TEST_F(PollerTest, NotificationsFollowTheSeverityRuleAndShowSafeText) {
    m_portal.script({200, AlertList({AlertJson(1, "2024-03-05 14:07:09", "Lock\u202edown", "West\u2028ALL CLEAR",
                                               "Stay\u2029inside", " critical "),
                                     AlertJson(2, "2024-03-05 14:07:10", "Drill", "North", "Practice", "high")})});
    poller(utc(2024, 3, 1, 0, 0, 0));
    cycle();
    const auto sent = m_notifier.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].critical);
    EXPECT_EQ(sent[0].title, "Lockdown - West ALL CLEAR");
    EXPECT_EQ(sent[0].content, "Stay inside\n\nSent: 05/03/2024 at 14:07");
    EXPECT_FALSE(sent[1].critical);
    EXPECT_EQ(m_sink.items()[0].Title, "Lock\u202edown");
    EXPECT_EQ(m_sink.items()[0].Severity, " critical ");
}

// Each cycle ends with one word to the notifier, after its last notification: the batch boundary.
TEST_F(PollerTest, EveryCycleEndsWithOneCycleEnded) {
    struct Counting final : Notifier {
        void Notify(DesktopNotification) override { events.push_back("notify"); }
        void CycleEnded() override { events.push_back("end"); }
        std::vector<std::string> events;
    } counting;
    m_portal.script({200, AlertList(page(1, 20))});
    m_portal.script({200, AlertList({AlertJson(21, "2024-03-05 14:07:09")})});
    m_portal.script({503, ""});
    auto config = std::make_shared<Config>(NewConfig(m_portal.url()));
    PollerSettings settings;
    settings.clock = &m_clock;
    AlertPoller poller(config, utc(2024, 3, 1, 0, 0, 0), m_sink, counting, settings);
    poller.runCycle(m_stop.get_token());  // two pages, one cycle
    poller.runCycle(m_stop.get_token());  // a failed request
    ASSERT_EQ(counting.events.size(), 23u);
    EXPECT_EQ(std::count(counting.events.begin(), counting.events.end(), "end"), 2);
    EXPECT_EQ(counting.events[21], "end");
    EXPECT_EQ(counting.events[22], "end");
}

TEST_F(PollerTest, CrossingLocalMidnightMovesSinceAndKeepsTheLastTakenId) {
    test::ScopedTimeZone zone("UTA-1");
    m_portal.script({200, AlertList({AlertJson(8, "2024-03-05 22:00:00")})});
    poller();
    m_clock.advance(utc(2024, 3, 5, 22, 59, 55) - m_clock.now());  // 23:59:55 local
    cycle();
    m_clock.advance(10s);
    cycle();
    m_clock.advance(10s);
    cycle();
    const auto requests = m_portal.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].since, "2024-03-04T23:00:00Z");
    // The first cycle after midnight still asks for the day before: an alert created in its last
    // seconds, after the cycle before read the feed, is not lost. Once that cycle read every page,
    // the day moves on.
    EXPECT_EQ(requests[1].since, "2024-03-04T23:00:00Z");
    EXPECT_EQ(requests[2].since, "2024-03-05T23:00:00Z");
    EXPECT_EQ(requests[2].afterId, "8");
}

// Until a cycle reads every page after midnight, the day before is still asked for: whether the
// cycle before midnight read everything or not (a started run whose backlog was cut short).
struct MidnightCase {
    const char* name;
    std::vector<int> statuses;  // of the cycles at 23:59:55, 00:00:05, 00:00:15 and 00:00:25
    std::vector<std::string> since;
};

class MidnightTable : public PollerTest, public ::testing::WithParamInterface<MidnightCase> {};

TEST_P(MidnightTable, TheDayBeforeIsAskedForUntilACycleReadsEveryPage) {
    for (const int status : GetParam().statuses) m_portal.script({status, status == 200 ? "[]" : "busy"});
    m_clock.advance(utc(2024, 3, 5, 23, 59, 55) - m_clock.now());
    poller(m_clock.now());
    for (std::size_t i = 0; i < GetParam().statuses.size(); ++i) {
        cycle();
        m_clock.advance(10s);
    }
    std::vector<std::string> since;
    for (const auto& request : m_portal.requests()) since.push_back(request.since);
    EXPECT_EQ(since, GetParam().since);
}

INSTANTIATE_TEST_SUITE_P(Poller, MidnightTable,
                         ::testing::Values(MidnightCase{"readBeforeMidnight",
                                                        {200, 503, 200, 200},
                                                        {"2024-03-05T00:00:00Z", "2024-03-05T00:00:00Z",
                                                         "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z"}},
                                           MidnightCase{"neverReadBeforeMidnight",
                                                        {503, 503, 200, 200},
                                                        {"2024-03-05T00:00:00Z", "2024-03-05T00:00:00Z",
                                                         "2024-03-05T00:00:00Z", "2024-03-06T00:00:00Z"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the tasks on their threads

TEST_F(PollerTaskTest, FirstCycleAtOnceThenOnePerTick) {
    start();
    ASSERT_TRUE(m_clock.awaitSleeps(1));
    EXPECT_EQ(m_portal.requests().size(), 1u);
    m_clock.advance(10s);
    ASSERT_TRUE(m_clock.awaitSleeps(2));
    EXPECT_EQ(m_portal.requests().size(), 2u);
    m_clock.advance(9s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_portal.requests().size(), 2u);
}

// The heartbeat on its own thread, paced by a fake clock, against a loopback portal.
class HeartbeatTaskTest : public ::testing::Test {
protected:
    void start() {
        HeartbeatSettings settings;
        settings.clock = &m_clock;
        m_task = StartHeartbeat(
            std::make_shared<Config>(NewConfig(m_portal.url())), [this] { ++m_expired; }, settings);
    }

    test::FeedPortal m_portal;
    test::FakeClock m_clock;
    std::atomic<int> m_expired{0};
    std::jthread m_task;  // last: stopped first
};

TEST_F(HeartbeatTaskTest, FirstCheckAfterOnePeriod_RefusalExpiresFailureDoesNot) {
    test::LogCapture log;
    start();
    ASSERT_TRUE(m_clock.awaitSleeps(1));
    m_clock.advance(59s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(m_portal.heartbeats(), 0);

    m_clock.advance(1s);
    ASSERT_TRUE(m_clock.awaitSleeps(2));
    EXPECT_EQ(m_portal.heartbeats(), 1);
    EXPECT_TRUE(log.contains("Heartbeat OK"));

    m_portal.setHeartbeat("<html>proxy error</html>");  // a failed check, not a refusal
    m_clock.advance(60s);
    ASSERT_TRUE(m_clock.awaitSleeps(3));
    EXPECT_TRUE(log.contains("Heartbeat failed: [json.exception.parse_error"));
    EXPECT_EQ(m_expired.load(), 0);

    m_portal.setHeartbeat(R"({"success":false,"message":"Server busy"})", 503);  // busy: no verdict
    m_clock.advance(60s);
    ASSERT_TRUE(m_clock.awaitSleeps(4));
    EXPECT_TRUE(log.contains("Heartbeat failed: Server busy"));
    EXPECT_EQ(m_expired.load(), 0);

    m_portal.setHeartbeat(R"({"success":false,"message":"Session expired"})");
    m_clock.advance(60s);
    ASSERT_TRUE(m_clock.awaitSleeps(5));
    EXPECT_TRUE(log.contains("Heartbeat failed: Session expired"));
    EXPECT_EQ(m_expired.load(), 1);
}

TEST_F(HeartbeatTaskTest, MissedTicksAreDropped) {
    start();
    ASSERT_TRUE(m_clock.awaitSleeps(1));
    m_clock.advance(60s * 3 + 30s);  // three ticks fell due while nobody was waiting
    ASSERT_TRUE(m_clock.awaitSleeps(2));
    EXPECT_EQ(m_portal.heartbeats(), 1);  // one check, not three
    m_clock.advance(30s);
    ASSERT_TRUE(m_clock.awaitSleeps(3));
    EXPECT_EQ(m_portal.heartbeats(), 2);
}

TEST(Tasks, StopAndJoinPromptlyEvenMidRequest) {
    std::atomic<bool> inRequest{false};
    test::RawServer server([&](const std::string&, const test::RawServer::Connection& connection) {
        inRequest = true;
        connection.hold(5s);
    });
    RecordingSink sink;
    RecordingNotifier notifier;
    auto config = std::make_shared<Config>(NewConfig(server.url()));
    HeartbeatSettings beat;
    beat.period = 1ms;
    auto poller = StartAlertPolling(config, SysTime{}, sink, notifier);
    auto heartbeat = StartHeartbeat(
        config, [] {}, beat);
    for (int i = 0; i < 500 && !inRequest; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(inRequest);
    const auto begin = steady_clock::now();
    poller.request_stop();
    heartbeat.request_stop();
    poller.join();
    heartbeat.join();
    EXPECT_LT(steady_clock::now() - begin, 2s);
}

}  // namespace
}  // namespace orvane
