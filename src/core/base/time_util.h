#pragma once

// Local midnight, the portal's alert times and the texts of times shown to the user. Pure; any
// thread (reads the process's time zone).

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane {

using SysTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// 00:00:00.000 of the instant's calendar date in the local time zone (TZ).
SysTime startOfLocalDay(SysTime instant);

// Reads "2024-03-05 14:07:09" as UTC: four-digit year, two-digit month and day, one blank, an
// hour of one or two digits, two-digit minutes and seconds, and optionally a fraction of a second
// (a point or a comma, then digits). Anything else fails with a message that quotes the text and
// names the part at which reading failed. Years outside 1678-2261 cannot be held and fail too.
Result<SysTime> parseAlertTime(std::string_view text);

// Reads an HTTP date in its one current form, "Tue, 15 Dec 2026 08:12:31 GMT" (IMF-fixdate), as
// servers send it in Date and Retry-After. The day's name must be one of the seven, but is not
// checked against the date.
Result<SysTime> ParseHttpDate(std::string_view text);

// The wait that a Retry-After value asks for: delay-seconds ("120"), or an HTTP date taken against
// `now` (the reply's own Date where it has one, so that a wrong clock here does not change the
// wait). Zero when the value is empty, unreadable or already past.
std::chrono::seconds RetryAfterDelay(std::string_view value, SysTime now);

// "05/03/2024 at 14:07" in local time.
std::string FormatSentTime(SysTime instant);
// "05 Mar 2024 at 14:07" in local time.
std::string FormatCardTime(SysTime instant);
// "14:07" in local time.
std::string FormatClockTime(SysTime instant);

}  // namespace orvane
