#pragma once

// The simulator's notion of "now". Token expiry and the progress of clusters
// and workers read it, so tests can move time on instead of sleeping.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace kelvane::sim {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start) : now_(start) {}
  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return now_;
  }
  void Advance(std::chrono::milliseconds by) {
    std::lock_guard<std::mutex> lock(mu_);
    now_ += by;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_;
};

// Whole seconds since the Unix epoch, as JWT time claims count them.
int64_t UnixSeconds(TimePoint t);

// "2024-05-01T12:00:00Z": RFC 3339 in UTC, whole seconds.
std::string FormatRFC3339(TimePoint t);

}  // namespace kelvane::sim
