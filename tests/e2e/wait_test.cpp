// --wait and --timeout against kelvane-sim, whose clusters and workers take
// one second (its deploy delay) to reach their end state, and whose sgp03
// data centre fails whatever it deploys.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

// Elapsed times depend on the machine's speed.
std::string normalise(const std::string& text) {
  // Hours and minutes are optional but seconds are required, so "(3s)" and "(1m5s)" both become
  // "(<t>)". The parentheses are part of the match: a bare "after 3s" and a state such as
  // "(deploying)" stay as printed and are still compared.
  static const std::regex elapsed(R"(\((\d+h)?(\d+m)?\d+s\))");
  return std::regex_replace(text, elapsed, "(<t>)");
}

class WaitTest : public E2ETest {
 protected:
  // Whole seconds. SimOptions reads it through the virtual call, so a derived fixture changes the
  // pace and keeps the same seeded world.
  virtual int DeployDelay() const { return 1; }

  // Home() has to exist by the time this runs, since the seed file is written there.
  std::vector<std::string> SimOptions() const override {
    // The built-in world, with a failing data centre and a cluster in it.
    const ProcessResult printed =
        testsupport::RunProcess(BuildPath("kelvane-sim"), {"--print-seed"}, {});
    auto seed = nlohmann::json::parse(printed.out);
    // Taken by reference, so the flag lands in the seed itself and not in a copy.
    for (auto& dc : seed["dataCenters"])
      if (dc["name"] == "sgp03") dc["failing"] = true;
    // The assignment replaces the whole list, leaving these two clusters. The first eight
    // characters of an id return in the worker names: alpha's c0ffee00 in kube-ams01-c0ffee00-w1,
    // gamma's 5ca1ab1e in kube-sgp03-5ca1ab1e-w2.
    seed["clusters"] = nlohmann::json::parse(R"([
      {"account": "acc-0001", "name": "alpha", "id": "c0ffee00c0ffee00c0ffee00c0ffee00",
       "workerCount": 2},
      {"account": "acc-0001", "name": "gamma", "id": "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e",
       "dataCenter": "sgp03", "machineType": "standard.2x4", "workerCount": 1}])");
    const std::string path = Home() + "/seed.json";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(path) << seed.dump();
    return {"--deploy-delay", std::to_string(DeployDelay()), "--seed", path};
  }

  // Compares the whole standard output after normalise, then the exit code. Both checks are
  // EXPECT, so a sequence of commands carries on after a mismatch; the error stream is only shown,
  // not compared.
  void Expect(const std::vector<std::string>& args, const std::string& out, int exitCode = 0) {
    const ProcessResult r = RunKl(args);
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    EXPECT_EQ(normalise(r.out), out) << "nb kl" << shown << "\n" << r.err;
    EXPECT_EQ(r.exit_code, exitCode) << "nb kl" << shown << "\n" << Describe(r);
  }

  // The state of the cluster's workers as the plug-in's JSON shows them.
  std::vector<std::string> WorkerStates(const std::string& cluster) {
    const ProcessResult r = RunKl({"workers", cluster, "--json"});
    std::vector<std::string> states;
    for (const auto& w : nlohmann::json::parse(r.out)) states.push_back(w["state"]);
    return states;
  }
};

constexpr const char* kW1 = "kube-ams01-c0ffee00-w1";
constexpr const char* kW2 = "kube-ams01-c0ffee00-w2";

