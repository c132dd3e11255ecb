#pragma once

// Operating-system access for the console: terminal tests, raw reads, reading
// a line with echo off.

#include <cstddef>
#include <span>
#include <string>

#include "nimbara-cli-sdk/common/errors/error.h"

namespace nbsdk::terminal {

bool isTerminal(int fd);

// One read of at most buf.size() bytes; 0 means the end of the input.
Result<size_t> readDescriptor(int fd, std::span<char> buf);

// Reads one line from the terminal `fd` with echo off; the line feed is not
// kept and nothing is trimmed. A line longer than MaxAnswerLineBytes is
// ErrInputTooLong. An interrupt while reading restores the
// terminal and ends the process with exit code 2.
Result<std::string> readHiddenLine(int fd);

// Runs `handler` when the user interrupts the process (Ctrl-C), which then
// ends as the interrupt ends it. The handler may run between any two
// instructions of the program. Where the process was started with the
// interrupt ignored, it stays ignored.
void onInterrupt(void (*handler)());

// A write to a pipe whose reader has gone fails with EPIPE from now on
// rather than ending the process by signal. Nothing to do where pipes raise
// no signal.
void failWritesToBrokenPipes();

// While one lives, an interrupt (Ctrl-C) does not end the process but is only
// noted, for work that stops at safe points of its own, such as a wait
// between two looks at the service. One at a time. Where the process was
// started with the interrupt ignored, it stays ignored.
class DeferredInterrupts {
 public:
  DeferredInterrupts();
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

  // Whether the user interrupted since this began.
  bool Interrupted() const;

 private:
  bool installed_ = false;
};

}  // namespace nbsdk::terminal
