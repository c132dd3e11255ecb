/*
 * Rounds Now() down to whole seconds, also before 1970.
 */
#include "nimbara-cli-sdk/common/timing/timing.h"

namespace nbsdk::timing {

int64_t UnixSeconds() {
  return std::chrono::floor<std::chrono::seconds>(Now().time_since_epoch()).count();
}

}  // namespace nbsdk::timing
