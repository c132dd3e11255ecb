#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "nimbara-cli-sdk/nimbara/terminal/console.h"
#include "nimbara-cli-sdk/nimbara/terminal/streams.h"

namespace nbsdk::terminal {
namespace {

Error errnoError(std::string_view op, int err) {
  return Error(std::string(op) + ": " + std::generic_category().message(err));
}

// What the interrupt handler needs; written before the handler is installed.
int hiddenFd = -1;
struct termios savedState;

void (*interruptHandler)() = nullptr;

volatile sig_atomic_t interruptNoted = 0;
struct sigaction beforeDeferring;

void noteInterrupt(int) {
  interruptNoted = 1;
}

void interrupted(int signal) {
  interruptHandler();
  // Ends the process as the interrupt would have: the shell sees the signal.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void restoreAndExit(int) {
  // Only async-signal-safe calls here.
  tcsetattr(hiddenFd, TCSANOW, &savedState);
  _exit(2);
}

}  // namespace

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

Result<size_t> readDescriptor(int fd, std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return errnoError("read", errno);
  }
}

Result<std::string> readHiddenLine(int fd) {
  struct termios state;
  if (tcgetattr(fd, &state) != 0) return errnoError("tcgetattr", errno);
  hiddenFd = fd;
  savedState = state;

  struct sigaction onInterrupt = {};
  onInterrupt.sa_handler = restoreAndExit;
  sigemptyset(&onInterrupt.sa_mask);
  struct sigaction previous;
  sigaction(SIGINT, &onInterrupt, &previous);

  struct termios hidden = state;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Line editing and the interrupt key must keep working while typing blind.
  hidden.c_lflag |= ICANON | ISIG;
  hidden.c_iflag |= ICRNL;
  MaybeError failure;
  if (tcsetattr(fd, TCSANOW, &hidden) != 0) failure = errnoError("tcsetattr", errno);

  // In canonical mode a read returns at most one line, so a block read takes
  // nothing that belongs to the next one.
  std::string line;
  char block[4096];
  while (!failure) {
    auto n = readDescriptor(fd, block);
    if (!n) {
      failure = n.Err();
      break;
    }
    if (*n == 0) {
      // End of input: what was typed before it still counts as the line.
      if (line.empty()) failure = ErrEndOfInput;
      break;
    }
    const std::string_view got(block, *n);
    const size_t end = got.find('\n');
    const std::string_view part = got.substr(0, end);
    if (part.size() > MaxAnswerLineBytes - line.size()) {
      failure = ErrInputTooLong;
      break;
    }
    line.append(part);
    if (end != std::string_view::npos) break;
  }

  tcsetattr(fd, TCSANOW, &savedState);
  sigaction(SIGINT, &previous, nullptr);
  if (failure) return *failure;
  return line;
}

void onInterrupt(void (*handler)()) {
  struct sigaction previous;
  if (sigaction(SIGINT, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  interruptHandler = handler;
  struct sigaction action = {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void failWritesToBrokenPipes() {
  ::signal(SIGPIPE, SIG_IGN);
}

DeferredInterrupts::DeferredInterrupts() {
  interruptNoted = 0;
  if (sigaction(SIGINT, nullptr, &beforeDeferring) != 0 || beforeDeferring.sa_handler == SIG_IGN)
    return;
  struct sigaction action = {};
  action.sa_handler = noteInterrupt;
  sigemptyset(&action.sa_mask);
  installed_ = sigaction(SIGINT, &action, nullptr) == 0;
}

DeferredInterrupts::~DeferredInterrupts() {
  if (installed_) sigaction(SIGINT, &beforeDeferring, nullptr);
}

bool DeferredInterrupts::Interrupted() const {
  return interruptNoted != 0;
}

}  // namespace nbsdk::terminal