// The steps build on one another in one world: alpha starts with two workers, gains two, has some
// rebooted and reloaded, then loses one. Moving a step changes the counts the later ones expect.
TEST_F(WaitTest, EachOperationWaitsForItsEndState) {
  Expect({"cluster-create", "--name", "demo", "--wait"},
         "Creating cluster...\nOK\nWaiting for cluster demo...\ncluster demo: normal (<t>)\nOK\n");
  Expect({"worker-add", "alpha", "2", "--wait"},
         "Adding cluster workers...\nOK\nWaiting for new workers of alpha...\n"
         "new workers of alpha: 2 of 2 ready (<t>)\nOK\n");
  // Two seeded workers and two added. Asked right after the wait returned, so a wait that ended
  // early would show up here as another state.
  EXPECT_EQ(WorkerStates("alpha"),
            (std::vector<std::string>{"normal", "normal", "normal", "normal"}));
  Expect(
      {"worker-reboot", "-f", "--wait", "alpha", kW1, kW2},
      std::string("Updating ") + kW1 + "...\nOK\nUpdating " + kW2 +
          "...\nOK\nWaiting for workers of alpha...\nworkers of alpha: 2 of 2 ready (<t>)\nOK\n");
  // There is no --wait here: --timeout by itself also makes the command wait. One minute leaves
  // ample room for a delay of one second.
  Expect(
      {"worker-reload", "-f", "alpha", kW1, "--timeout", "1m"},
      std::string("Updating ") + kW1 +
          "...\nOK\nWaiting for workers of alpha...\nworkers of alpha: 1 of 1 ready (<t>)\nOK\n");
  Expect({"worker-rm", "-f", "--wait", "alpha", kW2},
         std::string("Updating ") + kW2 +
             "...\nOK\nWaiting for removal of workers of alpha...\n"
             "removal of workers of alpha: 1 of 1 removed (<t>)\nOK\n");
  // Four workers less the one removed.
  EXPECT_EQ(WorkerStates("alpha").size(), 3u);
  Expect({"cluster-rm", "-f", "--wait", "demo"},
         "Removing cluster demo...\nOK\nWaiting for removal of cluster demo...\n"
         "removal of cluster demo: removed (<t>)\nOK\n");
  EXPECT_THAT(RunKl({"clusters"}).out, ::testing::Not(::testing::HasSubstr("demo")));
}

