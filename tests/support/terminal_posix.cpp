/*
 * Drives a child process through a pseudo-terminal, with the test holding the master side. The
 * constructor prepares the terminal and a separate result pipe, Start forks the child onto the
 * slave side, and WaitUntil gathers output into screen_ while it waits. Text sent with Report
 * travels by the pipe, apart from what is shown on the screen.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/terminal.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

}  // namespace

bool TerminalSession::Available() {
  return true;
}

TerminalSession::TerminalSession() {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error_ = "no pseudo-terminal";
    return;
  }
  slave_name_ = ptsname(master_);
  // Held open by the test so that the terminal's settings can be read
  // before the child starts and after it has gone.
  slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
  struct termios t;
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    error_ = "cannot open " + slave_name_;
    return;
  }
  t.c_lflag |= ECHO | ICANON | ISIG;
  if (tcsetattr(slave_, TCSANOW, &t) != 0 || pipe(result_) != 0) {
    error_ = "cannot set up " + slave_name_;
    return;
  }
  // Nonblocking reads let drain return as soon as nothing more is waiting.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalSession::~TerminalSession() {
  if (child_ > 0 && !reaped_) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  for (int fd : {master_, slave_, result_[0], result_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void TerminalSession::Start(const std::function<int()>& body) {
  std::fflush(nullptr);
  child_ = fork();
  if (child_ < 0) {
    error_ = "fork failed";
    return;
  }
  if (child_ == 0) {
    // Only a session leader without a controlling terminal can claim one, so this must precede
    // TIOCSCTTY. An interrupt key then signals the child, not the test.
    setsid();
    int fd = open(slave_name_.c_str(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(100);
    dup2(fd, 0);
    dup2(fd, 1);
    close(master_);
    close(result_[0]);
    _exit(body());
  }
  // While the test held this end open, Reported would never see end of file; -1 keeps the
  // destructor from closing it again.
  close(result_[1]);
  result_[1] = -1;
}

int TerminalSession::Report(const std::string& text) {
  return write(result_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 101;
}

void TerminalSession::drain() {
  char buf[512];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return;
    screen_.append(buf, static_cast<size_t>(n));
  }
}

bool TerminalSession::EchoOn() {
  struct termios t;
  return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO);
}

bool TerminalSession::WaitUntil(const std::function<bool()>& done) {
  auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    drain();
    if (done()) return true;
    // The wait is kept to 10 ms because done may depend on something other than output, such as
    // the child's exit.
    struct pollfd p = {master_, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return false;
}

void TerminalSession::Type(std::string_view keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    error_ = "typing failed";
  }
}

int TerminalSession::ExitCode() {
  int status = 0;
  bool exited = WaitUntil([&] { return waitpid(child_, &status, WNOHANG) == child_; });
  if (!exited) return -1;
  // Stops the destructor from killing a process id that the system may have reused.
  reaped_ = true;
  // Picks up what the child wrote between the last drain and its exit.
  drain();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until the write end is closed in the child, and consumes the text, so a second call
// returns nothing.
std::string TerminalSession::Reported() {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(result_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace testsupport
