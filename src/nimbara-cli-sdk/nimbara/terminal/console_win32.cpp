#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <system_error>

#include "nimbara-cli-sdk/common/console_text/console_text.h"
#include "nimbara-cli-sdk/common/wide_text/wide_text.h"
#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {
namespace {

using console_text::ConsoleOf;

Error lastError(std::string_view op) {
  return Error(std::string(op) + ": " +
               std::system_category().message(static_cast<int>(GetLastError())));
}

// What the interrupt handler needs; written before the handler is installed.
HANDLE hiddenHandle = INVALID_HANDLE_VALUE;
DWORD savedMode = 0;

void (*interruptHandler)() = nullptr;

// Set from the thread the system runs console handlers on.
std::atomic<bool> interruptNoted{false};

BOOL WINAPI noteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interruptNoted = true;
  return TRUE;
}

BOOL WINAPI interrupted(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) interruptHandler();
  // Not handled here: the system's own handling ends the process.
  return FALSE;
}

BOOL WINAPI restoreAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  SetConsoleMode(hiddenHandle, savedMode);
  ExitProcess(2);
}

// A console is read as characters (ReadConsoleW), whatever its input code
// page, and handed on as UTF-8 bytes; what a caller's buffer cannot take yet
// waits here for the next read.
struct ConsoleReader {
  std::string pending;
  wchar_t highSurrogate = 0;
  bool ended = false;

  // Reads the next batch of typed characters into `pending`. False at the
  // end of the input: Ctrl+Z at the start of a line, the console's way of
  // saying so.
  Result<bool> fill(HANDLE console) {
    if (ended) return false;
    wchar_t buffer[1024];
    size_t start = 0;
    if (highSurrogate != 0) {
      buffer[0] = highSurrogate;
      highSurrogate = 0;
      start = 1;
    }
    DWORD n = 0;
    if (!ReadConsoleW(console, buffer + start, static_cast<DWORD>(std::size(buffer) - start), &n,
                      nullptr)) {
      return lastError("read");
    }
    size_t count = start + n;
    if (n == 0 || buffer[start] == 0x1A) {
      ended = true;
      return false;
    }
    // Half of a character outside the basic plane waits for its other half.
    if (count > 0 && buffer[count - 1] >= 0xD800 && buffer[count - 1] <= 0xDBFF) {
      highSurrogate = buffer[--count];
    }
    if (count == 0) return true;
    pending += wide_text::Narrow(std::wstring_view(buffer, count));
    return true;
  }

  // At most one line, as a terminal gives it: bytes past its line feed stay
  // here, where a hidden read that follows finds them too.
  size_t take(std::span<char> buf) {
    const size_t lineEnd = pending.find('\n');
    const size_t available = lineEnd == std::string::npos ? pending.size() : lineEnd + 1;
    const size_t n = std::min(buf.size(), available);
    std::memcpy(buf.data(), pending.data(), n);
    pending.erase(0, n);
    return n;
  }
};

ConsoleReader& readerFor(HANDLE console) {
  // The process has one console input; a reader per handle keeps this honest
  // if a test hands another one in.
  static HANDLE owner = nullptr;
  static ConsoleReader reader;
  if (owner != console) {
    owner = console;
    reader = ConsoleReader{};
  }
  return reader;
}

}  // namespace

bool isTerminal(int fd) {
  // Not _isatty: it also says yes for the NUL device and serial ports, any
  // character device; only a console takes colours and hidden input.
  return ConsoleOf(fd) != nullptr;
}

Result<size_t> readDescriptor(int fd, std::span<char> buf) {
  if (HANDLE console = ConsoleOf(fd)) {
    ConsoleReader& reader = readerFor(console);
    while (reader.pending.empty()) {
      Result<bool> more = reader.fill(console);
      if (!more) return more.Err();
      if (!*more) return size_t{0};
    }
    return reader.take(buf);
  }
  unsigned size = buf.size() > INT_MAX ? INT_MAX : static_cast<unsigned>(buf.size());
  int n = _read(fd, buf.data(), size);
  if (n < 0) return Error("read: " + std::generic_category().message(errno));
  return static_cast<size_t>(n);
}

Result<std::string> readHiddenLine(int fd) {
  HANDLE handle = ConsoleOf(fd);
  DWORD mode = 0;
  if (handle == nullptr || !GetConsoleMode(handle, &mode)) return lastError("GetConsoleMode");
  hiddenHandle = handle;
  savedMode = mode;
  SetConsoleCtrlHandler(restoreAndExit, TRUE);

  MaybeError failure;
  DWORD hidden =
      (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  if (!SetConsoleMode(handle, hidden)) failure = lastError("SetConsoleMode");

  ConsoleReader& reader = readerFor(handle);
  std::string line;
  while (!failure) {
    if (reader.pending.empty()) {
      Result<bool> more = reader.fill(handle);
      if (!more) {
        failure = more.Err();
        break;
      }
      if (!*more) {
        if (line.empty()) failure = ErrEndOfInput;
        break;
      }
    }
    const size_t end = reader.pending.find('\n');
    const size_t part = end == std::string::npos ? reader.pending.size() : end;
    if (part > MaxAnswerLineBytes - line.size()) {
      failure = ErrInputTooLong;
      break;
    }
    line.append(reader.pending, 0, part);
    reader.pending.erase(0, end == std::string::npos ? end : end + 1);
    if (end != std::string::npos) break;
  }
  // The console ends a line with a carriage return before the line feed.
  if (!line.empty() && line.back() == '\r') line.pop_back();

  SetConsoleMode(handle, savedMode);
  SetConsoleCtrlHandler(restoreAndExit, FALSE);
  if (failure) return *failure;
  return line;
}

void onInterrupt(void (*handler)()) {
  interruptHandler = handler;
  SetConsoleCtrlHandler(interrupted, TRUE);
}

void failWritesToBrokenPipes() {}

DeferredInterrupts::DeferredInterrupts() {
  interruptNoted = false;
  // Handlers run newest first: this one answers the interrupt before the
  // one that would end the process.
  installed_ = SetConsoleCtrlHandler(noteInterrupt, TRUE) != 0;
}

DeferredInterrupts::~DeferredInterrupts() {
  if (installed_) SetConsoleCtrlHandler(noteInterrupt, FALSE);
}

bool DeferredInterrupts::Interrupted() const {
  return interruptNoted;
}

}  // namespace nbsdk::terminal
