/*
 * Checks conversions between text and time against tables of cases: alert timestamps, local
 * display texts, HTTP dates and Retry-After values, with a plain test for the start of a local
 * day. Expected instants come from one helper that builds them in UTC, so they hold whatever zone
 * a test sets. The tests of local time set the process zone for their own scope before they call
 * the code.
 */
#include <optional>

#include <gtest/gtest.h>

#include "base/time_util.h"
#include "test_support.h"

using namespace std::chrono;

namespace orvane {
namespace {

// The parts are added to UTC midnight without a range check, so an hour of 24 would roll into the
// next day.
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
    // This must be an ASSERT: the lines below read the value or the error by c.ok, which is valid
    // only once parsed agrees with it.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text << " -> " << (parsed ? "ok" : parsed.error().message);
    if (c.ok) {
        EXPECT_EQ(*parsed, c.expected);
    } else {
        EXPECT_NE(parsed.error().message.find("parsing time \"" + std::string(c.text) + "\""), std::string::npos)
            << parsed.error().message;
        EXPECT_NE(parsed.error().message.find(c.detail), std::string::npos) << parsed.error().message;
    }
}

// One-digit hours pass, one-digit months don't. A fraction may follow a dot or a comma, and .25 is
// 250,000,000 ns. At most two hour digits are taken, so 123:00:00 fails at 3:00:00, where a colon
// is due. The year 2261 passes while 1, 2724 and 9999 are refused; a signed 64-bit count of
// nanoseconds from 1970 runs out in 2262.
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

// In POSIX zone strings a plus sign means west: UTA-1 is an hour ahead of UTC, UTB5 five hours
// behind. So 23:30 becomes 00:30 on the next day, and 03:00:59 on 1 January becomes 22:00 on 31
// December, its seconds cut off, not rounded.
INSTANTIATE_TEST_SUITE_P(
    AlertTime, LocalFormatTable,
    ::testing::Values(LocalCase{"UTC0", utc(2024, 3, 5, 14, 7, 9), "05/03/2024 at 14:07", "05 Mar 2024 at 14:07"},
                      LocalCase{"UTA-1", utc(2024, 3, 5, 23, 30, 0), "06/03/2024 at 00:30", "06 Mar 2024 at 00:30"},
                      LocalCase{"UTB5", utc(2024, 1, 1, 3, 0, 59), "31/12/2023 at 22:00", "31 Dec 2023 at 22:00"}));

TEST(AlertTime, StartOfLocalDay) {
    {
        test::ScopedTimeZone zone("UTA-1");
        // 14:07 UTC is 15:07 local on 5 March, a day that began at 23:00 UTC on the 4th.
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 14, 7, 9, 5)), utc(2024, 3, 4, 23, 0, 0));
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 23, 30, 0)), utc(2024, 3, 5, 23, 0, 0));
    }
    {
        test::ScopedTimeZone zone("UTB5");
        // One second before local midnight: 04:59:59 UTC is still 23:59:59 on 4 March here, and
        // that day began at 05:00 UTC.
        EXPECT_EQ(startOfLocalDay(utc(2024, 3, 5, 4, 59, 59)), utc(2024, 3, 4, 5, 0, 0));
    }
}

// Servers write Date and Retry-After in one form; anything else is no date, never a wrong one.
struct HttpDateCase {
    const char* text;
    std::optional<SysTime> expected;
};

class HttpDateTable : public ::testing::TestWithParam<HttpDateCase> {};

TEST_P(HttpDateTable, Parse) {
    auto parsed = ParseHttpDate(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value()) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(*parsed, *GetParam().expected);
    }
}

// The two older HTTP forms, with a dashed date or with the year last, give no value, and neither
// does a day the month lacks. A leap second, 23:59:60, is taken as 23:59:59.
INSTANTIATE_TEST_SUITE_P(AlertTime, HttpDateTable,
                         ::testing::Values(HttpDateCase{"Tue, 15 Dec 2026 08:12:31 GMT", utc(2026, 12, 15, 8, 12, 31)},
                                           HttpDateCase{"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
                                           HttpDateCase{"Thu, 29 Feb 2024 23:59:60 GMT", utc(2024, 2, 29, 23, 59, 59)},
                                           HttpDateCase{"Fri, 30 Feb 2024 10:00:00 GMT", std::nullopt},
                                           HttpDateCase{"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
                                           HttpDateCase{"Sun Nov  6 08:49:37 1994", std::nullopt},
                                           HttpDateCase{"Tue, 15 Dec 2026 08:12:31 UTC", std::nullopt},
                                           HttpDateCase{"Xyz, 15 Dec 2026 08:12:31 GMT", std::nullopt},
                                           HttpDateCase{"Tue, 15 Dex 2026 08:12:31 GMT", std::nullopt},
                                           HttpDateCase{"Tue, 15 Dec 2026 24:00:00 GMT", std::nullopt},
                                           HttpDateCase{"Tue, 1x Dec 2026 08:12:31 GMT", std::nullopt},
                                           HttpDateCase{"", std::nullopt}));

struct RetryCase {
    const char* value;
    seconds expected;
};

class RetryAfterTable : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryAfterTable, Delay) {
    EXPECT_EQ(RetryAfterDelay(GetParam().value, utc(2026, 12, 15, 8, 0, 0)), GetParam().expected) << GetParam().value;
}

// Counted from 08:00:00, the date 08:00:45 gives 45 s, and a date already past gives 0, not a
// negative wait. A negative number, a fraction or a word also gives 0. Long waits stop at 86,400
// s, one day, even for a number too large for 64 bits.
INSTANTIATE_TEST_SUITE_P(AlertTime, RetryAfterTable,
                         ::testing::Values(RetryCase{"20", seconds(20)}, RetryCase{" 7 ", seconds(7)},
                                           RetryCase{"0", seconds(0)}, RetryCase{"", seconds(0)},
                                           RetryCase{"-5", seconds(0)}, RetryCase{"1.5", seconds(0)},
                                           RetryCase{"99999999999999999999999", seconds(86'400)},
                                           RetryCase{"Tue, 15 Dec 2026 08:00:45 GMT", seconds(45)},
                                           RetryCase{"Tue, 15 Dec 2026 07:59:00 GMT", seconds(0)},
                                           RetryCase{"soon", seconds(0)},
                                           RetryCase{"Mon, 01 Jan 2261 00:00:00 GMT", seconds(86'400)}));

}  // namespace
}  // namespace orvane
