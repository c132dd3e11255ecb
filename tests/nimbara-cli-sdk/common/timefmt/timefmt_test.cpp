#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/os.h"

namespace {

using nbsdk::timefmt::ParseRFC3339;

std::optional<long long> SecondsOf(std::string_view text) {
  auto t = ParseRFC3339(text);
  if (!t) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

// The clock spans 1677-09-21 to 2262-04-11; a well-formed time outside that
// has no time point and does not read, instead of wrapping around to some
// other time.
TEST(ParseRFC3339, TimesOnlyWithinTheClocksRange) {
  const struct {
    const char* text;
    std::optional<long long> seconds;
  } cases[] = {
      {"1678-01-01T00:00:00Z", -9214560000LL},     {"2262-01-01T00:00:00Z", 9214646400LL},
      {"2026-01-02T03:04:05+01:00", 1767319445LL}, {"1677-01-01T00:00:00Z", std::nullopt},
      {"2263-01-01T00:00:00Z", std::nullopt},      {"0530-02-03T04:05:06.789-01:00", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},      {"9999-12-31T23:59:59Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsOf(c.text), c.seconds) << c.text;
}

// Times past 2038 (where 32-bit seconds end) and 2106 (where unsigned ones
// do) are written in the local zone and read back as the same instant, as
// the update notice's stored times are.
TEST(FormatRFC3339Local, TimesPast2038ReadBackTheSame) {
  const long long cases[] = {
      2147483647LL,  // 2038-01-19T03:14:07Z
      2147483648LL,  // one second later
      2208988800LL,  // 2040-01-01T00:00:00Z
      4102444800LL,  // 2100-01-01T00:00:00Z
      4294967296LL,  // 2106-02-07T06:28:16Z
      9214646400LL,  // 2262-01-01T00:00:00Z
  };
  for (long long seconds : cases) {
    const nbsdk::timefmt::TimePoint t{std::chrono::seconds(seconds)};
    const std::string text = nbsdk::timefmt::FormatRFC3339Local(t);
    EXPECT_EQ(SecondsOf(text), seconds) << text;
  }
  // And in UTC, to the day.
  EXPECT_EQ(ParseRFC3339("2100-01-01T00:00:00Z").value(),
            nbsdk::timefmt::TimePoint{std::chrono::seconds(4102444800LL)});
}

// The same past 2038 in a zone away from UTC, where the offset of the zone
// at that time is asked of the system: on the 32-bit Windows build, of its C
// runtime's 64-bit functions.
TEST(FormatRFC3339Local, TheZonesOffsetHoldsPast2038) {
  const struct {
    const char* rule;
    long offset;
    const char* text2100;  // 2100-01-01T00:00:00Z there
  } zones[] = {
      {"KLV-3", 3 * 3600, "2100-01-01T03:00:00+03:00"},
      {"KLV+5", -5 * 3600, "2099-12-31T19:00:00-05:00"},
      {"KLV-5:30", 5 * 3600 + 1800, "2100-01-01T05:30:00+05:30"},
  };
  const long long times[] = {2147483647LL, 2147483648LL, 2208988800LL,
                             4102444800LL, 4294967296LL, 9214646400LL};
  for (const auto& zone : zones) {
    testsupport::ScopedTimeZone tz(zone.rule);
    for (long long seconds : times) {
      EXPECT_EQ(nbsdk::timefmt::LocalOffsetSeconds(seconds), zone.offset)
          << zone.rule << " at " << seconds;
      const std::string text = nbsdk::timefmt::FormatRFC3339Local(
          nbsdk::timefmt::TimePoint{std::chrono::seconds(seconds)});
      EXPECT_EQ(SecondsOf(text), seconds) << zone.rule << ": " << text;
    }
    EXPECT_EQ(nbsdk::timefmt::FormatRFC3339Local(
                  nbsdk::timefmt::TimePoint{std::chrono::seconds(4102444800LL)}),
              zone.text2100);
  }
}

}  // namespace
