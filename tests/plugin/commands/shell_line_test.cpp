#include "plugin/commands/shell_line.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/os.h"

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
  EXPECT_EQ(WindowsSetLine("C:\\Users\\my user\\k.yml"),
            "SET KUBECONFIG=C:\\Users\\my user\\k.yml");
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
    EXPECT_EQ(KubeConfigLine(c.path), c.want) << c.path;
  }
  EXPECT_STREQ(OperatingSystemName(), testsupport::OnWindows() ? "windows" : "linux");
}

}  // namespace
}  // namespace kelvane::commands
