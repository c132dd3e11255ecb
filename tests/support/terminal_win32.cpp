/*
 * Stubs out the terminal session with no child and no I/O: callers can test Available first, and
 * every other query returns a fixed value.
 */
#include "support/terminal.h"

namespace testsupport {

bool TerminalSession::Available() {
  return false;
}

TerminalSession::TerminalSession() : error_("no pseudo-terminal on Windows") {}
TerminalSession::~TerminalSession() = default;
// The callable is dropped without being run, so ExitCode stays -1.
void TerminalSession::Start(const std::function<int()>&) {}
int TerminalSession::Report(const std::string&) {
  return 101;
}
// Returns at once without evaluating the predicate, even one that already holds.
bool TerminalSession::WaitUntil(const std::function<bool()>&) {
  return false;
}
void TerminalSession::Type(std::string_view) {}
bool TerminalSession::EchoOn() {
  return false;
}
int TerminalSession::ExitCode() {
  return -1;
}
std::string TerminalSession::Reported() {
  return "";
}
void TerminalSession::drain() {}

}  // namespace testsupport
