#pragma once

// A pseudo-terminal with a child process on it, and the test playing the
// user on the other side: for what only a real terminal shows (echo turned
// off, an interrupt key). POSIX only: on Windows Available() is false and
// the tests that need one skip there.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

class TerminalSession {
 public:
  static bool Available();

  // Opens the terminal with echo, line editing and signal keys on.
  TerminalSession();
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Empty when the terminal is ready, else what went wrong.
  const std::string& Error() const { return error_; }

  // Runs `body` in a child whose standard input, output and controlling
  // terminal are the terminal; its return value is the exit code.
  void Start(const std::function<int()>& body);
  // In the child: hands text to the test (Reported), 0 when it got there.
  int Report(const std::string& text);

  // Waits, reading what the child shows, until `done` holds (20 s at most).
  bool WaitUntil(const std::function<bool()>& done);
  void Type(std::string_view keys);
  bool EchoOn();
  // The child's exit code, or -1 when it did not exit normally.
  int ExitCode();
  std::string Reported();
  // Everything the child wrote to the terminal so far.
  const std::string& Screen() const { return screen_; }

 private:
  void drain();

  std::string error_;
  int master_ = -1, slave_ = -1;
  int result_[2] = {-1, -1};
  std::string slave_name_;
  int child_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

}  // namespace testsupport
