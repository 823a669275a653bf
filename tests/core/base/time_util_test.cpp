#include <gtest/gtest.h>

#include "base/time_util.h"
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

}  // namespace
}  // namespace orvane
