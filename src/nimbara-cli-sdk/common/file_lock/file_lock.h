#pragma once

// Locks shared by every process of the user: advisory, exclusive, and let go
// by the system when the holding process ends, however it ends, so that a
// killed run never leaves the others waiting for it.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::file_lock {

// A lock while Held(); released by Release() or the destructor.
class Lock {
 public:
  class Holder {
   public:
    virtual ~Holder() = default;
  };

  Lock() = default;
  explicit Lock(std::unique_ptr<Holder> holder) : holder_(std::move(holder)) {}

  bool Held() const { return holder_ != nullptr; }
  void Release() { holder_.reset(); }

 private:
  std::unique_ptr<Holder> holder_;
};

// The lock of a lock file, made (empty, owner-only) when missing; its
// directory must exist. The lock belongs to the open file, so two holds in
// one process exclude each other as holds in two processes do. A Lock that
// is not Held() means another holder has it now.
Result<Lock> TryLockFile(const std::string& path);

// The lock of a directory, which puts no file into it: every writer of a
// file in the directory takes it. Two threads exclude each other; on Windows
// a second hold by the thread that has it already succeeds, so callers never
// nest it.
Result<Lock> TryLockDirectory(const std::string& path);

// Repeats `attempt` until it holds or `patience` has passed, which is an
// error. An attempt's own error ends the wait at once.
Result<Lock> Wait(const std::function<Result<Lock>()>& attempt, std::chrono::milliseconds patience);

}  // namespace nbsdk::file_lock
