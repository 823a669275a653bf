#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/time_util.h"
#include "fake_clock.h"
#include "test_support.h"

using namespace std::chrono;

namespace orvane {
namespace {

SysTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
    return SysTime{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

struct ParseCase {
    const char* text;
    bool ok;
    SysTime expected;    // on success
    const char* detail;  // part of the error, on failure
};

class ParseAlertTimeTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAlertTimeTable, Parse) {
    const ParseCase& c = GetParam();
    auto parsed = parseAlertTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text << " -> " << (parsed ? "ok" : parsed.error().message);
    if (c.ok) {
        EXPECT_EQ(*parsed, c.expected);
    } else {
        EXPECT_NE(parsed.error().message.find("parsing time \"" + std::string(c.text) + "\""), std::string::npos)
            << parsed.error().message;
        EXPECT_NE(parsed.error().message.find(c.detail), std::string::npos) << parsed.error().message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AlertTime, ParseAlertTimeTable,
    ::testing::Values(ParseCase{"2024-03-05 14:07:09", true, utc(2024, 3, 5, 14, 7, 9), ""},
                      ParseCase{"2024-03-05 4:07:09", true, utc(2024, 3, 5, 4, 7, 9), ""},
                      ParseCase{"2024-03-05 14:07:09.25", true, utc(2024, 3, 5, 14, 7, 9, 250'000'000), ""},
                      ParseCase{"2024-03-05 14:07:09,123456789", true, utc(2024, 3, 5, 14, 7, 9, 123'456'789), ""},
                      ParseCase{"2024-02-29 23:59:59", true, utc(2024, 2, 29, 23, 59, 59), ""},
                      ParseCase{"2024-03-05T14:07:09", false, {}, "cannot parse \"T14:07:09\""},
                      ParseCase{"2024-03-05 14:07:09Z", false, {}, "extra text: \"Z\""},
                      ParseCase{"2024-03-05 14:07:09+01:00", false, {}, "extra text"},
                      ParseCase{"2024-03-05 14:07:09.", false, {}, "extra text: \".\""},
                      ParseCase{"2024-02-30 10:00:00", false, {}, "day out of range"},
                      ParseCase{"2023-02-29 10:00:00", false, {}, "day out of range"},
                      ParseCase{"2024-13-01 10:00:00", false, {}, "month out of range"},
                      ParseCase{"2024-03-05 24:00:00", false, {}, "hour out of range"},
                      ParseCase{"2024-03-05 123:00:00", false, {}, "cannot parse \"3:00:00\""},
                      ParseCase{"2024-3-05 10:00:00", false, {}, "month"}, ParseCase{"", false, {}, "year"},
                      ParseCase{"2261-12-31 23:59:59", true, utc(2261, 12, 31, 23, 59, 59), ""},
                      ParseCase{"2724-03-05 4:07:09,12345206789", false, {}, "year out of range"},
                      ParseCase{"9999-12-31 23:59:59", false, {}, "year out of range"},
                      ParseCase{"0001-01-01 00:00:00", false, {}, "year out of range"},
                      ParseCase{"2024-03-05  14:07:09", false, {}, "hour"}));

struct LocalCase {
    const char* tz;
    SysTime instant;
    const char* sent;
    const char* card;
};

class LocalFormatTable : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalFormatTable, FollowsTheProcessTimeZone) {
    test::ScopedTimeZone zone(GetParam().tz);
    EXPECT_EQ(FormatSentTime(GetParam().instant), GetParam().sent);
    EXPECT_EQ(FormatCardTime(GetParam().instant), GetParam().card);
}

INSTANTIATE_TEST_SUITE_P(
    AlertTime, LocalFormatTable,
    ::testing::Values(LocalCase{"UTC0", utc(2024, 3, 5, 14, 7, 9), "05/03/2024 at 14:07", "05 Mar 2024 at 14:07"},
                      LocalCase{"UTA-1", utc(2024, 3, 5, 23, 30, 0), "06/03/2024 at 00:30", "06 Mar 2024 at 00:30"},
                      LocalCase{"UTB5", utc(2024, 1, 1, 3, 0, 59), "31/12/2023 at 22:00", "31 Dec 2023 at 22:00"}));

TEST(AlertTime, StartOfLocalDay) {
    {
        test::ScopedTimeZone zone("UTA-1");
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 14, 7, 9, 5)), utc(2024, 3, 4, 23, 0, 0));
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 23, 30, 0)), utc(2024, 3, 5, 23, 0, 0));
    }
    {
        test::ScopedTimeZone zone("UTB5");
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 4, 59, 59)), utc(2024, 3, 4, 5, 0, 0));
    }
}

