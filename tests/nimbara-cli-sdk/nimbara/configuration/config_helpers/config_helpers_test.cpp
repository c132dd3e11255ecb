#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"

extern char** environ;

namespace nbsdk::config_helpers {
namespace {

using kltest::EnvGuard;

TEST(Locations, FollowNimbaraHomeThenTheHomeDirectory) {
  struct Case {
    std::optional<std::string> nimbara_home;
    std::optional<std::string> home;
    std::string config_dir;
  } cases[] = {
      {"/work/x", "/home/ann", "/work/x/.nimbara"},
      {"", "/home/ann", "/home/ann/.nimbara"},
      {std::nullopt, "/home/ann/", "/home/ann/.nimbara"},
      {"/work//x/./y/..", "/home/ann", "/work/x/.nimbara"},
      {"relative", "/home/ann", "relative/.nimbara"},
  };
  for (const auto& c : cases) {
    EnvGuard env({{"NIMBARA_HOME", c.nimbara_home}, {"HOME", c.home}});
    SCOPED_TRACE(c.config_dir);
    EXPECT_EQ(ConfigDir(), c.config_dir);
    EXPECT_EQ(CFHome(), c.config_dir);
    EXPECT_EQ(ConfigFilePath(), c.config_dir + "/config.json");
    EXPECT_EQ(PluginRepoDir(), c.config_dir + "/plugins");
    EXPECT_EQ(PluginDir("kelvane"), c.config_dir + "/plugins/kelvane");
    EXPECT_EQ(CFConfigDir(), c.config_dir + "/.cf");
    EXPECT_EQ(CFConfigFilePath(), c.config_dir + "/.cf/config.json");
  }
}

TEST(Locations, PluginNameWithSeparatorsReachesDeeper) {
  EnvGuard env({{"NIMBARA_HOME", "/n"}});
  EXPECT_EQ(PluginDir("a/b"), "/n/.nimbara/plugins/a/b");
  EXPECT_EQ(PluginDir("../x"), "/n/.nimbara/x");
  EXPECT_EQ(PluginDir(""), "/n/.nimbara/plugins");
}

TEST(Locations, WithoutHomeTheUsersPasswdEntryIsUsed) {
  struct passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EnvGuard env({{"NIMBARA_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(UserHomeDir(), pw->pw_dir);
  EXPECT_EQ(ConfigDir(), JoinPath({pw->pw_dir, ".nimbara"}));
}

TEST(Paths, JoinAndCleanLexically) {
  struct Case {
    std::vector<std::string_view> elements;
    bool windows;
    std::string joined;
  } cases[] = {
      {{"", ".nimbara"}, false, ".nimbara"},
      {{"", ""}, false, ""},
      {{"/a//b/", "c"}, false, "/a/b/c"},
      {{"a", "..", "..", "b"}, false, "../b"},
      {{"/", "..", "b"}, false, "/b"},
      {{"a/.", "./b/."}, false, "a/b"},
      {{"a", "."}, false, "a"},
      {{"C:\\Users\\ann", ".nimbara"}, true, "C:\\Users\\ann\\.nimbara"},
      {{"C:", ".nimbara"}, true, "C:.nimbara"},
      {{"D:/work//x", ".nimbara", "config.json"}, true, "D:\\work\\x\\.nimbara\\config.json"},
      {{"", ".nimbara"}, true, ".nimbara"},
  };
  for (const auto& c : cases) {
    std::string got = detail::joinPath(c.elements, c.windows);
    EXPECT_EQ(got, c.joined) << c.elements[0] << " + " << c.elements[1];
  }
}

TEST(Paths, WindowsHomeRule) {
  struct Case {
    std::string drive, path, profile, home;
  } cases[] = {
      {"C:", "\\Users\\ann", "C:\\Users\\bob", "C:\\Users\\ann"},
      {"C:", "", "C:\\Users\\bob", "C:"},
      {"", "\\Users\\ann", "C:\\Users\\bob", "\\Users\\ann"},
      {"", "", "C:\\Users\\ann", "C:\\Users\\ann"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::windowsHomeDir(c.drive, c.path, c.profile), c.home) << c.drive << c.path;
  }
}

// The directory is made when the program starts, before any code asks for
// it; so the test starts this very test binary with a home of its own.
TEST(NimbaraTmpDir, IsCreatedAtStart) {
  kltest::ScratchDir dir;
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).starts_with("NIMBARA_HOME=")) continue;
    env_text.emplace_back(*e);
  }
  env_text.push_back("NIMBARA_HOME=" + dir.path());
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=NoTestHasThisName";
  char* argv[] = {self.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  mode_t old_mask = ::umask(022);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, self.c_str(), &quiet, nullptr, argv, envp.data());
  ::umask(old_mask);
  posix_spawn_file_actions_destroy(&quiet);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));

  EXPECT_TRUE(std::filesystem::is_directory(dir / ".nimbara/tmp"));
  EXPECT_EQ(kltest::ModeOf(dir / ".nimbara/tmp"), 0755u);
  EXPECT_EQ(kltest::ModeOf(dir / ".nimbara"), 0755u);
}

}  // namespace
}  // namespace nbsdk::config_helpers
