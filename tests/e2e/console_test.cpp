// What a user at a terminal sees and types, with the plug-in's standard input
// and output on a real one. On Windows the plug-in then has a console (wine
// backs it with the terminal): its text must reach the screen as characters,
// whatever code page the console has, and answers are read as characters
// too; neither path is taken when output goes to a pipe.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/terminal.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class ConsoleTest : public E2ETest {
 protected:
  void SetUp() override {
    if (!testsupport::TerminalSession::Available()) GTEST_SKIP() << "no pseudo-terminal here";
    E2ETest::SetUp();
    // Colours follow the terminal, as for a user who set nothing.
    Env().erase("NIMBARA_COLOR");
  }

  // Starts `nb kl ARGS` on the terminal, in the case's home and environment.
  void StartOnTerminal(const std::vector<std::string>& args) {
    ASSERT_EQ(terminal_.Error(), "");
    std::vector<std::string> argv{BuildPath("nb"), "kl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : Env()) envp.push_back(name + "=" + value);
    const std::string home = Home();
    terminal_.Start([argv, envp, home]() {
      std::vector<char*> a, e;
      for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      for (const std::string& s : envp) e.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      e.push_back(nullptr);
      if (chdir(home.c_str()) != 0) return 101;
      execve(a[0], a.data(), e.data());
      return 102;
    });
  }

  // Waits for the command to end; false when it does not show `text` first.
  bool Shows(const std::string& text) {
    return terminal_.WaitUntil([&] { return terminal_.Screen().find(text) != std::string::npos; });
  }

  testsupport::TerminalSession terminal_;
};

TEST_F(ConsoleTest, TranslatedTextShowsAsItsCharacters) {
  // The host's language setting chooses Japanese, whatever the system's.
  nlohmann::json cf = CFFile();
  cf["Locale"] = "ja_JA";
  std::ofstream(Home() + "/.nimbara/.cf/config.json") << cf.dump(2);

  StartOnTerminal({"cluster-rm", "--help"});
  // The command's description, as the Japanese bundle has it.
  const std::string description =
      "\xE3\x82\xAF\xE3\x83\xA9\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x82\x92\xE5\x89\x8A\xE9"
      "\x99\xA4\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99";
  EXPECT_TRUE(Shows("cluster-rm - " + description)) << terminal_.Screen();
  EXPECT_EQ(terminal_.ExitCode(), 0);
}

TEST_F(ConsoleTest, ColoursAreRenderedAndATypedAnswerIsRead) {
  ASSERT_EQ(RunKl({"cluster-create", "--name", "c1"}).exit_code, 0);

  StartOnTerminal({"cluster-rm", "c1"});
  ASSERT_TRUE(Shows("Remove the cluster?")) << terminal_.Screen();
  if (PluginOnWindows()) {
    // wine's console takes the terminal over (echo off, raw keys) when the
    // plug-in starts reading; keys typed before that would meet the
    // terminal's own line editing, which turns Enter into a line feed the
    // console does not take for Enter. A user never types that fast.
    ASSERT_TRUE(terminal_.WaitUntil([&] { return !terminal_.EchoOn(); })) << terminal_.Screen();
  }
  terminal_.Type("y\r");
  EXPECT_TRUE(Shows("\x1b[1;32mOK\x1b[0m")) << terminal_.Screen();
  EXPECT_EQ(terminal_.ExitCode(), 0) << terminal_.Screen();
  // The prompt mark is coloured too, so the whole exchange went through the
  // terminal's colour support, not a pipe's plain text.
  EXPECT_NE(terminal_.Screen().find("\x1b[1;36m>\x1b[0m"), std::string::npos) << terminal_.Screen();

  const ProcessResult list = RunKl({"clusters"});
  EXPECT_EQ(list.out.find("c1 "), std::string::npos) << list.out;
}

}  // namespace
}  // namespace e2e
