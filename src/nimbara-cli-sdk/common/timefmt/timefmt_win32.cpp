#include <ctime>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"

namespace nbsdk::timefmt {

// The build makes time_t the runtime's 64-bit time (cmake/toolchains), so
// that this file, curl and libzip all use the runtime's 64-bit functions;
// a 32-bit time_t here means that setting was lost, and every local time
// past 2038-01-19 with it.
static_assert(sizeof(std::time_t) == 8, "time_t must be the C runtime's 64-bit time");

long LocalOffsetSeconds(int64_t unixSeconds) {
  // Named by width, so that no setting can make them the 32-bit ones. The
  // runtime converts times from 1970 to 3000; outside that it has no rule.
  const __time64_t t = unixSeconds;
  std::tm local{};
  if (_localtime64_s(&local, &t) != 0) return 0;
  const __time64_t asUTC = _mkgmtime64(&local);
  if (asUTC == -1) return 0;
  return static_cast<long>(asUTC - t);
}

}  // namespace nbsdk::timefmt
