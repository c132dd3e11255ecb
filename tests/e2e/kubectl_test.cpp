// The end of the tour: the configuration that cluster-config unpacks works
// with the real Kubernetes CLI against the simulator's cluster masters.
//
// The CLI is KELVANE_E2E_KUBECTL when set, else the first kubectl on PATH;
// without one the cases are skipped (scripts/setup.sh installs Debian's).

#include <gmock/gmock.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// alpha: one ready and one failed worker; beta: two ready workers.
constexpr const char* kSeed = R"json({"clusters": [
  {"account": "acc-0001", "name": "alpha", "id": "c0ffee00c0ffee00c0ffee00c0ffee00",
   "workers": [{"state": "normal"},
               {"state": "provision_failed", "status": "Failed"}]},
  {"account": "acc-0001", "name": "beta", "id": "beefbeefbeefbeefbeefbeefbeefbeef",
   "dataCenter": "nyc02", "machineType": "standard.2x4", "workerCount": 2}
]})json";

std::string findKubectl() {
  if (const char* chosen = std::getenv("KELVANE_E2E_KUBECTL"); chosen && *chosen) return chosen;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/kubectl";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class KubectlTest : public E2ETest {
 protected:
  std::vector<std::string> SimOptions() const override {
    const std::string seed = Home() + "/seed.json";
    std::ofstream(seed) << kSeed;
    return {"--deploy-delay", "0", "--seed", seed};
  }

  void SetUp() override {
    E2ETest::SetUp();
    kubectl_ = findKubectl();
    if (kubectl_.empty()) {
      GTEST_SKIP() << "no kubectl on PATH (scripts/setup.sh installs Debian's kubernetes-client)";
    }
  }

  // cluster-config CLUSTER, and the configuration file it names.
  std::string Configure(const std::string& cluster, const std::string& dataCenter) {
    const ProcessResult r = RunKl({"cluster-config", cluster});
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    const std::string file = Home() + "/.nimbara/plugins/kelvane/clusters/" + cluster +
                             "/kube-config-" + dataCenter + "-" + cluster + ".yml";
    EXPECT_THAT(r.out, ::testing::EndsWith(KubeConfigLine(file) + "\n"));
    ExpectNoTokens(r);
    return file;
  }

  ProcessResult Kubectl(const std::string& kubeconfig, const std::vector<std::string>& args) {
    auto env = Env();
    env["KUBECONFIG"] = kubeconfig;
    return testsupport::RunProcess(kubectl_, args, env);
  }

  std::string kubectl_;
};

// The rows of a `kubectl get nodes` listing, by node name, blanks squeezed.
std::map<std::string, std::string> rows(const std::string& out) {
  std::map<std::string, std::string> found;
  std::stringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_THAT(line, ::testing::MatchesRegex("NAME +STATUS +ROLES +AGE +VERSION.*")) << out;
  static const std::regex blanks(" +");
  while (std::getline(lines, line)) {
    line = std::regex_replace(line, blanks, " ");
    found[line.substr(0, line.find(' '))] = line;
  }
  return found;
}

TEST_F(KubectlTest, GetNodesListsTheClustersWorkers) {
  const struct {
    std::string cluster, dataCenter;
    std::map<std::string, std::string> nodes;  // name -> row without the age
  } cases[] = {
      {"alpha",
       "ams01",
       {{"kube-ams01-c0ffee00-w1", "kube-ams01-c0ffee00-w1 Ready <none> v1.29.4"},
        {"kube-ams01-c0ffee00-w2", "kube-ams01-c0ffee00-w2 NotReady <none> v1.29.4"}}},
      {"beta",
       "nyc02",
       {{"kube-nyc02-beefbeef-w1", "kube-nyc02-beefbeef-w1 Ready <none> v1.29.4"},
        {"kube-nyc02-beefbeef-w2", "kube-nyc02-beefbeef-w2 Ready <none> v1.29.4"}}},
  };
  static const std::regex age(R"( \d+[smhd]\w* v)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cluster);
    const std::string config = Configure(c.cluster, c.dataCenter);
    const ProcessResult get = Kubectl(config, {"get", "nodes"});
    ASSERT_EQ(get.exit_code, 0) << Describe(get);
    std::map<std::string, std::string> shown;
    for (const auto& [name, row] : rows(get.out)) shown[name] = std::regex_replace(row, age, " v");
    EXPECT_EQ(shown, c.nodes) << get.out;
  }

  // The wide listing adds each worker's addresses.
  const ProcessResult wide =
      Kubectl(Home() + "/.nimbara/plugins/kelvane/clusters/alpha/kube-config-ams01-alpha.yml",
              {"get", "nodes", "-o", "wide"});
  ASSERT_EQ(wide.exit_code, 0) << Describe(wide);
  EXPECT_THAT(rows(wide.out)["kube-ams01-c0ffee00-w1"],
              ::testing::HasSubstr(" 10.128.0.2 198.18.0.2"));
}

