#pragma once

// RFC 3339 date and time texts ("2026-12-15T02:13:44+01:00").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nbsdk::timefmt {

using TimePoint = std::chrono::system_clock::time_point;

// The time in the local zone, whole seconds, with its offset ("Z" for UTC).
std::string FormatRFC3339Local(TimePoint t);

// The UTC time `unixSeconds` after the epoch, ending in "Z". Years past 9999
// are written with more digits, which no reader of RFC 3339 takes.
std::string FormatRFC3339UTC(int64_t unixSeconds);

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; nothing when the
// text is not such a time, or names one outside the range of TimePoint.
std::optional<TimePoint> ParseRFC3339(std::string_view text);

// Seconds east of UTC of the local zone at `unixSeconds` after the epoch
// (the operating system's rule); 0 where the system has no rule for that
// time.
long LocalOffsetSeconds(int64_t unixSeconds);

}  // namespace nbsdk::timefmt
