/*
 * Breaks one instant down as local and as UTC time and subtracts the two, both read back by mktime
 * as standard time: 14:00 against 12:00 gives 7200.
 */
#include <ctime>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

namespace nbsdk::timefmt {

long LocalOffsetSeconds(std::time_t t) {
  std::tm local{}, utc{};
  if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0) return 0;
  local.tm_isdst = 0;
  utc.tm_isdst = 0;
  return static_cast<long>(std::difftime(std::mktime(&local), std::mktime(&utc)));
}

}  // namespace nbsdk::timefmt
