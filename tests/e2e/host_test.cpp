// nb as the plug-in's host: logging in and out against kelvane-sim, the
// files it leaves for the plug-in, and starting the plug-in.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The type in front of a stored token; failure messages show only this.
std::string tokenType(const std::string& stored) {
  return stored.substr(0, stored.find(' '));
}

TEST_F(E2ETest, LoginWritesBothHostFilesForThePlugin) {
  const nlohmann::json host = HostFile();
  EXPECT_EQ(tokenType(host.value("IAMToken", "")), "Bearer");
  EXPECT_NE(host.value("IAMRefreshToken", ""), "");
  EXPECT_EQ(host["Account"], (nlohmann::json{{"GUID", "acc-0001"}, {"Name", "acc-0001"}}));

  const nlohmann::json cf = CFFile();
  EXPECT_EQ(cf.value("ConfigVersion", 0), 3);
  EXPECT_EQ(cf.value("Target", ""), APIEndpoint());
  EXPECT_EQ(cf.value("AuthorizationEndpoint", ""),
            "http://uaa.localhost:" + std::to_string(Sim().Port()));
  // The UAA pair comes with the IAM reply, under the IAM reply's type.
  EXPECT_EQ(tokenType(cf.value("AccessToken", "")), "Bearer");
  EXPECT_NE(cf.value("RefreshToken", ""), "");

  // The plug-in reads these files as a logged-in session of account acc-0001.
  const ProcessResult plugin = RunKl({"credentials-unset"});
  EXPECT_EQ(plugin.exit_code, 0) << Describe(plugin);
  EXPECT_THAT(plugin.out, HasSubstr("OK\n"));
  ExpectNoTokens(plugin);
}

class ExpiringTokensTest : public E2ETest {
 protected:
  std::vector<std::string> SimOptions() const override {
    return {"--deploy-delay", "0", "--token-lifetime", "5"};
  }
};

// The token service endpoints nb stores are the ones the plug-in refreshes
// through once the login's tokens have expired.
TEST_F(ExpiringTokensTest, PluginRefreshesTheLoginsTokensThroughTheStoredEndpoints) {
  const std::vector<std::string> before = StoredTokens();
  ASSERT_EQ(before.size(), 4u);
  // Times are whole seconds, and during the second of "exp" the plug-in
  // still takes a token that the service already refuses; a full second
  // past it, both agree that the token has expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));

  const ProcessResult plugin = RunKl({"credentials-unset"});
  EXPECT_EQ(plugin.exit_code, 0) << Describe(plugin);
  EXPECT_THAT(plugin.out, HasSubstr("OK\n"));
  const std::vector<std::string> after = StoredTokens();
  ASSERT_EQ(after.size(), 4u);
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]) << "token " << i;
  ExpectNoTokens(plugin);
}