TEST_F(WaitTest, AFailedStateEndsTheWaitWithExitCodeOne) {
  // Gamma lies in the failing data centre and has one worker, so the added one is w2 and can only
  // end in provision_failed.
  const ProcessResult r = RunKl({"worker-add", "gamma", "1", "--wait"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  // The pattern has to match the entire output. The parentheses that normalise leaves are escaped,
  // because bare ones would form a group.
  EXPECT_THAT(normalise(r.out),
              ::testing::MatchesRegex(
                  "Adding cluster workers...\nOK\nWaiting for new workers of gamma...\n"
                  "new workers of gamma: provision_failed \\(<t>\\)\nFAILED\n"
                  "Worker kube-sgp03-5ca1ab1e-w2 ended in state provision_failed: No capacity "
                  "in sgp03\n\n\n"))
      << r.out;
}

TEST_F(WaitTest, ABadTimeoutIsRefusedBeforeAnythingIsSent) {
  const ProcessResult r = RunKl({"cluster-rm", "-f", "alpha", "--timeout", "5x"});
  EXPECT_EQ(r.exit_code, 1) << Describe(r);
  // The output has no "Removing cluster" line: the value is rejected before the command begins its
  // work.
  EXPECT_EQ(r.out,
            "FAILED\nInvalid --timeout \"5x\": give a duration such as 90s, 10m or 1h30m\n\n\n");
  EXPECT_THAT(RunKl({"clusters"}).out, ::testing::HasSubstr("alpha"));
  // Zero is well formed but refused as well, here given in the "=" spelling.
  EXPECT_EQ(RunKl({"worker-add", "alpha", "1", "--timeout=0s"}).exit_code, 1);
  // Still the two seeded workers; a third would mean the add had been sent despite the refusal.
  EXPECT_EQ(WorkerStates("alpha").size(), 2u);
}

// A world where deploying takes a minute.
class SlowWaitTest : public WaitTest {
 protected:
  // Far longer than the cases below wait, so the cluster is still deploying when each wait is cut
  // short.
  int DeployDelay() const override { return 60; }
};

TEST_F(SlowWaitTest, TheTimeoutEndsTheWaitAndTheOperationGoesOn) {
  // The "3s" in the message has no parentheses around it, so the limit itself is compared while
  // the elapsed time is not.
  Expect({"cluster-create", "--name", "slow", "--timeout", "3s"},
         "Creating cluster...\nOK\nWaiting for cluster slow...\n"
         "cluster slow: deploying (<t>)\nFAILED\nTimed out after 3s waiting for cluster slow "
         "(deploying). The operation goes on at the service.\n\n\n",
         1);
  // Only the waiting ended: the cluster is still listed, so the timeout did not undo the create.
  EXPECT_THAT(RunKl({"clusters"}).out, ::testing::HasSubstr("slow"));
}

TEST_F(SlowWaitTest, CtrlCStopsWaitingWithExitCode130) {
  if (PluginOnWindows()) GTEST_SKIP() << "the test sends SIGINT, a POSIX signal";
  const std::string log = Home() + "/sim.log";
  // The plug-in is started directly because the interrupt condition travels in these options; its
  // environment and working directory therefore have to be set here.
  testsupport::ProcessOptions options;
  options.args = {"cluster-create", "--name", "slow", "--wait"};
  options.env = Env();
  options.cwd = Home();
  // Interrupted once the wait has looked at the cluster and taken in the
  // answer: the simulator logs a request as it answers it, a moment before
  // the plug-in has read the reply; the next look is seconds away.
  std::optional<std::chrono::steady_clock::time_point> looked;
  // The condition keeps state between calls through its reference captures, so the log path and
  // the time stamp must outlive the run.
  options.interrupt_when = [&] {
    // The first sighting alone sets the time; setting it again on each call would keep the half
    // second from ever passing. The space after "slow" keeps longer paths below the cluster from
    // matching.
    if (!looked && ReadFile(log).find("GET /v1/clusters/slow ") != std::string::npos)
      looked = std::chrono::steady_clock::now();
    return looked && std::chrono::steady_clock::now() - *looked > std::chrono::milliseconds(500);
  };
  const ProcessResult r = testsupport::RunProcess(BuildPath("kelvane"), options);
  // The shell convention for a process ended by a signal: 128 plus 2, the number of SIGINT.
  EXPECT_EQ(r.exit_code, 130) << Describe(r);
  // The progress line needs one answer from the service, which is why the interrupt is held back
  // until after the first look.
  EXPECT_EQ(normalise(r.out),
            "Creating cluster...\nOK\nWaiting for cluster slow...\ncluster slow: deploying (<t>)\n"
            "Stopped waiting for cluster slow (deploying). The operation goes on at the "
            "service.\n");
  EXPECT_THAT(RunKl({"clusters"}).out, ::testing::HasSubstr("slow"));
}

// Access tokens that live two seconds: a wait outlives several.
class LongWaitTest : public WaitTest {
 protected:
  int DeployDelay() const override { return 6; }
  std::vector<std::string> SimOptions() const override {
    // The qualified call gives the base list, yet DeployDelay inside it still resolves to the 6
    // above. The token lifetime is then appended.
    auto options = WaitTest::SimOptions();
    options.insert(options.end(), {"--token-lifetime", "2"});
    return options;
  }
};

TEST_F(LongWaitTest, TokensAreRefreshedWhileWaiting) {
  const std::string log = Home() + "/sim.log";
  const ProcessResult r = RunKl({"cluster-create", "--name", "long", "--wait"});
  EXPECT_EQ(r.exit_code, 0) << Describe(r);
  EXPECT_THAT(normalise(r.out),
              ::testing::StartsWith("Creating cluster...\nOK\nWaiting for cluster long...\n"));
  // Start and end are compared separately, which leaves open what progress is printed between
  // them.
  EXPECT_THAT(normalise(r.out), ::testing::EndsWith("cluster long: normal (<t>)\nOK\n"));
  // Looks at 2, 5 and 9.5 s: the later ones on tokens refreshed meanwhile.
  const std::string text = ReadFile(log);
  // The search for a token request starts at the create, so one logged earlier, for instance at
  // login, cannot satisfy the check.
  const auto create = text.find("POST /v1/clusters ");
  ASSERT_NE(create, std::string::npos) << text;
  EXPECT_NE(text.find("POST /oidc/token", create), std::string::npos) << text;
}

}  // namespace
}  // namespace e2e
