/*
 * Gives two Windows primitives the same Lock form: a byte-range lock on an open file, and a named
 * mutex that stands for a directory. Both are tried once without waiting, and an empty Lock means
 * that another holder has it, while errors report other failures. On success a holder object takes
 * over the handle, and its destructor unlocks before it closes.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <string>

#include "nimbara-cli-sdk/common/file_lock/file_lock.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"

namespace nbsdk::file_lock {
namespace {

Error lockError(const std::string& path, DWORD err) {
  const std::string text = wide_text::SystemMessage(err);
  return Error("lock " + path + ": " + text,
               err == ERROR_ACCESS_DENIED ? ErrorKind::Permission : ErrorKind::Generic);
}

class rangeHolder : public Lock::Holder {
 public:
  explicit rangeHolder(HANDLE h) : h_(h) {}
  ~rangeHolder() override {
    // Offset 0 and length 1 must match what TryLockFile locked, as an unlock has to name the same
    // range.
    OVERLAPPED at{};
    ::UnlockFileEx(h_, 0, 1, 0, &at);
    ::CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

class mutexHolder : public Lock::Holder {
 public:
  explicit mutexHolder(HANDLE h) : h_(h) {}
  // Only the thread that owns a mutex can release it, so the Lock must be let go on the thread
  // that took it.
  ~mutexHolder() override {
    ::ReleaseMutex(h_);
    ::CloseHandle(h_);
  }

 private:
  HANDLE h_;
};

}  // namespace

Result<Lock> TryLockFile(const std::string& path) {
  HANDLE h = ::CreateFileW(wide_text::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lockError(path, ::GetLastError());
  OVERLAPPED at{};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    return Lock(std::make_unique<rangeHolder>(h));
  }
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return Lock();
  return lockError(path, err);
}

Result<Lock> TryLockDirectory(const std::string& path) {
  // A directory cannot carry a byte-range lock; a named mutex can stand for
  // it, and the system abandons it to the next waiter when its owner dies.
  // Its name comes from the directory's full path, letter case folded as the
  // file system folds it.
  const std::wstring wide = wide_text::Widen(path);
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A buffer too small returns the size needed with the terminator, a fit the length without it: a
  // 300-character path gives 301, then 300.
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return lockError(path, ::GetLastError());
  // Trailing separators go next, so that "C:\a\" and "C:\a" share a mutex; stopping at three
  // characters keeps "C:\" whole.
  full.resize(n);
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  std::uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : full) {
    const wchar_t folded = c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    hash = (hash ^ static_cast<std::uint16_t>(folded)) * 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\nbsdk-dir-%016llx", static_cast<unsigned long long>(hash));
  // Created unowned, or opened if it exists, so the wait below alone decides who holds it.
  HANDLE h = ::CreateMutexW(nullptr, FALSE, name);
  if (h == nullptr) return lockError(path, ::GetLastError());
  const DWORD got = ::WaitForSingleObject(h, 0);
  // An abandoned mutex is owned by this thread now, just like a free one.
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return Lock(std::make_unique<mutexHolder>(h));
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (got == WAIT_TIMEOUT) return Lock();
  return lockError(path, err);
}

}  // namespace nbsdk::file_lock
