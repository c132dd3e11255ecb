// The endpoint commands: api shows and sets the plug-in's service endpoint,
// init chooses it from the platform the host is logged in to. Both store
// before they probe, so a failed probe leaves the new endpoint in place.

#include <gmock/gmock.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A fresh installation: nothing stored yet, nobody logged in.
class EndpointTest : public E2ETest {
 protected:
  bool LogInAtStart() const override { return false; }

  std::string Display(const std::string& endpoint, const std::string& version,
                      const std::string& skip) {
    // The table pads its first column to the widest label.
    return "                          \n"
           "API Endpoint:          " +
           endpoint + "   \nAPI Version:           " + version +
           "   \nSkip SSL Validation:   " + skip + "   \n";
  }

  void Expect(const std::vector<std::string>& args, const std::string& out, int exitCode = 0) {
    const ProcessResult r = RunPlugin(args);
    EXPECT_EQ(r.out, out) << args[0] << "\n" << r.err;
    EXPECT_EQ(r.exit_code, exitCode) << Describe(r);
  }
};

TEST_F(EndpointTest, ApiShowsStoresAndProbes) {
  // The production service endpoint is the default (here: the simulator).
  Expect({"api"}, Display(BaseURL(), "v1", "false"));

  const std::string unreachable = "http://127.0.0.1:1";
  Expect({"api", unreachable, "--skip-ssl-validation", "--api-version", "v2"},
         "Setting api endpoint to " + unreachable +
             "...\nFAILED\nCould not access endpoint: " + unreachable + "\n\n\n",
         1);
  Expect({"api"}, Display(unreachable, "v2", "true"));

  // Without the flags the version goes back to v1 and the validation is on.
  Expect({"api", BaseURL()}, "Setting api endpoint to " + BaseURL() + "...\nOK\n");
  Expect({"api"}, Display(BaseURL(), "v1", "false"));

  // The empty text names itself in the message and stores the default.
  Env()["KELVANE_SERVICE_ENDPOINT"] = BaseURL() + "/";
  Expect({"api", ""}, "Setting api endpoint to ...\nOK\n");
  Expect({"api"}, Display(BaseURL() + "/", "v1", "false"));
}

TEST_F(EndpointTest, InitChoosesTheEndpointOfTheHostsPlatform) {
  Expect({"init", "--host", BaseURL()},
         "Using user provided API endpoint: " + BaseURL() + "\nOK\n");

  const ProcessResult login =
      RunNb({"login", "-a", APIEndpoint(), "-u", "user@example.com", "-p", "password"});
  ASSERT_EQ(login.exit_code, 0) << Describe(login);
  // The host is logged in to http://api.localhost:PORT. Production is looked
  // for first; the staging host name does not contain the production one.
  Env()["KELVANE_STAGE_SERVICE_ENDPOINT"] = "http://127.0.0.1:2";
  Env()["KELVANE_PLATFORM_API_HOST"] = "api.localhost";
  Env()["KELVANE_STAGE_PLATFORM_API_HOST"] = "stage.api.localhost";
  Expect({"init"}, "Using default API endpoint: " + BaseURL() + "\nOK\n");

  Env()["KELVANE_PLATFORM_API_HOST"] = "api.example.test";
  Env()["KELVANE_STAGE_PLATFORM_API_HOST"] = "api.localhost";
  Expect({"init"},
         "Using default API endpoint: http://127.0.0.1:2\nFAILED\n"
         "Could not access endpoint: http://127.0.0.1:2\n\n\n",
         1);

  // Any other platform: the endpoint is emptied and nothing answers there.
  Env()["KELVANE_STAGE_PLATFORM_API_HOST"] = "stage.example.test";
  Expect({"init"}, "Using default API endpoint: \nFAILED\nCould not access endpoint: \n\n\n", 1);
  Expect({"api"}, Display("", "v1", "false"));
  const ProcessResult later = RunPlugin({"clusters"});
  EXPECT_EQ(later.exit_code, 1) << Describe(later);
}

