// The command run as the host starts it: kelvane as a process with a
// hermetic home, and a loopback plug-in repository.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "nimbara-cli-sdk/common/timefmt/timefmt.h"
#include "nimbara-cli-sdk/common/timing/timing.h"
#include "support/process.h"

namespace {

const char kClusterRmHelp[] =
    "NAME:\n"
    "    cluster-rm - Delete a cluster\n"
    "\n"
    "    USAGE:\n"
    "       nb kl cluster-rm <name or id>\n"
    "    \n"
    "    OPTIONS:\n"
    "       -f                 Force cluster removal, no user prompt\n"
    "       --wait             Wait until the service has finished the operation\n"
    "       --timeout value    How long to wait at most, such as 90s, 10m or 1h30m; implies --wait "
    "(default 30m)\n"
    "       --keep-kubeconfig  Keep the cluster's merged entries in your kubeconfig\n"
    "       --json             Print the result as JSON\n"
    "    \n";

const char kClustersHelp[] =
    "NAME:\n"
    "    clusters - View details for all clusters\n"
    "\n"
    "    USAGE:\n"
    "       nb kl clusters\n"
    "    \n"
    "    OPTIONS:\n"
    "       --json  Print the result as JSON\n"
    "    \n";

class RunTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/nb/list/kelvane", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      if (delay_) nbsdk::timing::SleepFor(*delay_);
      res.set_content(listing_, "application/json");
    });
    // The service an `api URL` run asks for its settings; while `hold_` is
    // set, the request waits (at most 10 s) without an answer.
    server_.Get("/v1/config", [this](const httplib::Request&, httplib::Response& res) {
      probed_ = true;
      for (int i = 0; hold_ && i < 1000; ++i)
        nbsdk::timing::SleepFor(std::chrono::milliseconds(10));
      res.status = 404;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) nbsdk::timing::SleepFor(std::chrono::milliseconds(1));
    env_ = testsupport::HermeticEnv(home_.path());
    env_["LANG"] = "C";
    env_["KELVANE_PLUGIN_REPO"] = Base();
    env_["KELVANE_STAGE_PLUGIN_REPO"] = "http://localhost:" + std::to_string(port_);
  }
  void TearDown() override {
    hold_ = false;
    server_.stop();
    thread_.join();
    if (HasFailure()) home_.Keep();
  }

  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path Dot() const { return std::filesystem::path(home_.path()) / ".nimbara"; }

  void Write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void CacheVersion(const std::string& version, std::chrono::seconds age) {
    auto when = nbsdk::timing::Now() - age;
    Write(Dot() / "plugins" / "kelvane" / "config.json",
          R"({"latest-version":")" + version + R"(","latest-version-checked":")" +
              nbsdk::timefmt::FormatRFC3339Local(when) + "\"}");
  }
  std::string Settings() {
    std::ifstream f(Dot() / "plugins" / "kelvane" / "config.json");
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  testsupport::ProcessResult Run(std::vector<std::string> args) {
    return testsupport::RunProcess(KELVANE_BINARY, std::move(args), env_);
  }

  testsupport::TempDir home_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> probed_{false};
  std::atomic<bool> hold_{false};
  std::string listing_ = "[]";
  std::optional<std::chrono::milliseconds> delay_;
  std::map<std::string, std::string> env_;
};

