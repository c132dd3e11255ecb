/*
 * Pins down where the configuration, its Cloud Foundry counterpart and the plugins live for a
 * given environment, how paths are joined, and that the temporary directory exists once a program
 * has started. The location tests set variables through a guard and then ask the path functions,
 * which must look at the environment on each call. The join and the Windows home rule take their
 * inputs as arguments, so their cases run on both kinds of system; the location table is chosen at
 * run time.
 */
#include "nimbara-cli-sdk/nimbara/configuration/config_helpers/config_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "nimbara-cli-sdk/nimbara/configuration/scratch.h"
#include "support/os.h"
#include "support/process.h"

namespace nbsdk::config_helpers {
namespace {

using kltest::EnvGuard;

// A path written with "/" in the system's own form.
std::string native(std::string path) {
  if (testsupport::OnWindows()) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

TEST(Locations, FollowNimbaraHomeThenTheHomeDirectory) {
  struct Case {
    // No value means the variable is absent, "" means it is set but empty; both fall back to the
    // home directory.
    std::optional<std::string> nimbara_home;
    // The home directory's variables: HOME on POSIX; on Windows HOMEDRIVE
    // and HOMEPATH, else USERPROFILE.
    std::map<std::string, std::optional<std::string>> home;
    std::string config_dir;
  };
  // Results are cleaned, so "/work//x/./y/.." becomes "/work/x". A relative value stays relative
  // and is not resolved against the working directory.
  const std::vector<Case> posix = {
      {"/work/x", {{"HOME", "/home/ann"}}, "/work/x/.nimbara"},
      {"", {{"HOME", "/home/ann"}}, "/home/ann/.nimbara"},
      {std::nullopt, {{"HOME", "/home/ann/"}}, "/home/ann/.nimbara"},
      {"/work//x/./y/..", {{"HOME", "/home/ann"}}, "/work/x/.nimbara"},
      {"relative", {{"HOME", "/home/ann"}}, "relative/.nimbara"},
  };
  // USERPROFILE names another user on purpose: a result under "ann" shows that HOMEDRIVE and
  // HOMEPATH win when they are present.
  const std::map<std::string, std::optional<std::string>> ann = {
      {"HOMEDRIVE", "C:"}, {"HOMEPATH", "\\Users\\ann"}, {"USERPROFILE", "C:\\Users\\bob"}};
  const std::vector<Case> windows = {
      {"C:\\work\\x", ann, "C:\\work\\x\\.nimbara"},
      {"", ann, "C:\\Users\\ann\\.nimbara"},
      {std::nullopt,
       {{"HOMEDRIVE", std::nullopt},
        {"HOMEPATH", std::nullopt},
        {"USERPROFILE", "C:\\Users\\bob\\"}},
       "C:\\Users\\bob\\.nimbara"},
      {"D:/work//x/./y/..", ann, "D:\\work\\x\\.nimbara"},
      {"relative", ann, "relative\\.nimbara"},
      {"C:\\Users\\Zo\u00eb", ann, "C:\\Users\\Zo\u00eb\\.nimbara"},
  };
  const std::string sep = native("/");
  for (const auto& c : testsupport::OnWindows() ? windows : posix) {
    auto vars = c.home;
    vars["NIMBARA_HOME"] = c.nimbara_home;
    // Lives for one round of the loop, so a case does not inherit the variables of the one before.
    EnvGuard env(vars);
    SCOPED_TRACE(c.config_dir);
    EXPECT_EQ(ConfigDir(), c.config_dir);
    EXPECT_EQ(CFHome(), c.config_dir);
    EXPECT_EQ(ConfigFilePath(), c.config_dir + sep + "config.json");
    EXPECT_EQ(PluginRepoDir(), c.config_dir + sep + "plugins");
    EXPECT_EQ(PluginDir("kelvane"), c.config_dir + sep + native("plugins/kelvane"));
    EXPECT_EQ(CFConfigDir(), c.config_dir + sep + ".cf");
    EXPECT_EQ(CFConfigFilePath(), c.config_dir + sep + native(".cf/config.json"));
  }
}

// The name is joined as a path and then cleaned: "../x" cancels "plugins", and an empty name gives
// the plugin directory itself.
TEST(Locations, PluginNameWithSeparatorsReachesDeeper) {
  EnvGuard env({{"NIMBARA_HOME", "/n"}});
  EXPECT_EQ(PluginDir("a/b"), native("/n/.nimbara/plugins/a/b"));
  EXPECT_EQ(PluginDir("../x"), native("/n/.nimbara/x"));
  EXPECT_EQ(PluginDir(""), native("/n/.nimbara/plugins"));
}

TEST(Locations, WithoutHomeTheUsersPasswdEntryIsUsed) {
  if (testsupport::OnWindows()) {
    GTEST_SKIP() << "no user database on Windows: the home comes from HOMEDRIVE, HOMEPATH and "
                    "USERPROFILE (Locations.FollowNimbaraHomeThenTheHomeDirectory)";
  }
  const std::string passwd_home = testsupport::UserDatabaseHome();
  ASSERT_FALSE(passwd_home.empty());
  // Both variables must be absent, as either one would answer before the user database is asked.
  EnvGuard env({{"NIMBARA_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(UserHomeDir(), passwd_home);
  EXPECT_EQ(ConfigDir(), JoinPath({passwd_home, ".nimbara"}));
}

// Empty elements are dropped, and nothing but empty ones gives "" and not ".". A ".." that climbs
// above a relative start is kept ("a", "..", "..", "b" gives "../b"), while at the root it
// vanishes. A bare "C:" gets no separator, since "C:\\" would name the drive's root instead.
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
    // The failure text prints two elements, so a new case needs at least two.
    EXPECT_EQ(got, c.joined) << c.elements[0] << " + " << c.elements[1];
  }
}

// Drive and path are joined as they are, and one of them is enough to win; the profile counts when
// both are empty.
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
  unsigned old_mask = 0;
  // The child inherits this mask. With 022, a directory requested with 0777 ends up as 0755, which
  // makes the modes below predictable.
  if (!testsupport::OnWindows()) old_mask = testsupport::SetCreationMask(022);
  // The filter matches no test, so the child does its start-up work and exits with 0.
  auto r = testsupport::RunProcess(testsupport::SelfPath(), {"--gtest_filter=NoTestHasThisName"},
                                   testsupport::HermeticEnv(dir.path()));
  if (!testsupport::OnWindows()) testsupport::SetCreationMask(old_mask);
  ASSERT_EQ(r.exit_code, 0) << r.err;

  EXPECT_TRUE(std::filesystem::is_directory(testsupport::U8Path(dir / ".nimbara/tmp")));
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(kltest::ModeOf(dir / ".nimbara/tmp"), 0755u);
    EXPECT_EQ(kltest::ModeOf(dir / ".nimbara"), 0755u);
  }
}

}  // namespace
}  // namespace nbsdk::config_helpers
