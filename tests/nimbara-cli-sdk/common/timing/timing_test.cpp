#include "nimbara-cli-sdk/common/timing/timing.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// The clock agrees with the C runtime's own count of seconds (64 bits on
// every build): on Windows it is read from the system's 100-nanosecond
// count since 1601, which a wrong epoch or unit would put years away.
TEST(Timing, NowIsTheCurrentTime) {
  const long long before = static_cast<long long>(std::time(nullptr));
  const int64_t now = nbsdk::timing::UnixSeconds();
  const auto point = nbsdk::timing::Now();
  const long long after = static_cast<long long>(std::time(nullptr));
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, after + 1);
  const long long pointSeconds =
      std::chrono::floor<std::chrono::seconds>(point.time_since_epoch()).count();
  EXPECT_GE(pointSeconds, now);
  EXPECT_LE(pointSeconds, after + 1);
}

// A pause lasts at least as long as asked, also below a second, where a
// time handed over in the wrong layout reads as no time at all.
TEST(Timing, SleepForWaitsAtLeastTheTimeAsked) {
  for (const auto asked : {std::chrono::milliseconds(30), std::chrono::milliseconds(1250)}) {
    const auto start = std::chrono::steady_clock::now();
    nbsdk::timing::SleepFor(asked);
    EXPECT_GE(std::chrono::steady_clock::now() - start, asked) << asked.count() << " ms";
  }
}

}  // namespace
