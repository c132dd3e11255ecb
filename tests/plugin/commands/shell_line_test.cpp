#include "plugin/commands/shell_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/os.h"
#include "support/process.h"

namespace kelvane::commands {
namespace {

TEST(CleanPathTest, CleansLexically) {
  struct Case {
    const char* in;
    char separator;
    const char* want;
  } cases[] = {
      {"/home/u/.nb/plugins/kelvane/clusters/c1/kube-c1.yml", '/',
       "/home/u/.nb/plugins/kelvane/clusters/c1/kube-c1.yml"},
      {"/home//u/./x/../y/", '/', "/home/u/y"},
      {"/../a", '/', "/a"},
      {"a/../../b", '/', "../b"},
      {"", '/', "."},
      {"//", '/', "/"},
      {"C:/Users/u/.nb/./plugins//k/clusters/c1/k.yml", '\\',
       "C:\\Users\\u\\.nb\\plugins\\k\\clusters\\c1\\k.yml"},
      {"C:\\a\\..\\b", '\\', "C:\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in, c.separator), c.want) << c.in;
}

TEST(KubeConfigLineTest, QuotesWhatAShellWouldSplitOrExpand) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/home/u/clusters/c1/kube.yml", "export KUBECONFIG=/home/u/clusters/c1/kube.yml"},
      {"/home/u/100%/c-1_x+y@z,w:v=1/k.yml",
       "export KUBECONFIG=/home/u/100%/c-1_x+y@z,w:v=1/k.yml"},
      {"/home/Zoë/k.yml", "export KUBECONFIG=/home/Zoë/k.yml"},
      {"/home/my user/k.yml", "export KUBECONFIG='/home/my user/k.yml'"},
      {"/tmp/$HOME/`id`/*/k.yml", "export KUBECONFIG='/tmp/$HOME/`id`/*/k.yml'"},
      {"/tmp/it's/k.yml", "export KUBECONFIG='/tmp/it'\\''s/k.yml'"},
      {"~/k;rm.yml", "export KUBECONFIG='~/k;rm.yml'"},
  };
  for (const auto& c : cases) EXPECT_EQ(PosixExportLine(c.path), c.want) << c.path;
}

// cmd takes a line literally only where nothing in it is an operator or
// names a variable: such paths are quoted, or escaped where quoting is not
// enough.
TEST(KubeConfigLineTest, WindowsLineIsTakenLiterallyByCmd) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\Users\\my user\\k.yml", "SET KUBECONFIG=C:\\Users\\my user\\k.yml"},
      {"C:\\Program Files (x86)\\k.yml", "SET KUBECONFIG=C:\\Program Files (x86)\\k.yml"},
      {"C:\\Users\\Tom & Jerry\\k.yml", "SET \"KUBECONFIG=C:\\Users\\Tom & Jerry\\k.yml\""},
      {"C:\\a|b<c>d^e\\k.yml", "SET \"KUBECONFIG=C:\\a|b<c>d^e\\k.yml\""},
      {"C:\\Users\\100%\\k.yml", "SET \"KUBECONFIG=C:\\Users\\100%\\k.yml\""},
      {"C:\\50% & more\\k.yml", "SET \"KUBECONFIG=C:\\50% & more\\k.yml\""},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsSetLine(c.path), c.want) << c.path;
}

// Whatever a bundle or a folder is named, the line is one line that nothing
// can extend: what no form carries is refused.
TEST(KubeConfigLineTest, RefusesWhatNoLineCarries) {
  const char* hostile[] = {"/c/k\nexport KUBECONFIG=stolen; touch PWN #.yml",
                           "/c/k\rx.yml",
                           "/c/\x1b]0;title\x07.yml",
                           "/c/k\u009b.yml",
                           "/c/k\x9b.yml",
                           "/c/k\t.yml"};
  for (const char* path : hostile) {
    EXPECT_EQ(PosixExportLine(path), std::nullopt) << path;
    EXPECT_EQ(WindowsSetLine(path), std::nullopt) << path;
  }
  EXPECT_EQ(WindowsSetLine("C:\\a\"&calc&\"\\k.yml"), std::nullopt);
  EXPECT_EQ(WindowsSetLine("C:\\%USERPROFILE%\\k.yml"), std::nullopt);
  EXPECT_EQ(WindowsSetLine("C:\\100%\\50%\\k.yml"), std::nullopt);
  const nbsdk::Result<std::string> line = KubeConfigLine("/c/k\nx.yml");
  ASSERT_FALSE(line.Ok());
  EXPECT_EQ(line.Err().Message(),
            testsupport::OnWindows()
                ? "The configuration's path \"\\\\c\\\\k\\nx.yml\" holds a character that no "
                  "command line can carry."
                : "The configuration's path \"/c/k\\nx.yml\" holds a character that no command "
                  "line can carry.");
}