// The configuration download goes to the service like every other request:
// an access token that expired since the login is refreshed first, with or
// without --merge.
TEST_F(E2ETest, ClusterConfigRefreshesAnExpiredAccessToken) {
  const ProcessResult created = RunKl({"cluster-create", "--name", "demo"});
  ASSERT_EQ(created.exit_code, 0) << Describe(created);
  Env()["KUBECONFIG"] = Home() + "/kube/config";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cluster-config", "demo"},
        std::vector<std::string>{"cluster-config", "--merge", "demo"}}) {
    SCOPED_TRACE(args.size());
    ExpireStoredAccessTokens();
    const std::vector<std::string> before = StoredTokens();
    const ProcessResult r = RunKl(args);
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    EXPECT_THAT(r.out, HasSubstr("OK\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("FAILED")));
    EXPECT_NE(StoredTokens(), before);
    ExpectNoTokens(r);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(Home() + "/kube/config"));
}

TEST_F(E2ETest, LoginSaysWhoAndNeverShowsATokenInAnyForm) {
  for (const std::vector<std::string>& credentials :
       {std::vector<std::string>{"-u", "user@example.com", "-p", "password"},
        std::vector<std::string>{"--apikey", "demo-api-key"}}) {
    std::vector<std::string> args{"login", "-a", APIEndpoint(), "-o", "dev", "-s", "test"};
    args.insert(args.end(), credentials.begin(), credentials.end());
    const ProcessResult login = RunNb(args);
    ASSERT_EQ(login.exit_code, 0) << Describe(login);
    EXPECT_EQ(login.out, "API endpoint: " + APIEndpoint() +
                             "\nAuthenticating...\nOK\n\n"
                             "User:      user@example.com\n"
                             "Account:   acc-0001\n"
                             "Org:       dev\n"
                             "Space:     test\n");
    ExpectNoTokens(login);
    EXPECT_EQ(CFFile()["OrganizationFields"].value("Name", ""), "dev");
    EXPECT_EQ(CFFile()["SpaceFields"].value("Name", ""), "test");
  }
}

TEST_F(E2ETest, FailedLoginLeavesNoTokenBehind) {
  struct Case {
    std::vector<std::string> args;  // after "login -a ENDPOINT", or whole when `endpoint` is empty
    std::string message;
  };
  const std::string ip = BaseURL();  // http://127.0.0.1:PORT has no host label to swap
  const Case cases[] = {
      {{"-a", APIEndpoint(), "-u", "user@example.com", "-p", "wrong"},
       "The user name or password is not correct."},
      {{"-a", APIEndpoint(), "--apikey", "not-a-key"}, "The API key is not valid."},
      {{"-a", ip, "-u", "user@example.com", "-p", "password"}, "http://api.localhost:PORT"},
      {{"-a", APIEndpoint(), "-u", "user@example.com"}, "Incorrect usage"},
      {{"-u", "user@example.com", "-p", "password"}, "the API endpoint (-a) is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args{"login"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult login = RunNb(args);
    EXPECT_EQ(login.exit_code, 1) << Describe(login);
    EXPECT_THAT(login.out, HasSubstr("FAILED\n"));
    EXPECT_THAT(login.out, HasSubstr(c.message));
    EXPECT_THAT(login.out, Not(HasSubstr("OK")));
  }
  // The session that SetUp opened is gone too: a failed login replaces it.
  const ProcessResult wrong =
      RunNb({"login", "-a", APIEndpoint(), "-u", "user@example.com", "-p", "wrong"});
  ASSERT_EQ(wrong.exit_code, 1);
  EXPECT_EQ(StoredTokens(), std::vector<std::string>{});
  EXPECT_EQ(HostFile()["Account"].value("GUID", ""), "");
}

TEST_F(E2ETest, LogoutLeavesThePluginNotConfigured) {
  const ProcessResult logout = RunNb({"logout"});
  ASSERT_EQ(logout.exit_code, 0) << Describe(logout);
  EXPECT_EQ(logout.out, "Logging out...\nOK\n");
  EXPECT_EQ(StoredTokens(), std::vector<std::string>{});
  EXPECT_EQ(CFFile().value("Target", ""), APIEndpoint());

  const ProcessResult clusters = RunKl({"clusters"});
  EXPECT_EQ(clusters.exit_code, 1) << Describe(clusters);
  EXPECT_THAT(clusters.out, HasSubstr("The client is not yet configured. Run `nb login`."));
}

TEST_F(E2ETest, PluginMetadataThroughNbIsWhatThePluginSends) {
  const ProcessResult viaHost = RunNb({"plugin", "metadata"});
  ASSERT_EQ(viaHost.exit_code, 0) << Describe(viaHost);
  const ProcessResult direct = RunPlugin({"SendMetadata"});
  ASSERT_EQ(direct.exit_code, 0) << Describe(direct);

  const nlohmann::json metadata = nlohmann::json::parse(viaHost.out);
  EXPECT_EQ(metadata, nlohmann::json::parse(direct.out));
  EXPECT_EQ(metadata["Name"], "kelvane");
  EXPECT_EQ(metadata["Namespaces"][0]["Name"], "kl");
  ASSERT_EQ(metadata["Commands"].size(), 24u);
  for (const nlohmann::json& command : metadata["Commands"]) EXPECT_EQ(command["Namespace"], "kl");
}

// kubectl starts nb for every call through a merged kubeconfig: the host
// asks the plug-in for its metadata once for each build, as an install would.
TEST_F(E2ETest, NbAsksForTheMetadataOnceForEachBuildOfThePlugin) {
  const std::string log = Home() + "/starts.log";
  const std::string wrapper = Home() + "/plugin.sh";
  const std::string plugin = Env()["NB_KL_PLUGIN"];
  const auto writeWrapper = [&](const std::string& comment) {
    std::ofstream(wrapper) << "#!/bin/sh\n# " << comment << "\necho \"$1\" >> '" << log
                           << "'\nexec '" << plugin << "' \"$@\"\n";
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  };
  writeWrapper("first build");
  Env()["NB_KL_PLUGIN"] = wrapper;
  const auto starts = [&] {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log);
    return lines;
  };

  for (int run = 0; run < 3; ++run) ASSERT_EQ(RunKl({"api"}).exit_code, 0);
  EXPECT_EQ(starts(), (std::vector<std::string>{"SendMetadata", "api", "api", "api"}));
  // A changed executable is asked again, once.
  writeWrapper("second build, a longer comment");
  for (int run = 0; run < 2; ++run) ASSERT_EQ(RunKl({"api"}).exit_code, 0);
  EXPECT_EQ(starts(), (std::vector<std::string>{"SendMetadata", "api", "api"}));
  // A cache that does not read is asked again, and written anew.
  std::ofstream(Home() + "/.nimbara/plugins/nb-metadata-cache.json") << "{";
  ASSERT_EQ(RunKl({"api"}).exit_code, 0);
  ASSERT_EQ(RunKl({"api"}).exit_code, 0);
  EXPECT_EQ(starts(), (std::vector<std::string>{"SendMetadata", "api", "api"}));
}

TEST_F(E2ETest, NbStartsOnlyDeclaredCommandsAndPassesTheExitCodeOn) {
  const ProcessResult unknown = RunKl({"nosuch", "--flag"});
  EXPECT_EQ(unknown.exit_code, 1) << Describe(unknown);
  EXPECT_EQ(unknown.out,
            "FAILED\n'nosuch' is not a registered command of the kl namespace. See 'nb kl "
            "help'.\n");

  for (const std::vector<std::string>& asked :
       {std::vector<std::string>{}, std::vector<std::string>{"help"}}) {
    const ProcessResult list = RunKl(asked);
    EXPECT_EQ(list.exit_code, 0) << Describe(list);
    EXPECT_THAT(list.out, HasSubstr("\n  cluster-create "));
    EXPECT_THAT(list.out, HasSubstr("\n  workers "));
  }

  // The plug-in's own answers, exit code included, reach the user unchanged.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"clusters", "--no-such-flag"},
        std::vector<std::string>{"cluster-get"}}) {
    const ProcessResult viaHost = RunKl(args);
    const ProcessResult direct = RunPlugin(args);
    EXPECT_EQ(viaHost.exit_code, direct.exit_code) << Describe(viaHost);
    EXPECT_EQ(viaHost.out, direct.out);
    EXPECT_EQ(viaHost.err, direct.err);
  }

  Env()["NB_KL_PLUGIN"] = Home() + "/missing/kelvane";
  const ProcessResult missing = RunKl({"clusters"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.out, HasSubstr("The kl plug-in is not installed"));
}

}  // namespace
}  // namespace e2e
