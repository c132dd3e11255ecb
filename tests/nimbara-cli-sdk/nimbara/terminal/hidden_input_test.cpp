// Hidden input needs a real terminal: these tests run the UI in a child whose
// standard streams and controlling terminal are a pseudo-terminal, and play
// the user on its other side.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "nimbara-cli-sdk/nimbara/terminal/colors.h"
#include "nimbara-cli-sdk/nimbara/terminal/ui.h"
#include "support/terminal.h"

namespace nbsdk::terminal {
namespace {

class TerminalSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TerminalSession::Available()) {
      GTEST_SKIP() << "needs a pseudo-terminal, which Windows does not have in this form";
    }
    term = std::make_unique<testsupport::TerminalSession>();
    ASSERT_EQ(term->Error(), "");
  }

  // Runs `body` in a child on the terminal; its return value is the exit code.
  void start(std::function<int()> body) {
    term->Start([body] {
      ForceColorsForTesting(false);
      return body();
    });
    ASSERT_EQ(term->Error(), "");
  }
  bool waitUntil(const std::function<bool()>& done) { return term->WaitUntil(done); }
  void type(std::string_view keys) {
    term->Type(keys);
    ASSERT_EQ(term->Error(), "");
  }
  bool echoOn() { return term->EchoOn(); }
  int exitCode() { return term->ExitCode(); }
  std::string reported() { return term->Reported(); }
  int report(const std::string& text) { return term->Report(text); }

  std::unique_ptr<testsupport::TerminalSession> term;
  const std::string& screen() const { return term->Screen(); }
};

TEST_F(TerminalSession, APasswordIsReadWithEchoOffAndTheTerminalRestored) {
  start([&] { return report(NewStdUI()->AskForPassword("Password")); });
  ASSERT_TRUE(waitUntil([&] { return !echoOn(); })) << screen();
  type(" hunter2 \n");
  ASSERT_EQ(exitCode(), 0) << screen();
  // Read as typed, blanks included.
  EXPECT_EQ(reported(), " hunter2 ");
  EXPECT_EQ(screen().find("hunter2"), std::string::npos) << screen();
  EXPECT_EQ(screen().rfind("Password> ", 0), 0u) << screen();
  EXPECT_TRUE(echoOn());
}

TEST_F(TerminalSession, AnInterruptDuringAPasswordRestoresTheTerminalAndExitsWithTwo) {
  start([&] {
    NewStdUI()->AskForPassword("Password");
    return 0;
  });
  ASSERT_TRUE(waitUntil([&] { return !echoOn(); })) << screen();
  type("par\x03");
  EXPECT_EQ(exitCode(), 2) << screen();
  EXPECT_TRUE(echoOn());
  EXPECT_EQ(screen().find("par"), std::string::npos) << screen();
}

TEST_F(TerminalSession, AnswersTypedOnATerminalAreNotWrittenBackAgain) {
  start([&] { return report(NewStdUI()->Ask("Name")); });
  ASSERT_TRUE(waitUntil([&] { return screen().find("Name> ") != std::string::npos; })) << screen();
  type("bob\n");
  ASSERT_EQ(exitCode(), 0) << screen();
  EXPECT_EQ(reported(), "bob");
  // The terminal's own echo is the only copy.
  EXPECT_EQ(screen(), "Name> bob\r\n");
}

}  // namespace
}  // namespace nbsdk::terminal