TEST_F(KubectlTest, AfterAMergeTheUsersKubeconfigReachesEachCluster) {
  if (PluginOnWindows()) {
    GTEST_SKIP() << "a Windows plug-in merges Windows paths, for a Windows kubectl; this one "
                    "runs on Linux";
  }
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  // The user's own entries share the names the bundles give theirs.
  fs::create_directories(Home() + "/kube");
  std::ofstream(kube) << R"(apiVersion: v1
kind: Config
clusters:
- name: alpha
  cluster:
    server: https://mine.example:6443
contexts:
- name: alpha
  context:
    cluster: alpha
    user: user@example.com
users:
- name: user@example.com
  user:
    token: mine
current-context: alpha
)";
  for (const char* cluster : {"alpha", "beta"}) {
    const ProcessResult merged = RunKl({"cluster-config", "--merge", cluster});
    ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
    ExpectNoTokens(merged);
  }
  // The current context is the last cluster merged; the first one keeps its
  // own context and credentials.
  const ProcessResult current = Kubectl(kube, {"get", "nodes"});
  ASSERT_EQ(current.exit_code, 0) << Describe(current);
  EXPECT_EQ(rows(current.out).count("kube-nyc02-beefbeef-w1"), 1u) << current.out;
  const ProcessResult first = Kubectl(kube, {"--context", "nb-kl_acc-0001_alpha", "get", "nodes"});
  ASSERT_EQ(first.exit_code, 0) << Describe(first);
  const auto nodes = rows(first.out);
  EXPECT_EQ(nodes.count("kube-ams01-c0ffee00-w1"), 1u) << first.out;
  EXPECT_EQ(nodes.count("kube-ams01-c0ffee00-w2"), 1u) << first.out;

  // As the CLI reads it, the user's own entries are still theirs.
  const ProcessResult own =
      Kubectl(kube, {"config", "view", "--raw", "-o",
                     "jsonpath={.clusters[?(@.name==\"alpha\")].cluster.server} "
                     "{.users[?(@.name==\"user@example.com\")].user.token}"});
  ASSERT_EQ(own.exit_code, 0) << Describe(own);
  EXPECT_EQ(own.out, "https://mine.example:6443 mine") << own.out;
}

TEST_F(KubectlTest, VersionShowsTheMastersVersion) {
  const std::string config = Configure("alpha", "ams01");
  const ProcessResult version = Kubectl(config, {"version"});
  ASSERT_EQ(version.exit_code, 0) << Describe(version);
  // Older CLIs print the whole version record on that line.
  EXPECT_THAT(version.out, ::testing::ContainsRegex("Server Version: [^\n]*v1\\.29\\.4"))
      << version.out;
}

TEST_F(KubectlTest, AConfigurationWithAnotherClustersTokenIsRefused) {
  const std::string alpha = Configure("alpha", "ams01");
  const std::string beta = Configure("beta", "nyc02");
  auto tokenOf = [](const std::string& file) {
    std::smatch m;
    const std::string yaml = ReadFile(file);
    EXPECT_TRUE(std::regex_search(yaml, m, std::regex("token: (\\S+)"))) << yaml;
    return std::make_pair(yaml, m.size() > 1 ? m[1].str() : std::string());
  };
  const auto [alphaYAML, alphaToken] = tokenOf(alpha);
  const auto [betaYAML, betaToken] = tokenOf(beta);
  ASSERT_NE(alphaToken, betaToken);
  std::ofstream(alpha) << std::regex_replace(alphaYAML, std::regex(alphaToken), betaToken);

  const ProcessResult get = Kubectl(alpha, {"get", "nodes"});
  EXPECT_NE(get.exit_code, 0) << Describe(get);
  // What the CLI says of a 401 from the server.
  EXPECT_THAT(get.err, ::testing::HasSubstr("You must be logged in to the server")) << get.err;
}

}  // namespace
}  // namespace e2e
