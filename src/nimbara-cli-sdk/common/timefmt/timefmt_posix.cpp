/*
 * Asks the C library for the local zone's offset at the given moment, with summer time included.
 */
#include <ctime>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

namespace nbsdk::timefmt {

static_assert(sizeof(std::time_t) >= 8, "time_t must count seconds in 64 bits past 2038");

long LocalOffsetSeconds(int64_t unixSeconds) {
  const std::time_t t = unixSeconds;
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace nbsdk::timefmt
