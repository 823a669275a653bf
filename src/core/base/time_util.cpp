/*
 * Turns the portal's and HTTP's date texts into instants, and instants into local-time texts for
 * display. The two parsers share Reader, a cursor that moves forward over the text; they check the
 * ranges of the fields after reading the digits, and leave month lengths and leap years to
 * year_month_day. Parsed fields are taken as UTC, while the formatters and startOfLocalDay split
 * an instant through localParts in the local zone. RetryAfterDelay builds on ParseHttpDate and
 * turns its failure into a zero wait. Date patterns and month names go through Translate, and
 * Filled puts the values in.
 */
#include "base/time_util.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include <fmt/format.h>

#include "base/translate.h"
#include "platform/platform.h"

namespace orvane {
namespace {

// Floor rather than truncation keeps instants before 1970 right: half a second before the epoch
// belongs to second -1, not 0.
std::tm localParts(SysTime instant) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
    return platform::LocalFields(t);
}

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    std::string_view rest() const { return m_text.substr(m_pos); }
    bool atEnd() const { return m_pos == m_text.size(); }

    // Exactly `min`..`max` digits.
    bool digits(int min, int max, int& out) {
        // Digits taken before a failure stay taken, so the caller's rest() begins after them: for
        // the month in "2024-3-05" the 3 is consumed, count is 1, and the error quotes "-05".
        // Callers ask for at most four digits, so `out` cannot overflow.
        int count = 0;
        out = 0;
        while (count < max && m_pos < m_text.size() && isDigit(m_text[m_pos])) {
            out = out * 10 + (m_text[m_pos] - '0');
            ++m_pos;
            ++count;
        }
        return count >= min;
    }
    bool literal(char c) {
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool peekFraction() const {
        return m_pos + 1 < m_text.size() && (m_text[m_pos] == '.' || m_text[m_pos] == ',') &&
               isDigit(m_text[m_pos + 1]);
    }
    // Valid only after peekFraction() returned true, which guarantees a separator and a digit.
    // Digits past the ninth are skipped, not rounded, and short fractions are padded: ".5" gives
    // 5, then eight zeros, 500000000.
    long fraction() {
        ++m_pos;  // the point or comma
        long nanos = 0;
        int count = 0;
        while (m_pos < m_text.size() && isDigit(m_text[m_pos])) {
            if (count < 9) {
                nanos = nanos * 10 + (m_text[m_pos] - '0');
                ++count;
            }
            ++m_pos;
        }
        for (; count < 9; ++count) nanos *= 10;
        return nanos;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

SysTime startOfLocalDay(SysTime instant) {
    std::tm local = localParts(instant);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // -1 makes mktime work out whether summer time holds at midnight; the flag copied from the
    // instant can differ on the day the clocks change, which would shift the result by an hour.
    local.tm_isdst = -1;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::from_time_t(mktime(&local)));
}

Result<SysTime> parseAlertTime(std::string_view text) {
    const std::string quoted = "parsing time \"" + std::string(text) + "\"";
    Reader in(text);
    const auto cannot = [&](std::string_view part) {
        return Fail(ErrorKind::BadReply,
                    quoted + ": cannot parse \"" + std::string(in.rest()) + "\" as " + std::string(part));
    };
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!in.digits(4, 4, year)) return cannot("year");
    if (!in.literal('-')) return cannot("\"-\"");
    if (!in.digits(2, 2, month)) return cannot("month");
    if (!in.literal('-')) return cannot("\"-\"");
    if (!in.digits(2, 2, day)) return cannot("day");
    if (!in.literal(' ')) return cannot("\" \"");
    if (!in.digits(1, 2, hour)) return cannot("hour");
    if (!in.literal(':')) return cannot("\":\"");
    if (!in.digits(2, 2, minute)) return cannot("minute");
    if (!in.literal(':')) return cannot("\":\"");
    if (!in.digits(2, 2, second)) return cannot("second");
    long nanos = 0;
    // A point without a digit after it is not a fraction; it stays unread and is reported as extra
    // text below.
    if (in.peekFraction()) nanos = in.fraction();
    if (!in.atEnd()) return Fail(ErrorKind::BadReply, quoted + ": extra text: \"" + std::string(in.rest()) + "\"");

    // Instants are held in nanoseconds, which reach from 1677-09-21 to 2262-04-11.
    if (year < 1678 || year > 2261) return Fail(ErrorKind::BadReply, quoted + ": year out of range");
    if (month < 1 || month > 12) return Fail(ErrorKind::BadReply, quoted + ": month out of range");
    if (hour > 23) return Fail(ErrorKind::BadReply, quoted + ": hour out of range");
    if (minute > 59) return Fail(ErrorKind::BadReply, quoted + ": minute out of range");
    if (second > 59) return Fail(ErrorKind::BadReply, quoted + ": second out of range");
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    // Month and day are judged together here: day 00, 31 April and 29 February 2023 are refused,
    // 29 February 2024 passes.
    if (!date.ok()) return Fail(ErrorKind::BadReply, quoted + ": day out of range");
    return SysTime{std::chrono::sys_days{date}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{second} + std::chrono::nanoseconds{nanos};
}

// The length is tested before any fixed index is used, because text[22] or substr(25) on a shorter
// text would be out of bounds.
Result<SysTime> ParseHttpDate(std::string_view text) {
    static constexpr std::string_view kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // The order matters: a name's position plus one is the month's number, so "Dec" at index 11
    // gives 12.
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto cannot = [&] { return Fail(ErrorKind::BadReply, "not an HTTP date: \"" + std::string(text) + "\""); };
    // "Tue, 15 Dec 2026 08:12:31 GMT": 29 characters, every field at its place.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
        return cannot();
    }
    if (std::ranges::find(kDays, text.substr(0, 3)) == std::end(kDays)) return cannot();
    const auto month = std::ranges::find(kMonths, text.substr(8, 3));
    if (month == std::end(kMonths)) return cannot();
    // Reads a fixed-width field from its own slice, so digits of a neighbouring field cannot be
    // taken and fewer than `length` digits fail.
    const auto number = [&](std::size_t at, std::size_t length, int& out) {
        Reader in(text.substr(at, length));
        return in.digits(static_cast<int>(length), static_cast<int>(length), out);
    };
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!number(5, 2, day) || !number(12, 4, year) || !number(17, 2, hour) || !number(20, 2, minute) ||
        !number(23, 2, second)) {
        return cannot();
    }
    // A leap second (60) is read as the last second of its minute.
    if (year < 1678 || year > 2261 || hour > 23 || minute > 59 || second > 60) return cannot();
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month - std::begin(kMonths) + 1)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return cannot();
    return SysTime{std::chrono::sys_days{date}} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
           std::chrono::seconds{std::min(second, 59)};
}

