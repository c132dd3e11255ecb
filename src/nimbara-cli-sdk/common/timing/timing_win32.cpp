#include <windows.h>

#include <algorithm>
#include <limits>
#include <ratio>

#include "nimbara-cli-sdk/common/timing/timing.h"

namespace nbsdk::timing {
namespace {

// FILETIME counts 100-nanosecond ticks since 1601-01-01T00:00:00Z in 64 bits.
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
constexpr Ticks kUnixEpoch{116'444'736'000'000'000LL};

}  // namespace

TimePoint Now() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const Ticks since1601{
      static_cast<int64_t>((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime)};
  const Ticks since1970 = since1601 - kUnixEpoch;
  // The time point counts nanoseconds, which end in 2262; a clock set past
  // that reads as the last time there is rather than wrapping.
  constexpr Ticks latest = std::chrono::duration_cast<Ticks>(TimePoint::duration::max());
  if (since1970 > latest) return TimePoint::max();
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(since1970));
}

void SleepFor(std::chrono::nanoseconds d) {
  if (d <= d.zero()) return;
  // Sleep can end a clock tick early; the pause goes on until the time has
  // passed by the monotonic clock, in whole milliseconds rounded up and in
  // steps that stay clear of INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + d;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) return;
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    ::Sleep(static_cast<DWORD>(std::min<long long>(ms, std::numeric_limits<LONG>::max())));
  }
}

}  // namespace nbsdk::timing
