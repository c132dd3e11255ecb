#pragma once

// The operating system as the tests see it: the environment, file modes and
// identities, descriptors, and a child process with fewer rights. One
// header; os_posix.cpp and os_win32.cpp hold each system's way. Where a
// notion has no meaning on a system (permission bits on Windows), its
// function says so, and a test asking for it skips there first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testsupport {

// True when the tests run on Windows: the few expectations that have a
// Windows form of their own choose by it.
bool OnWindows();

// Paths are UTF-8 text in the program. On Windows a std::filesystem::path
// made from a narrow string reads it in the ANSI code page, which cannot
// hold every name; these convert without loss everywhere.
inline std::filesystem::path U8Path(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}
inline std::string U8String(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// The process's environment, read and written through the API the program
// itself reads it with (the wide one on Windows). nullopt: unset.
std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::optional<std::string>& value);

// Sets (or, with nullopt, unsets) variables for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) set(name, value);
  }
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [name, value] : vars) set(name, value);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) SetEnv(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::string& name, const std::optional<std::string>& value) {
    saved_.emplace(name, GetEnv(name));
    SetEnv(name, value);
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// Makes `path` a character device like /dev/null. False where the system has
// no such thing, or the process may not make one (only root may).
bool MakeNullDevice(const std::string& path);

// Sets the process's local time zone to a TZ rule (nullopt: the system's
// own zone) and has the C runtime read it again. A rule of the plain form
// "ABC-3" (three hours east of UTC, no summer time) means the same to the C
// runtimes of both systems.
void SetTimeZone(const std::optional<std::string>& rule);

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& rule) : saved_(GetEnv("TZ")) { SetTimeZone(rule); }
  ~ScopedTimeZone() { SetTimeZone(saved_); }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// POSIX permission bits (07777), 0xffffffff when the status cannot be
// read. Windows has no such bits: there these fail the current test, so a
// test that depends on them skips on Windows before it gets here.
unsigned ModeOf(const std::string& path);
void SetMode(const std::string& path, unsigned mode);
// Sets the file-creation mask, returning the old one.
unsigned SetCreationMask(unsigned mask);

// Names the file itself rather than its path: a file renamed over the
// path has another identity. 0 when the file cannot be opened.
std::uint64_t FileIdentity(const std::string& path);

// The Windows hidden attribute; false on systems without one.
bool IsHidden(const std::string& path);

// The home directory in the system's user database (passwd). POSIX only.
std::string UserDatabaseHome();

// This test executable.
std::string SelfPath();

// True when descriptor `fd` of the C runtime is open.
bool DescriptorIsOpen(int fd);

// Sends descriptor 2 to a file for the life of the object, then puts the
// original back, even when the code under test closed descriptor 2.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& file);
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  // Restores descriptor 2 and gives what was written meanwhile.
  std::string Text();

 private:
  void restore();
  std::string file_;
  int saved_ = -1;
};

// Runs `body` in a child process and gives back what it returned ("" for
// success, else a description of what went wrong). `setup` runs in the
// child first, with the privileges of the test (to set limits, say). When
// `unprivileged` is set and the tests run as root, the child then becomes
// the "nobody" user, so that permission bits bind it as they bind a user.
// POSIX only: on Windows it returns a text saying so, which fails the test.
std::string InChild(const std::function<std::string()>& body, bool unprivileged,
                    const std::function<void()>& setup = {});

// A setup for InChild: files may grow to `bytes` at most, and writing past
// that fails instead of ending the process. POSIX only.
std::function<void()> LimitFileSize(unsigned long bytes);
// The same limit, but writing past it ends the process at once, as a kill
// would in the middle of that write. POSIX only.
std::function<void()> DieAtFileSize(unsigned long bytes);

// This process's id, and the abrupt end of another process by its id (the
// system's kill: no clean-up runs in it).
long CurrentProcessID();
void KillProcess(long pid);

}  // namespace testsupport