TEST(TickerTest, MissedTicksAreDroppedAndThePhaseKept) {
    test::FakeClock clock;
    Ticker ticker(clock, seconds(10));
    std::stop_source stop;
    clock.advance(seconds(35));                  // a long cycle: ticks at 10, 20 and 30 were due
    ASSERT_TRUE(ticker.wait(stop.get_token()));  // one pending tick, delivered at once
    const auto before = clock.steadyNow();
    std::jthread advancer([&] {
        clock.awaitSleeps(1);
        clock.advance(seconds(5));  // to 40: the next tick of the original phase
    });
    ASSERT_TRUE(ticker.wait(stop.get_token()));
    EXPECT_EQ(clock.steadyNow() - before, seconds(5));
}

TEST(TickerTest, StopEndsAWait) {
    Ticker ticker(SystemClock(), hours(1));
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(milliseconds(20));
        stop.request_stop();
    });
    EXPECT_FALSE(ticker.wait(stop.get_token()));
}

// A wake-up ends the wait at once and takes the place of the next tick; the ticks after it follow
// a period apart, and requests made while the owner was busy give one tick, not one each.
TEST(TickerTest, WakeupTakesThePlaceOfTheNextTick) {
    test::FakeClock clock;
    auto wakeup = std::make_shared<Wakeup>();
    Ticker ticker(clock, seconds(10), wakeup);
    std::stop_source stop;
    clock.advance(seconds(3));
    std::jthread waker([&] {
        clock.awaitSleeps(1);
        wakeup->request();
    });
    ASSERT_TRUE(ticker.wait(stop.get_token()));  // at 3 s instead of 10 s
    EXPECT_EQ(clock.steadyNow(), SteadyTime{} + seconds(3));
    waker.join();

    clock.advance(seconds(2));
    wakeup->request();  // two requests while busy: one tick, at once
    wakeup->request();
    ASSERT_TRUE(ticker.wait(stop.get_token()));
    EXPECT_EQ(clock.steadyNow(), SteadyTime{} + seconds(5));

    const int sleepsBefore = clock.sleeps();
    std::jthread advancer([&] {
        ASSERT_TRUE(clock.awaitSleeps(sleepsBefore + 1));
        clock.advance(seconds(9));  // 14 s: not yet a period after the last tick
        clock.advance(seconds(1));  // 15 s
    });
    ASSERT_TRUE(ticker.wait(stop.get_token()));
    EXPECT_EQ(clock.steadyNow(), SteadyTime{} + seconds(15));
}

// A wake-up or a stop ends a real sleep from another thread, over and over: the thread that wakes
// must never wait for ever on the one that woke it, as it did on Windows with libstdc++'s own
// atomic waits.
TEST(TickerTest, EveryWakeupAndStopEndsARealSleep) {
    for (int i = 0; i < 300; ++i) {
        auto wakeup = std::make_shared<Wakeup>();
        Ticker ticker(SystemClock(), hours(1), wakeup);
        std::stop_source stop;
        std::jthread other([&, i] {
            std::this_thread::sleep_for(microseconds(300));
            if (i % 2 == 0) {
                wakeup->request();
            } else {
                stop.request_stop();
            }
        });
        EXPECT_EQ(ticker.wait(stop.get_token()), i % 2 == 0) << "round " << i;
    }
}

TEST(TickerTest, StopEndsAWaitThatCanBeWoken) {
    Ticker ticker(SystemClock(), hours(1), std::make_shared<Wakeup>());
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(milliseconds(20));
        stop.request_stop();
    });
    EXPECT_FALSE(ticker.wait(stop.get_token()));
}

}  // namespace
}  // namespace orvane
