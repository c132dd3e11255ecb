// Hidden input needs a real terminal: these tests run the UI in a child whose
// standard streams and controlling terminal are a pseudo-terminal, and play
// the user on its other side.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"

namespace nbsdk::terminal {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

class TerminalSession : public testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slaveName = ptsname(master);
    // Held open by the test so that the terminal's settings can be read
    // before the child starts and after it has gone.
    slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    t.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
    ASSERT_EQ(pipe(result), 0);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }

  void TearDown() override {
    if (child > 0 && !reaped) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    for (int fd : {master, slave, result[0], result[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  // Runs `body` in a child on the terminal; its return value is the exit code.
  void start(std::function<int()> body) {
    std::fflush(nullptr);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setsid();
      int fd = open(slaveName.c_str(), O_RDWR);
      if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) _exit(100);
      dup2(fd, 0);
      dup2(fd, 1);
      close(master);
      close(result[0]);
      ForceColorsForTesting(false);
      _exit(body());
    }
    close(result[1]);
    result[1] = -1;
  }

  void drain() {
    char buf[512];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return;
      screen.append(buf, static_cast<size_t>(n));
    }
  }

  bool echoOn() {
    struct termios t;
    return tcgetattr(slave, &t) == 0 && (t.c_lflag & ECHO);
  }

  // Waits, reading what the child shows, until `done` holds.
  bool waitUntil(const std::function<bool()>& done) {
    auto deadline = Clock::now() + kPatience;
    while (Clock::now() < deadline) {
      drain();
      if (done()) return true;
      struct pollfd p = {master, POLLIN, 0};
      poll(&p, 1, 10);
    }
    return false;
  }

  void type(std::string_view keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The child's exit code, or -1 when it did not exit normally.
  int exitCode() {
    int status = 0;
    bool exited = waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!exited) return -1;
    reaped = true;
    drain();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string reported() {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(result[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  int report(const std::string& text) {
    return write(result[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                           : 101;
  }

  int master = -1, slave = -1;
  int result[2] = {-1, -1};
  std::string slaveName;
  pid_t child = -1;
  bool reaped = false;
  std::string screen;
};

TEST_F(TerminalSession, APasswordIsReadWithEchoOffAndTheTerminalRestored) {
  start([&] { return report(NewStdUI()->AskForPassword("Password")); });
  ASSERT_TRUE(waitUntil([&] { return !echoOn(); })) << screen;
  type(" hunter2 \n");
  ASSERT_EQ(exitCode(), 0) << screen;
  // Read as typed, blanks included.
  EXPECT_EQ(reported(), " hunter2 ");
  EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
  EXPECT_EQ(screen.rfind("Password> ", 0), 0u) << screen;
  EXPECT_TRUE(echoOn());
}

TEST_F(TerminalSession, AnInterruptDuringAPasswordRestoresTheTerminalAndExitsWithTwo) {
  start([&] {
    NewStdUI()->AskForPassword("Password");
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return !echoOn(); })) << screen;
  type("par\x03");
  EXPECT_EQ(exitCode(), 2) << screen;
  EXPECT_TRUE(echoOn());
  EXPECT_EQ(screen.find("par"), std::string::npos) << screen;
}

TEST_F(TerminalSession, AnswersTypedOnATerminalAreNotWrittenBackAgain) {
  start([&] { return report(NewStdUI()->Ask("Name")); });
  ASSERT_TRUE(waitUntil([&] { return screen.find("Name> ") != std::string::npos; })) << screen;
  type("bob\n");
  ASSERT_EQ(exitCode(), 0) << screen;
  EXPECT_EQ(reported(), "bob");
  // The terminal's own echo is the only copy.
  EXPECT_EQ(screen, "Name> bob\r\n");
}

}  // namespace
}  // namespace nbsdk::terminal