// An endpoint may carry a user and password; the trace, which names every URL
// it asks, shows the password masked, from the command's own records and
// from the failure it ends with alike. A new trace file is the user's alone.
TEST_F(EndpointTest, TheTraceMasksAPasswordInTheEndpoint) {
  const std::string trace = Home() + "/trace.log";
  Env()["NIMBARA_TRACE"] = trace;
  const auto withPassword = [](const std::string& url) {
    return "http://ann:pw@" + url.substr(std::string("http://").size());
  };
  const std::string endpoint = withPassword(BaseURL());
  const std::string unreachable = withPassword("http://127.0.0.1:1");
  const ProcessResult set = RunKl({"api", endpoint});
  EXPECT_EQ(set.exit_code, 0) << Describe(set);
  const ProcessResult failed = RunKl({"api", unreachable});
  EXPECT_EQ(failed.exit_code, 1) << Describe(failed);

  const std::string text = ReadFile(trace);
  const auto masked = [](const std::string& url) {
    return "http://ann:***@" + url.substr(std::string("http://ann:pw@").size());
  };
  EXPECT_THAT(text, ::testing::HasSubstr("GET " + masked(endpoint) + "/v1/config\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("Could not access endpoint: " + masked(unreachable)));
  EXPECT_EQ(text.find("ann:pw"), std::string::npos) << text;

  if (PluginOnWindows()) GTEST_SKIP() << "a Windows program sets no permission bits";
  const auto mode = static_cast<unsigned>(fs::status(trace).permissions() & fs::perms::mask);
  EXPECT_EQ(mode & 077, 0u) << "the trace file has mode " << std::oct << mode;
}

// Storing the endpoint is what api and init are for: when the settings file
// cannot be written they fail with the reason, and the file keeps what it
// held. A full disk stops root as well as anyone, so the runs get a shell
// whose file-size limit lets them read every file and grow none.
TEST_F(EndpointTest, SettingsThatCannotBeWrittenFailTheCommandsThatStoreThem) {
  if (PluginOnWindows()) {
    GTEST_SKIP() << "the file-size limit is set by a POSIX shell for the process it starts; "
                    "a Windows plug-in runs behind wine's own launcher";
  }
  Expect({"api", BaseURL(), "--skip-ssl-validation"},
         "Setting api endpoint to " + BaseURL() + "...\nOK\n");
  const fs::path settings = fs::path(Home()) / ".nimbara" / "plugins" / "kelvane" / "config.json";
  const auto content = [&] { return ReadFile(settings.string()); };
  const auto onAFullDisk = [&](const std::vector<std::string>& args) {
    testsupport::ProcessOptions options;
    options.args = {"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"", PluginLauncher()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = Env();
    options.cwd = Home();
    return testsupport::RunProcess("/bin/sh", options);
  };

  const std::string stored = content();
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"api", BaseURL()}, "Setting api endpoint to " + BaseURL() + "...\n"},
      {{"init", "--host", BaseURL()}, "Using user provided API endpoint: " + BaseURL() + "\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = onAFullDisk(c.args);
    EXPECT_EQ(r.exit_code, 1) << Describe(r);
    EXPECT_THAT(r.out, ::testing::StartsWith(c.said + "FAILED\nunable to save plugin config: "))
        << c.args[0];
    EXPECT_THAT(r.out, ::testing::HasSubstr("File too large")) << c.args[0];
    EXPECT_THAT(r.out, ::testing::EndsWith("\n\n\n")) << c.args[0];
    EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("OK"))) << c.args[0];
    EXPECT_EQ(content(), stored) << c.args[0];
  }
  Expect({"api"}, Display(BaseURL(), "v1", "true"));

  // The update notice's cache is only a cache: without it the next run asks
  // the repository again, and the command that is running goes on.
  std::ofstream(settings, std::ios::trunc)
      << R"({"api-endpoint": ")" << BaseURL() << R"(", "api-skip-ssl-validation": true})";
  const std::string uncached = content();
  const ProcessResult r = onAFullDisk({"api"});
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_THAT(r.out, ::testing::EndsWith(Display(BaseURL(), "v1", "true")));
  EXPECT_EQ(content(), uncached);
}

// The first run stores the Cloud Foundry file of the host and the plug-in's
// settings, in directories of the user's alone.
TEST_F(EndpointTest, TheFirstRunCreatesFilesOnlyTheUserCanRead) {
  Expect({"api", BaseURL()}, "Setting api endpoint to " + BaseURL() + "...\nOK\n");
  const struct {
    const char* path;
    unsigned mode;
  } wants[] = {
      {".nimbara/.cf", 0700},
      {".nimbara/.cf/config.json", 0600},
      {".nimbara/plugins", 0700},
      {".nimbara/plugins/kelvane", 0700},
      {".nimbara/plugins/kelvane/config.json", 0600},
  };
  for (const auto& w : wants) EXPECT_TRUE(fs::exists(fs::path(Home()) / w.path)) << w.path;
  if (PluginOnWindows()) {
    GTEST_SKIP() << "permission bits are not checked: a Windows program does not set them, "
                    "its files take their rights from the folder they are in";
  }
  for (const auto& w : wants) {
    const auto mode = static_cast<unsigned>(fs::status(fs::path(Home()) / w.path).permissions() &
                                            fs::perms::mask);
    EXPECT_EQ(mode, w.mode) << w.path << " has mode " << std::oct << mode;
  }
}

TEST_F(EndpointTest, TheFirstRunHidesTheCloudFoundryDirectoryOnWindows) {
  if (!PluginOnWindows())
    GTEST_SKIP() << "only Windows has a hidden attribute; elsewhere the leading dot hides";
  Expect({"api", BaseURL()}, "Setting api endpoint to " + BaseURL() + "...\nOK\n");
  // wine keeps a file's DOS attributes in this extended attribute, as "0x2"
  // for hidden (FILE_ATTRIBUTE_HIDDEN), and drops it when none is set.
  const std::string dir = Home() + "/.nimbara/.cf";
  char value[32] = {};
  const ssize_t n = getxattr(dir.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n < 0 && errno == ENOTSUP) {
    GTEST_SKIP() << "the hidden attribute is not checked: this file system keeps no extended "
                    "attributes, so wine cannot store it, and only a Windows program could ask";
  }
  ASSERT_GE(n, 0) << dir << " has no DOS attributes: " << std::strerror(errno);
  EXPECT_NE(std::strtoul(value, nullptr, 16) & 0x2u, 0u) << dir << " has attributes " << value;
}

}  // namespace
}  // namespace e2e
