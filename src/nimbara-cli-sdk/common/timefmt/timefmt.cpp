/*
 * Converts between seconds since 1970 and RFC 3339 text, doing the calendar work in integer
 * arithmetic. Both public formatters end in format(), which expects seconds already shifted into
 * the zone. The parser checks each field at its fixed position, counts the days and subtracts the
 * offset to get back to UTC. Only the local formatter needs the platform's LocalOffsetSeconds.
 */
#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

#include <cstdio>

namespace nbsdk::timefmt {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 this gives 5 * 146097 - 719468 = 11017.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based year until the last line moves January
// and February back.
void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Checks the bounds itself and writes `out` only on success.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool LeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `local` seconds since the epoch in a zone `offset` seconds east of UTC.
std::string format(long long local, long offset) {
  long long days = local / 86400, rem = local % 86400;
  // Division truncates toward zero, so times before 1970 need a borrowed day: -1 becomes day -1
  // with 86399 seconds, which is 1969-12-31T23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  long long y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d,
                        rem / 3600, rem % 3600 / 60, rem % 60);
  std::string out(buf, static_cast<size_t>(n));
  if (offset == 0) return out + "Z";
  const long a = offset < 0 ? -offset : offset;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
  return out + buf;
}

}  // namespace

std::string FormatRFC3339Local(TimePoint t) {
  // Not through time_t: the second that holds `t`, in 64 bits on every build.
  const int64_t secs = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  // The offset is asked for this very moment, because summer time can change it.
  const long offset = LocalOffsetSeconds(secs);
  return format(secs + offset, offset);
}

std::string FormatRFC3339UTC(int64_t unixSeconds) {
  return format(unixSeconds, 0);
}

std::optional<TimePoint> ParseRFC3339(std::string_view s) {
  int y, mo, d, h, mi, se;
  // The length test must come before the direct indexing; 20 characters is the shortest form,
  // ending in "Z".
  if (!Digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !Digits(s, 5, 2, mo) || s[7] != '-' ||
      !Digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !Digits(s, 11, 2, h) ||
      s[13] != ':' || !Digits(s, 14, 2, mi) || s[16] != ':' || !Digits(s, 17, 2, se))
    return std::nullopt;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes kDays, and the comparison adds one day for February in
  // leap years. A leap second, written as 60, is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && LeapYear(y)) || h > 23 ||
      mi > 59 || se > 59)
    return std::nullopt;
  size_t pos = 19;
  // Fraction digits are checked but dropped, so the result has whole seconds.
  if (pos < s.size() && s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return std::nullopt;
  }
  long offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !Digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // East is positive and is subtracted below: 02:13:44+01:00 is 01:13:44 in UTC.
    offset = (s[pos] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Trailing text makes the whole input invalid.
  if (pos != s.size()) return std::nullopt;
  const long long secs =
      DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400LL + h * 3600LL +
      mi * 60LL + se - offset;
  // The clock counts in fine steps and spans a few centuries only; a year
  // such as 0530 reads well but has no time point.
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  constexpr long long earliest = duration_cast<seconds>(TimePoint::duration::min()).count();
  constexpr long long latest = duration_cast<seconds>(TimePoint::duration::max()).count();
  if (secs < earliest || secs > latest) return std::nullopt;
  return TimePoint(seconds(secs));
}

}  // namespace nbsdk::timefmt
