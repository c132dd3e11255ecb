#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <system_error>

#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace nbsdk::terminal {
namespace {

Error lastError(std::string_view op) {
  return Error(std::string(op) + ": " +
               std::system_category().message(static_cast<int>(GetLastError())));
}

// What the interrupt handler needs; written before the handler is installed.
HANDLE hiddenHandle = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

BOOL WINAPI restoreAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  SetConsoleMode(hiddenHandle, savedMode);
  ExitProcess(2);
}

}  // namespace

bool isTerminal(int fd) {
  return _isatty(fd) != 0;
}

Result<size_t> readDescriptor(int fd, std::span<char> buf) {
  unsigned size = buf.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(buf.size());
  int n = _read(fd, buf.data(), size);
  if (n < 0) return Error("read: " + std::generic_category().message(errno));
  return static_cast<size_t>(n);
}

Result<std::string> readHiddenLine(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return lastError("GetConsoleMode");
  }
  hiddenHandle = handle;
  savedMode = mode;
  SetConsoleCtrlHandler(restoreAndExit, TRUE);

  MaybeError failure;
  DWORD hidden =
      (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(handle, hidden)) failure = lastError("SetConsoleMode");

  std::string line;
  while (!failure) {
    char c;
    DWORD n = 0;
    if (!ReadFile(handle, &c, 1, &n, nullptr)) {
      failure = lastError("read");
    } else if (n == 0) {
      if (line.empty()) failure = ErrEndOfInput;
      break;
    } else if (c == '\n') {
      break;
    } else {
      line.push_back(c);
    }
  }
  // The console ends a line with a carriage return before the line feed.
  if (!line.empty() && line.back() == '\r') line.pop_back();

  SetConsoleMode(handle, savedMode);
  SetConsoleCtrlHandler(restoreAndExit, FALSE);
  if (failure) return *failure;
  return line;
}

void prepareConsoleOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode)) {
    SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace nbsdk::terminal
