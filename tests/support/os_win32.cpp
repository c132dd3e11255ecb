/*
 * Implements the test helpers over the wide Windows API and the C runtime's descriptor calls, with
 * wide and narrow converting UTF-8 at the border. Helpers for notions Windows lacks mostly fail
 * the current test or return a text saying so, while MakeNullDevice just returns false. The stderr
 * capture keeps a duplicate of descriptor 2 and restores it once, from Text or from the
 * destructor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/os.h"

namespace testsupport {
namespace {

std::wstring wide(const std::string& utf8) {
  return U8Path(utf8).wstring();
}

std::string narrow(const wchar_t* text, size_t length) {
  return U8String(std::filesystem::path(std::wstring(text, length)));
}

}  // namespace

bool OnWindows() {
  return true;
}

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring key = wide(name);
  std::vector<wchar_t> buffer(256);
  // The call returns the length without the terminator when the value fits, else the size needed
  // with it. A value of 300 characters first gives 301, the buffer grows to that, and the second
  // call gives 300, which fits. Looping also covers a value that grows between two calls.
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n =
        ::GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // Zero stands for both an unset and an empty variable. Only the last error tells them apart,
    // which is why it is cleared before each call.
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buffer.size()) return narrow(buffer.data(), n);
    buffer.resize(n);
  }
}

void SetEnv(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

bool MakeNullDevice(const std::string&) {
  return false;
}

void SetTimeZone(const std::optional<std::string>& rule) {
  // The C runtime reads TZ from its own copy of the environment, which
  // _putenv_s keeps (an empty value removes the variable).
  _putenv_s("TZ", rule ? rule->c_str() : "");
  _tzset();
}

unsigned ModeOf(const std::string& path) {
  ADD_FAILURE() << "no permission bits on Windows (" << path << ")";
  return 0xffffffff;
}

void SetMode(const std::string& path, unsigned) {
  ADD_FAILURE() << "no permission bits on Windows (" << path << ")";
}

unsigned SetCreationMask(unsigned) {
  ADD_FAILURE() << "no file-creation mask on Windows";
  return 0;
}

std::uint64_t FileIdentity(const std::string& path) {
  // Access 0 asks for metadata only, and the full sharing flags let others keep reading, writing
  // or deleting the file. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
  HANDLE h =
      ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return 0;
  // The index comes in two 32-bit halves: high 1 and low 2 give 0x100000002.
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

bool IsHidden(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
  // count as hidden.
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN);
}

std::string UserDatabaseHome() {
  ADD_FAILURE() << "no user database on Windows";
  return "";
}

std::string SelfPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A path that does not fit is cut and n equals the buffer size, so the buffer doubles, from
    // 260 to 520 at first, until n is smaller.
    if (n < buffer.size()) return narrow(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

bool DescriptorIsOpen(int fd) {
  return ::_get_osfhandle(fd) != -1;
}

StderrCapture::StderrCapture(const std::string& file) : file_(file) {
  std::fflush(stderr);
  saved_ = ::_dup(2);
  // Binary mode turns newline translation off, so Text gives back the bytes as they were written.
  int fd =
      ::_wopen(wide(file).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  ::_dup2(fd, 2);
  ::_close(fd);
}

StderrCapture::~StderrCapture() {
  restore();
}

std::string StderrCapture::Text() {
  restore();
  std::ifstream in(U8Path(file_), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void StderrCapture::restore() {
  // A negative saved_ means descriptor 2 is already back, so a second call does nothing.
  if (saved_ < 0) return;
  std::fflush(stderr);
  ::_dup2(saved_, 2);
  ::_close(saved_);
  saved_ = -1;
}

std::string InChild(const std::function<std::string()>&, bool, const std::function<void()>&) {
  return "no child process with dropped privileges on Windows";
}

std::function<void()> LimitFileSize(unsigned long) {
  // The failure is recorded when the returned function is called, not when it is made.
  return [] { ADD_FAILURE() << "no file size limit on Windows"; };
}

std::function<void()> DieAtFileSize(unsigned long) {
  return [] { ADD_FAILURE() << "no file size limit on Windows"; };
}

long CurrentProcessID() {
  return static_cast<long>(::GetCurrentProcessId());
}

void KillProcess(long pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  // A process that has already gone, or may not be opened, is passed over silently.
  if (process == nullptr) return;
  ::TerminateProcess(process, 137);
  ::CloseHandle(process);
}

}  // namespace testsupport