TEST_F(RunTest, HelpUsageAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int code;
  } cases[] = {
      {{"cluster-rm", "--help"}, kClusterRmHelp, "", 0},
      {{"cluster-rm", "c1", "-h"}, kClusterRmHelp, "", 0},
      {{"help", "cluster-rm"}, kClusterRmHelp, "", 0},
      {{"clusters", "-x"},
       std::string("Incorrect Usage: flag provided but not defined: -x\n\n") + kClustersHelp,
       "",
       1},
      {{"cluster-rm", "--name"},
       std::string("Incorrect Usage: flag provided but not defined: -name\n\n") + kClusterRmHelp,
       "",
       1},
      {{"nope"}, "", "No help topic for 'nope'\n", 3},
      {{""}, "", "No help topic for ''\n", 3},
      {{"help", "nope"}, "", "No help topic for 'nope'\n", 3},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
  }
  const std::string webhookHelp = Run({"webhook-create", "-h"}).out;
  ASSERT_EQ(webhookHelp.rfind("NAME:\n", 0), 0u) << webhookHelp;
  auto r = Run({"webhook-create", "--url"});
  EXPECT_EQ(r.out, "Incorrect Usage: flag needs an argument: -url\n\n" + webhookHelp);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(RunTest, FailureEndsWithAnEmptyLineAndExitCodeOne) {
  auto r = Run({"clusters"});
  EXPECT_EQ(r.out, "FAILED\nThe client is not yet configured. Run `nb login`.\n\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(RunTest, NoArgumentsShowsTheGeneralHelp) {
  auto r = Run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.rfind("NAME:\n   nimbara kl - Plug-in for the Veltrix Nimbara Kelvane\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\n   cluster-config        Download configuration files for a cluster\n"),
            std::string::npos);
}

