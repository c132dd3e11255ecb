/*
 * Polls a caller's lock attempt, with growing pauses, until it yields a held lock, fails or runs
 * out of time.
 */
#include "nimbara-cli-sdk/common/file_lock/file_lock.h"

#include <algorithm>

#include "nimbara-cli-sdk/common/timing/timing.h"

namespace nbsdk::file_lock {

Result<Lock> Wait(const std::function<Result<Lock>()>& attempt,
                  std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // Short pauses first: a holder usually keeps the lock for a moment only.
  std::chrono::milliseconds pause(1);
  for (;;) {
    Result<Lock> got = attempt();
    if (!got || got->Held()) return got;
    const auto now = std::chrono::steady_clock::now();
    // Checked only after an attempt, so even zero patience gets one try.
    if (now >= deadline) return Error("timed out waiting for a lock held by another process");
    // Cut to the time left, so a last attempt follows the deadline.
    timing::SleepFor(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    // Pauses run 1, 2, 4, 8, 16, then stay at 25 ms.
    pause = std::min(pause * 2, std::chrono::milliseconds(25));
  }
}

}  // namespace nbsdk::file_lock
