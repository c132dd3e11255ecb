/*
 * Turns time points into whole Unix seconds and UTC text; the fraction is dropped, so 1.9 seconds
 * after the epoch counts as 1.
 */
#include "sim/clock.h"

#include <ctime>

namespace kelvane::sim {

int64_t UnixSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string FormatRFC3339(TimePoint t) {
  const std::time_t seconds = static_cast<std::time_t>(UnixSeconds(t));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace kelvane::sim