// The Windows line pasted into cmd sets the variable to the path, and runs
// nothing else.
TEST(KubeConfigLineTest, CmdSetsTheVariableToThePath) {
  if (!testsupport::OnWindows()) GTEST_SKIP() << "cmd runs on Windows";
  const std::string cmd = testsupport::GetEnv("COMSPEC").value_or("C:\\windows\\system32\\cmd.exe");
  const char* paths[] = {
      "C:\\Users\\Tom & Jerry\\k.yml",
      "C:\\a & echo INJECTED & rem \\k.yml",
      "C:\\a | echo INJECTED > x\\k.yml",
      "C:\\caret^^ and <less>\\k.yml",
      "C:\\100%\\KL_PROBE\\k.yml",
      "C:\\%KL_PROBE & echo INJECTED\\k.yml",
      "C:\\KL_PROBE%^\\k.yml",
      "C:\\plain\\k.yml",
  };
  testsupport::TempDir dir;
  for (const char* path : paths) {
    const std::optional<std::string> line = WindowsSetLine(path);
    ASSERT_TRUE(line.has_value()) << path;
    testsupport::ProcessOptions options;
    options.env = testsupport::HermeticEnv(dir.path());
    (*options.env)["KL_PROBE"] = "EXPANDED";
    options.cwd = dir.path();
    // A command line given with /c is read as a line typed at the prompt:
    // variables that are not set stay as they are written. /s has cmd drop
    // only the outer quotes, and "&" runs the next command after the line.
    options.raw_command_tail = "/d /s /c \"" + *line + "&set KUBECONFIG\"";
    const testsupport::ProcessResult r = testsupport::RunProcess(cmd, options);
    EXPECT_THAT(r.out, ::testing::HasSubstr("KUBECONFIG=" + std::string(path) + "\r\n"))
        << path << "\n"
        << *line << "\n"
        << r.out << r.err;
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("INJECTED\r\n"))) << path;
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("EXPANDED"))) << path;
  }
}

// The line printed on this system, from the path as the store returned it.
TEST(KubeConfigLineTest, ThisSystemsLine) {
  struct Case {
    const char* path;
    const char* want;
  };
  const std::vector<Case> posix = {
      {"/home/u//.nb/./plugins/k.yml", "export KUBECONFIG=/home/u/.nb/plugins/k.yml"},
      {"/home/Zo\u00eb/k.yml", "export KUBECONFIG=/home/Zo\u00eb/k.yml"},
  };
  const std::vector<Case> windows = {
      {"C:/Users/u//.nb/./plugins/k.yml", "SET KUBECONFIG=C:\\Users\\u\\.nb\\plugins\\k.yml"},
      {"C:\\Users\\\u7530\u4e2d\\.nb/k.yml", "SET KUBECONFIG=C:\\Users\\\u7530\u4e2d\\.nb\\k.yml"},
      {"C:\\Users\\my user\\k.yml", "SET KUBECONFIG=C:\\Users\\my user\\k.yml"},
  };
  for (const auto& c : testsupport::OnWindows() ? windows : posix) {
    const nbsdk::Result<std::string> line = KubeConfigLine(c.path);
    ASSERT_TRUE(line.Ok()) << c.path;
    EXPECT_EQ(*line, c.want) << c.path;
  }
  EXPECT_STREQ(OperatingSystemName(), testsupport::OnWindows() ? "windows" : "linux");
}

}  // namespace
}  // namespace kelvane::commands
