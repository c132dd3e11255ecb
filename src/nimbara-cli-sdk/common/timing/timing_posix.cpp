#include <ctime>
#include <thread>

#include "nimbara-cli-sdk/common/timing/timing.h"

namespace nbsdk::timing {

// The C library's clock and sleep carry their seconds in time_t.
static_assert(sizeof(std::time_t) >= 8, "time_t must count seconds in 64 bits past 2038");

TimePoint Now() {
  return std::chrono::system_clock::now();
}

void SleepFor(std::chrono::nanoseconds d) {
  std::this_thread::sleep_for(d);
}

}  // namespace nbsdk::timing
