/*
 * Reads the offset from the tm_gmtoff that localtime_r fills in, or gives 0 when the conversion
 * fails.
 */
#include <ctime>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

namespace nbsdk::timefmt {

long LocalOffsetSeconds(std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace nbsdk::timefmt
