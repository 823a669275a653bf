// The ticker that paces the background tasks: its phase, missed ticks, wake-ups and stops.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "fake_clock.h"

using namespace std::chrono;

namespace orvane {
namespace {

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

// A server that asks to be left alone longer than a period delays the next tick; the ticks after it
// keep the period from there. A shorter wait than the period changes nothing.
TEST(TickerTest, DelayNextMovesOnlyALaterTick) {
    test::FakeClock clock;
    Ticker ticker(clock, seconds(10));
    std::stop_source stop;
    // One wait: the clock moves `before` (no tick yet), then `rest` (the tick).
    const auto tickAfter = [&](seconds before, seconds rest) {
        std::atomic<bool> ticked{false};
        const int sleeps = clock.sleeps();
        std::jthread waiter([&] { ticked = ticker.wait(stop.get_token()); });
        ASSERT_TRUE(clock.awaitSleeps(sleeps + 1));
        clock.advance(before);
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_FALSE(ticked) << "a tick after " << before.count() << " s";
        clock.advance(rest);
        waiter.join();
        EXPECT_TRUE(ticked);
    };
    ticker.delayNext(seconds(4));  // less than the period: the tick at 10 holds
    tickAfter(seconds(9), seconds(1));
    ticker.delayNext(seconds(25));  // from 10: no tick before 35
    tickAfter(seconds(24), seconds(1));
    tickAfter(seconds(9), seconds(1));  // then a period apart again: 45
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