TEST_F(RunTest, UndecodableHostFileIsAConfigurationError) {
  Write(Dot() / ".cf" / "config.json", "{\"Target\": 5");
  Write(Dot() / "config.json", "not json");
  auto r = Run({"clusters"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out.rfind("Configuration error: ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // The unreadable file is left as it was.
  std::ifstream f(Dot() / "config.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "not json");
}

// The Cloud Foundry file holds the user's login and settings of another
// CLI. When it is there but unusable the run stops, names it and leaves it
// as it was, also when the update notice (which looks at the same file and
// goes on without it) read it first. Only a missing file is created.
TEST_F(RunTest, UnusableCloudFoundryFileIsAConfigurationErrorAndKept) {
  const auto cf = Dot() / ".cf" / "config.json";
  const std::string login = R"({"ConfigVersion": 3, "AccessToken": "bearer keep")";
  struct Case {
    const char* name;
    std::string content;
    uintmax_t size = 0;  // when set, the file is stretched to it with zeros
  } cases[] = {
      {"truncated", login},
      {"not JSON", "not json"},
      {"wrong type", R"({"ConfigVersion": 3, "AccessToken": ["bearer keep"]})"},
      {"too deep", std::string(1000, '[') + std::string(1000, ']')},
      {"larger than any configuration", login + "}", (64u << 20) + 1},
  };
  for (const auto& c : cases) {
    Write(cf, c.content);
    if (c.size) std::filesystem::resize_file(cf, c.size);
    const auto before = std::filesystem::last_write_time(cf);
    auto r = Run({"clusters"});
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out.rfind("Configuration error: ", 0), 0u) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(cf.string()), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find("OK"), std::string::npos) << c.name << ": " << r.out;
    EXPECT_EQ(std::filesystem::last_write_time(cf), before) << c.name;
    if (!c.size) {
      std::ifstream f(cf, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.content) << c.name;
    } else {
      EXPECT_EQ(std::filesystem::file_size(cf), c.size) << c.name;
    }
  }

  std::filesystem::remove(cf);
  auto r = Run({"clusters"});
  EXPECT_EQ(r.out, "FAILED\nThe client is not yet configured. Run `nb login`.\n\n\n");
  std::ifstream f(cf);
  const auto created = nlohmann::json::parse(f, nullptr, false);
  EXPECT_EQ(created.value("ConfigVersion", 0), 3) << created;
  EXPECT_EQ(created.value("AccessToken", "?"), "") << created;
}

TEST_F(RunTest, NoticeFromAFreshCacheAsksNothing) {
  CacheVersion("0.1.230", std::chrono::hours(2));
  auto r = Run({"cluster-rm", "--help"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "\nPlugin version 0.1.230 is now available. To update please run: nb plugin update "
            "kelvane -r Nimbara\n\n" +
                std::string(kClusterRmHelp));
  EXPECT_EQ(requests_, 0);
}

TEST_F(RunTest, WithJSONTheNoticeGoesToStandardErrorWithoutColours) {
  CacheVersion("0.1.230", std::chrono::hours(2));
  env_["NIMBARA_COLOR"] = "true";
  // Not logged in: the failure follows the notice, both on standard error.
  auto r = Run({"clusters", "--json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "\nPlugin version 0.1.230 is now available. To update please run: nb plugin update "
            "kelvane -r Nimbara\n\n"
            "{\n  \"error\": {\n    \"message\": \"The client is not yet configured. Run `nb "
            "login`.\"\n  }\n}\n");
  // Without --json the notice keeps its place and its colours.
  r = Run({"clusters"});
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("\x1b["), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("is now available"), std::string::npos) << r.out;
}

TEST_F(RunTest, NoticeFromTheListingTakesTheLastReleaseAndCachesIt) {
  CacheVersion("0.1.230", std::chrono::hours(25));
  listing_ = R"([{"version":"0.1.300","updated":"2026-01-02T03:04:05Z"},{"version":"0.1.250"}])";
  auto r = Run({"clusters", "--help"});
  EXPECT_EQ(r.out,
            "\nPlugin version 0.1.250 is now available. To update please run: nb plugin update "
            "kelvane -r Nimbara\n\n" +
                std::string(kClustersHelp));
  EXPECT_EQ(requests_, 1);
  EXPECT_NE(Settings().find(R"("latest-version": "0.1.250")"), std::string::npos) << Settings();

  // Now cached: the next run asks nothing.
  r = Run({"clusters", "--help"});
  EXPECT_EQ(requests_, 1);
  EXPECT_EQ(r.out.rfind("\nPlugin version 0.1.250 is now available.", 0), 0u);
}

TEST_F(RunTest, ListingsThatAreNotUsableGiveNoNotice) {
  for (std::string listing : {"not json", "{}", R"([{"version":219}])", R"([{"version":"1.2"}])",
                              "[]", R"([{"version":"0.1.219"}])"}) {
    // Each from settings of its own: a failed lookup is remembered.
    std::filesystem::remove(Dot() / "plugins" / "kelvane" / "config.json");
    listing_ = listing;
    const int before = requests_;
    auto r = Run({"clusters", "--help"});
    EXPECT_EQ(requests_, before + 1) << listing;
    EXPECT_EQ(r.out, kClustersHelp) << listing;
    EXPECT_EQ(r.err, "") << listing;
    const bool usable = listing == R"([{"version":"0.1.219"}])";
    EXPECT_EQ(Settings().find(R"("latest-version": "0.1.219")") != std::string::npos, usable)
        << listing << Settings();
  }

  // A listing larger than any real one is dropped whole, even when it ends
  // with a newer release.
  std::string huge = "[";
  for (int i = 0; i < 60000; ++i) huge += R"({"version":"0.0.1"},)";
  listing_ = huge + R"({"version":"9.9.9"}])";
  CacheVersion("0.1.219", std::chrono::hours(25));
  const int before = requests_;
  auto r = Run({"clusters", "--help"});
  EXPECT_EQ(requests_, before + 1);
  EXPECT_EQ(r.out, kClustersHelp);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Settings().find("9.9.9"), std::string::npos);
}

// A repository that does not answer costs one command an hour the
// lookup's time-out, not every command.
TEST_F(RunTest, AFailedLookupIsNotRepeatedWithinTheHour) {
  const auto failedAt = [&](std::chrono::minutes ago) {
    Write(Dot() / "plugins" / "kelvane" / "config.json",
          R"({"latest-version-failed":")" +
              nbsdk::timefmt::FormatRFC3339Local(nbsdk::timing::Now() - ago) + "\"}");
  };
  listing_ = "not a listing";
  Run({"clusters", "--help"});
  EXPECT_EQ(requests_, 1);
  EXPECT_NE(Settings().find("latest-version-failed"), std::string::npos) << Settings();
  // The notice's two cached values stay as a failed lookup leaves them.
  EXPECT_EQ(Settings().find(R"("latest-version")"), std::string::npos) << Settings();
  listing_ = R"([{"version":"0.2.0"}])";
  auto r = Run({"clusters", "--help"});
  EXPECT_EQ(requests_, 1);
  EXPECT_EQ(r.out, kClustersHelp);

  failedAt(std::chrono::minutes(59));
  Run({"clusters", "--help"});
  EXPECT_EQ(requests_, 1);
  // An hour on, or a failure dated ahead of the clock, and it is asked again.
  for (auto ago : {std::chrono::minutes(61), std::chrono::minutes(-120)}) {
    failedAt(ago);
    const int before = requests_;
    r = Run({"clusters", "--help"});
    EXPECT_EQ(requests_, before + 1);
    EXPECT_EQ(r.out.rfind("\nPlugin version 0.2.0 is now available.", 0), 0u) << r.out;
  }
}

TEST_F(RunTest, StagingLoginAsksTheStagingRepository) {
  Write(Dot() / ".cf" / "config.json",
        R"({"ConfigVersion":3,"Target":"https://api.stage1.nimbara.cloud"})");
  env_["KELVANE_STAGE_PLATFORM_API_HOST"] = "api.stage1.nimbara.cloud";
  // The production repository would not answer; only the staging one does.
  env_["KELVANE_PLUGIN_REPO"] = "http://127.0.0.1:1";
  listing_ = R"([{"version":"0.2.0"}])";
  auto r = Run({"clusters", "--help"});
  EXPECT_EQ(r.out,
            "\nPlugin version 0.2.0 is now available. To update please run: nb plugin update "
            "kelvane -r stage\n\n" +
                std::string(kClustersHelp));
  EXPECT_EQ(requests_, 1);
}

TEST_F(RunTest, SilentRepositoryCostsAtMostThreeSeconds) {
  // The same run against a repository that answers at once: what starting
  // the process costs here (much more under an emulation layer) is not the
  // plug-in's to count.
  const auto timed = [this] {
    auto start = std::chrono::steady_clock::now();
    auto r = Run({"clusters", "--help"});
    EXPECT_EQ(r.out, kClustersHelp);
    EXPECT_EQ(r.exit_code, 0);
    return std::chrono::steady_clock::now() - start;
  };
  const auto baseline = timed();
  ASSERT_EQ(requests_, 1);
  std::filesystem::remove(Dot() / "plugins" / "kelvane" / "config.json");

  delay_ = std::chrono::milliseconds(6000);
  listing_ = R"([{"version":"9.9.9"}])";
  const auto took = timed();
  EXPECT_EQ(requests_, 2);
  EXPECT_LT(took - baseline, std::chrono::seconds(4));
}

// Standard output to a pipe or a file is written in blocks. The trace on
// standard error still comes after the output said before it, when both go
// to the same place.
TEST_F(RunTest, HeldOutputGoesOutBeforeTheTraceThatFollowsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a POSIX shell to join the two outputs";
#else
  CacheVersion("0.0.1", std::chrono::seconds(0));
  env_["NIMBARA_TRACE"] = "true";
  std::vector<std::string> args{"-c", "url=$1; shift; exec \"$@\" api \"$url\" 2>&1", "sh", Base()};
  for (const std::string& word : testsupport::TargetCommand(KELVANE_BINARY)) args.push_back(word);
  auto r = testsupport::RunProcess("/bin/sh", args, env_);
  const size_t said = r.out.find("Setting api endpoint to " + Base() + "...\n");
  const size_t traced = r.out.find("Preparing to make request: GET " + Base());
  ASSERT_NE(said, std::string::npos) << r.out;
  ASSERT_NE(traced, std::string::npos) << r.out;
  EXPECT_LT(said, traced) << r.out;
#endif
}

// An interrupt during a slow request still shows what was said before it.
TEST_F(RunTest, AnInterruptWritesTheHeldOutputFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "sends SIGINT";
#else
  CacheVersion("0.0.1", std::chrono::seconds(0));
  hold_ = true;
  testsupport::ProcessOptions options;
  options.args = {"api", Base()};
  options.env = env_;
  options.interrupt_when = [this] { return probed_.load(); };
  auto r = testsupport::RunProcess(KELVANE_BINARY, options);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.out, "Setting api endpoint to " + Base() + "...\n");
#endif
}

}  // namespace