std::chrono::seconds RetryAfterDelay(std::string_view value, SysTime now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::chrono::seconds{0};
    // A sign or a decimal point fails this test; "-5" is then tried as a date, fails there too and
    // gives zero.
    if (std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; })) {
        // A day is more than anyone waits; longer values are held to it rather than overflow.
        constexpr long long kMost = 86'400;
        long long seconds = 0;
        for (const char c : value) {
            // Capping at every step keeps the product small however many digits come: "100000"
            // runs 1, 10, 100, 1000, 10000 and then stops at 86400, where further digits leave it.
            seconds = std::min(kMost, seconds * 10 + (c - '0'));
        }
        return std::chrono::seconds{seconds};
    }
    auto until = ParseHttpDate(value);
    if (!until) return std::chrono::seconds{0};
    // In whole seconds: two instants centuries apart are no difference in nanoseconds.
    const auto wait = std::chrono::floor<std::chrono::seconds>(*until) - std::chrono::ceil<std::chrono::seconds>(now);
    // Rounding `now` up can shorten the wait by less than a second: from 10.3 s to a date at 15 s
    // the wait is 4 s. A past date gives a negative difference, which becomes zero; a distant one
    // is held to a day.
    return std::clamp(wait, std::chrono::seconds{0}, std::chrono::seconds{86'400});
}

namespace {

// The month's short name in the chosen language.
std::string shortMonth(int month) {
    // Expects tm_mon, counted from 0 for January; 11 and any value outside 0 to 10 give December.
    switch (month) {
        case 0:
            return Translate("TimeFormats", "Jan", "January, short");
        case 1:
            return Translate("TimeFormats", "Feb", "February, short");
        case 2:
            return Translate("TimeFormats", "Mar", "March, short");
        case 3:
            return Translate("TimeFormats", "Apr", "April, short");
        case 4:
            return Translate("TimeFormats", "May", "May, short");
        case 5:
            return Translate("TimeFormats", "Jun", "June, short");
        case 6:
            return Translate("TimeFormats", "Jul", "July, short");
        case 7:
            return Translate("TimeFormats", "Aug", "August, short");
        case 8:
            return Translate("TimeFormats", "Sep", "September, short");
        case 9:
            return Translate("TimeFormats", "Oct", "October, short");
        case 10:
            return Translate("TimeFormats", "Nov", "November, short");
        default:
            return Translate("TimeFormats", "Dec", "December, short");
    }
}

// "<date> at <time of day>", in the chosen language.
std::string dateAtTime(const std::string& date, const std::tm& t) {
    return Filled(Translate("TimeFormats", "%1 at %2", "%1 is a date, %2 a time of day"), date,
                  fmt::format("{:02}:{:02}", t.tm_hour, t.tm_min));
}

}  // namespace

std::string FormatSentTime(SysTime instant) {
    const std::tm t = localParts(instant);
    // tm_mon counts from 0 and tm_year from 1900, hence the + 1 and + 1900: March 2024 arrives as
    // 2 and 124. The translated pattern decides the order of the parts, not the order of these
    // arguments.
    const std::string date = Filled(
        Translate("TimeFormats", "%1/%2/%3", "%1 is the day, %2 the month and %3 the year, in digits"),
        fmt::format("{:02}", t.tm_mday), fmt::format("{:02}", t.tm_mon + 1), fmt::format("{:04}", t.tm_year + 1900));
    return dateAtTime(date, t);
}

std::string FormatCardTime(SysTime instant) {
    const std::tm t = localParts(instant);
    const std::string date =
        Filled(Translate("TimeFormats", "%1 %2 %3", "%1 is the day, %2 the month's short name and %3 the year"),
               fmt::format("{:02}", t.tm_mday), shortMonth(t.tm_mon), fmt::format("{:04}", t.tm_year + 1900));
    return dateAtTime(date, t);
}

std::string FormatClockTime(SysTime instant) {
    const std::tm t = localParts(instant);
    return fmt::format("{:02}:{:02}", t.tm_hour, t.tm_min);
}

}  // namespace orvane
