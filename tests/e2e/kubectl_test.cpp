// The end of the tour: the configuration that cluster-config unpacks works
// with the real Kubernetes CLI against the simulator's cluster masters.
//
// The CLI is KELVANE_E2E_KUBECTL when set, else the first kubectl on PATH;
// without one the cases are skipped (scripts/setup.sh installs Debian's).

#include <gmock/gmock.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// alpha: one ready and one failed worker; beta: two ready workers. The rest
// have names or ids that YAML 1.1 reads as other things than texts.
constexpr const char* kSeed = R"json({"clusters": [
  {"account": "acc-0001", "name": "alpha", "id": "c0ffee00c0ffee00c0ffee00c0ffee00",
   "workers": [{"state": "normal"},
               {"state": "provision_failed", "status": "Failed"}]},
  {"account": "acc-0001", "name": "beta", "id": "beefbeefbeefbeefbeefbeefbeefbeef",
   "dataCenter": "nyc02", "machineType": "standard.2x4", "workerCount": 2},
  {"account": "acc-0001", "name": "yes"}, {"account": "acc-0001", "name": "off"},
  {"account": "acc-0001", "name": "null"},
  {"account": "acc-0001", "name": "gamma", "id": "2024"},
  {"account": "acc-0001", "name": "delta", "id": "1.5"}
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
    // A merged user runs `nb`, found on kubectl's PATH as a user's would be.
    Env()["PATH"] = std::string(KELVANE_BUILD_DIR) + ":" + Env()["PATH"];
  }

  // Skips the case, with the reason, where this kubectl cannot run the
  // credential command: the Linux host CLI runs a Windows plug-in here, but
  // a Windows plug-in's merge writes Windows paths; and kubectl reads
  // ExecCredentials of client.authentication.k8s.io/v1 from 1.22 on.
  bool ExecCredentialsUnusable() {
    if (PluginOnWindows()) {
      skipReason_ =
          "a Windows plug-in merges Windows paths, for a Windows kubectl; this one "
          "runs on Linux";
      return true;
    }
    const ProcessResult version = Kubectl("", {"version", "--client", "-o", "json"});
    const auto client = nlohmann::json::parse(version.out, nullptr, false);
    int minor = 0;
    if (client.is_object() && client.contains("clientVersion"))
      minor = std::atoi(client["clientVersion"].value("minor", "0").c_str());
    if (minor >= 22) return false;
    skipReason_ = kubectl_ + " is older than 1.22, which reads v1 ExecCredentials: " + version.out;
    return true;
  }

  // The simulator's counts of refresh grants.
  nlohmann::json RefreshCounts() {
    httplib::Client sim(BaseURL());
    auto stats = sim.Get("/sim/stats");
    if (!stats || stats->status != 200) {
      ADD_FAILURE() << "no /sim/stats";
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(stats->body);
  }

  // The host file's IAM access token, without its type.
  std::string StoredIAMToken() const {
    const std::string stored = HostFile().value("IAMToken", "");
    return stored.substr(stored.find(' ') + 1);
  }

  std::string skipReason_;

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
    if (!kubeconfig.empty()) env["KUBECONFIG"] = kubeconfig;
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
  if (ExecCredentialsUnusable()) GTEST_SKIP() << skipReason_;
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

// What kubectl makes of a merged kubeconfig: its users as JSON.
nlohmann::json usersOf(const ProcessResult& view) {
  const auto config = nlohmann::json::parse(view.out, nullptr, false);
  EXPECT_TRUE(config.is_object()) << Describe(view);
  return config.is_object() ? config.value("users", nlohmann::json::array())
                            : nlohmann::json::array();
}

// The Kubernetes CLI reads YAML 1.1, where a plain 2024, yes or 1.10 is no
// text, and U+2028 ends a line. The user's own texts of that kind are the
// same to it after a merge as before, and the whole file still reads.
TEST_F(KubectlTest, TheUsersOwnTextsReadTheSameAfterAMerge) {
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  // As users' files hold them: quoted, escaped or plain.
  const char* texts[] = {
      R"("2024")", R"("0123")",   R"("true")", R"('yes')",  R"('off')",  R"("1.10")",
      R"("0x1f")", R"(".inf")",   R"("1.5")",  R"("~")",    R"("null")", R"("2024-01-01")",
      R"("- x")",  R"("a: b")",   R"("#x")",   R"("a\Lb")", R"("a\Pb")", R"("a\u0085b")",
      R"("a\tb")", R"("\e[31m")", R"(café)",   R"(--flag)", R"("")",     R"("a \"q\" \\")",
  };
  std::string args, env;
  for (const char* text : texts) {
    args += "        - " + std::string(text) + "\n";
    env += "        - name: V\n          value: " + std::string(text) + "\n";
  }
  fs::create_directories(Home() + "/kube");
  std::ofstream(kube) << R"(apiVersion: v1
kind: Config
clusters:
- name: mine
  cluster:
    server: https://mine.example:6443
    tls-server-name: "1.10"
    insecure-skip-tls-verify: true
contexts:
- name: "2024"
  context:
    cluster: mine
    user: mine
    namespace: "2024"
current-context: "2024"
users:
- name: mine
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1beta1
      command: other-cli
      args:
)" + args + "      env:\n" + env;
  const auto view = [&] {
    const ProcessResult r = Kubectl(kube, {"config", "view", "--raw", "-o", "json"});
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_TRUE(doc.is_object()) << r.out;
    return doc;
  };
  const nlohmann::json before = view();
  ASSERT_EQ(before["users"][0]["user"]["exec"]["args"].size(), std::size(texts)) << before;

  const ProcessResult merged = RunKl({"cluster-config", "--merge", "alpha"});
  ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
  nlohmann::json after = view();
  for (const char* list : {"clusters", "contexts", "users"}) {
    auto& entries = after[list];
    ASSERT_TRUE(entries.is_array()) << after;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const nlohmann::json& e) {
                                   return e.value("name", "") == "nb-kl_acc-0001_alpha";
                                 }),
                  entries.end());
  }
  EXPECT_EQ(after["current-context"], "nb-kl_acc-0001_alpha");
  after["current-context"] = before["current-context"];
  EXPECT_EQ(after, before) << ReadFile(kube);
}

// A cluster named, or found by an id, like a number or a boolean is the
// credential command's argument as a text.
TEST_F(KubectlTest, ClusterNamesThatLookLikeOtherTypesStayTexts) {
  if (PluginOnWindows()) GTEST_SKIP() << "a Windows plug-in merges Windows paths";
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  // Found by its id, a cluster's user asks for its credential by its name.
  const std::map<std::string, std::string> clusters = {
      {"yes", "yes"}, {"off", "off"}, {"null", "null"}, {"2024", "gamma"}, {"1.5", "delta"}};
  for (const auto& [argument, name] : clusters) {
    const ProcessResult merged = RunKl({"cluster-config", "--merge", argument});
    ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
  }
  const ProcessResult view = Kubectl(kube, {"config", "view", "--raw", "-o", "json"});
  ASSERT_EQ(view.exit_code, 0) << Describe(view);
  const nlohmann::json users = usersOf(view);
  // kubectl lists them by name; each argument is a JSON text.
  std::set<nlohmann::json> args;
  for (const auto& user : users) args.insert(user["user"]["exec"]["args"]);
  std::set<nlohmann::json> want;
  for (const auto& [argument, name] : clusters)
    want.insert(nlohmann::json::array({"kl", "cluster-token", name}));
  EXPECT_EQ(args, want) << view.out;
}

TEST_F(KubectlTest, AMergedUserAsksNbForEachTokenAndOutlivesIt) {
  if (ExecCredentialsUnusable()) GTEST_SKIP() << skipReason_;
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  const ProcessResult merged = RunKl({"cluster-config", "--merge", "alpha"});
  ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
  ExpectNoTokens(merged);

  const ProcessResult view = Kubectl(kube, {"config", "view", "--raw", "-o", "json"});
  ASSERT_EQ(view.exit_code, 0) << Describe(view);
  const nlohmann::json users = usersOf(view);
  ASSERT_EQ(users.size(), 1u) << view.out;
  // No fixed credential: only the command, run without a terminal.
  const nlohmann::json user = users[0]["user"];
  EXPECT_EQ(user.size(), 1u) << user;
  const nlohmann::json exec = user.value("exec", nlohmann::json::object());
  EXPECT_EQ(exec.value("apiVersion", ""), "client.authentication.k8s.io/v1");
  EXPECT_EQ(exec.value("command", ""), "nb");
  EXPECT_EQ(exec.value("args", nlohmann::json()),
            nlohmann::json::array({"kl", "cluster-token", "alpha"}));
  EXPECT_EQ(exec.value("interactiveMode", ""), "Never");
  EXPECT_EQ(view.out.find("\"token\""), std::string::npos) << view.out;

  const ProcessResult fresh = Kubectl(kube, {"get", "nodes"});
  ASSERT_EQ(fresh.exit_code, 0) << Describe(fresh);
  EXPECT_EQ(rows(fresh.out).count("kube-ams01-c0ffee00-w1"), 1u) << fresh.out;
  const nlohmann::json before = RefreshCounts();

  // Past the access token's lifetime: the credential command renews it once.
  ExpireStoredAccessTokens();
  const ProcessResult later = Kubectl(kube, {"get", "nodes"});
  ASSERT_EQ(later.exit_code, 0) << Describe(later);
  EXPECT_EQ(rows(later.out).count("kube-ams01-c0ffee00-w2"), 1u) << later.out;
  ExpectNoTokens(later);
  const nlohmann::json after = RefreshCounts();
  EXPECT_EQ(after["iam"]["refreshes"], before["iam"]["refreshes"].get<int>() + 1) << after;
  EXPECT_EQ(after["uaa"]["refreshes"], before["uaa"]["refreshes"]) << after;
  EXPECT_EQ(after["iam"]["refused"], 0) << after;
}

TEST_F(KubectlTest, AnExpiredLoginIsOurOneLineAndNothingWaitsForAnAnswer) {
  if (ExecCredentialsUnusable()) GTEST_SKIP() << skipReason_;
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  ASSERT_EQ(RunKl({"cluster-config", "--merge", "alpha"}).exit_code, 0);
  ExpireStoredAccessTokens();
  SpoilStoredRefreshTokens();

  auto env = Env();
  testsupport::ProcessOptions options;
  options.args = {"get", "nodes"};
  options.env = env;
  options.timeout_seconds = 30;  // a prompt would wait for ever
  const ProcessResult get = testsupport::RunProcess(kubectl_, options);
  EXPECT_FALSE(get.timed_out) << Describe(get);
  EXPECT_NE(get.exit_code, 0) << Describe(get);
  EXPECT_THAT(get.err, ::testing::HasSubstr(
                           "The nb login has expired, so no credential for cluster alpha could "
                           "be made. Log in again with 'nb login', then retry.\n"));
  EXPECT_THAT(get.err, ::testing::HasSubstr("exit code 1"));
  EXPECT_EQ(get.out, "");
}

TEST_F(KubectlTest, StaticCredentialsMergeTheBundlesOwnToken) {
  if (PluginOnWindows()) {
    GTEST_SKIP() << "a Windows plug-in merges Windows paths, for a Windows kubectl; this one "
                    "runs on Linux";
  }
  const std::string kube = Home() + "/kube/config";
  Env()["KUBECONFIG"] = kube;
  // The flag belongs to a merge: alone it is refused before any download.
  const ProcessResult alone = RunKl({"cluster-config", "--static-credentials", "alpha"});
  EXPECT_EQ(alone.exit_code, 1) << Describe(alone);
  EXPECT_THAT(alone.out,
              ::testing::StartsWith("FAILED\nThe --static-credentials flag goes with --merge.\n"));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/.nimbara/plugins/kelvane/clusters/alpha"));

  const ProcessResult merged =
      RunKl({"cluster-config", "--merge", "--static-credentials", "alpha"});
  ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
  const ProcessResult view = Kubectl(kube, {"config", "view", "--raw", "-o", "json"});
  ASSERT_EQ(view.exit_code, 0) << Describe(view);
  const nlohmann::json users = usersOf(view);
  ASSERT_EQ(users.size(), 1u) << view.out;
  EXPECT_FALSE(users[0]["user"].contains("exec")) << view.out;
  EXPECT_NE(users[0]["user"].value("token", ""), "") << view.out;

  // It needs no nb on kubectl's PATH.
  Env()["PATH"] = "/usr/bin:/bin";
  const ProcessResult get = Kubectl(kube, {"get", "nodes"});
  ASSERT_EQ(get.exit_code, 0) << Describe(get);
  EXPECT_EQ(rows(get.out).count("kube-ams01-c0ffee00-w1"), 1u) << get.out;
}

// A user's kubeconfig of their own, before any merge.
constexpr const char* kOwnKubeconfig = R"(apiVersion: v1
kind: Config
clusters:
- name: mine
  cluster:
    server: https://mine.example:6443
contexts:
- name: mine
  context:
    cluster: mine
    user: me
users:
- name: me
  user:
    token: mine
current-context: mine
)";

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KubeconfigLifeTest : public KubectlTest {
 protected:
  void SetUp() override {
    KubectlTest::SetUp();
    if (IsSkipped()) return;
    if (PluginOnWindows()) GTEST_SKIP() << "a Windows plug-in merges Windows paths";
    kube_ = Home() + "/kube/config";
    Env()["KUBECONFIG"] = kube_;
    fs::create_directories(Home() + "/kube");
    std::ofstream(kube_) << kOwnKubeconfig;
  }

  std::string Contexts() { return Kubectl(kube_, {"config", "get-contexts", "-o", "name"}).out; }

  // The user's own entries, as kubectl reads them.
  std::string Own() {
    const ProcessResult r = Kubectl(
        kube_, {"config", "view", "--raw", "-o",
                "jsonpath={.clusters[?(@.name==\"mine\")]} {.contexts[?(@.name==\"mine\")]} "
                "{.users[?(@.name==\"me\")]}"});
    EXPECT_EQ(r.exit_code, 0) << Describe(r);
    return r.out;
  }

  std::string Folder(const std::string& name) const {
    return Home() + "/.nimbara/plugins/kelvane/clusters/" + name;
  }

  std::string kube_;
};

constexpr const char* kAlphaID = "c0ffee00c0ffee00c0ffee00c0ffee00";

TEST_F(KubeconfigLifeTest, ClusterRmTakesTheMergedEntriesAndFoldersAway) {
  const std::string own = Own();
  ASSERT_THAT(own, ::testing::HasSubstr("mine.example"));
  // By id and then by name: one cluster, one set of entries.
  for (const char* cluster : {kAlphaID, "alpha"}) {
    const ProcessResult merged = RunKl({"cluster-config", "--merge", cluster});
    ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
    EXPECT_EQ(Contexts(), "mine\nnb-kl_acc-0001_alpha\n") << cluster;
  }
  EXPECT_TRUE(fs::exists(Folder(kAlphaID)));
  EXPECT_TRUE(fs::exists(Folder("alpha")));

  const ProcessResult removed = RunKl({"cluster-rm", "-f", "--wait", "alpha"});
  ASSERT_EQ(removed.exit_code, 0) << Describe(removed);
  EXPECT_THAT(
      removed.out,
      ::testing::EndsWith("OK\nRemoved the context, cluster and user "
                          "nb-kl_acc-0001_alpha from " +
                          kube_ +
                          ". The current context was nb-kl_acc-0001_alpha and is now "
                          "unset. Removed the folder " +
                          Folder("alpha") + ". Removed the folder " + Folder(kAlphaID) + ".\n"));
  EXPECT_EQ(Contexts(), "mine\n");
  const ProcessResult current = Kubectl(kube_, {"config", "current-context"});
  EXPECT_NE(current.exit_code, 0) << Describe(current);
  EXPECT_THAT(current.err, ::testing::HasSubstr("current-context is not set")) << current.err;
  EXPECT_EQ(Own(), own);
  EXPECT_FALSE(fs::exists(Folder(kAlphaID)));
  EXPECT_FALSE(fs::exists(Folder("alpha")));
  // What is not merged nor unpacked is left alone: the kubeconfig is not
  // even replaced by a copy of itself.
  fs::permissions(kube_, fs::perms(0640));
  const std::string before = contents(kube_);
  struct stat was {};
  ASSERT_EQ(stat(kube_.c_str(), &was), 0);
  const ProcessResult again = RunKl({"cluster-rm", "-f", "beta"});
  ASSERT_EQ(again.exit_code, 0) << Describe(again);
  EXPECT_EQ(again.out, "Removing cluster beta...\nOK\n");
  EXPECT_EQ(contents(kube_), before);
  struct stat is {};
  ASSERT_EQ(stat(kube_.c_str(), &is), 0);
  EXPECT_EQ(is.st_ino, was.st_ino);
  EXPECT_EQ(is.st_mode & 07777, 0640u);
}

// Only the folder goes: the kubeconfig, and the record of the merge, stay.
TEST_F(KubeconfigLifeTest, KeepKubeconfigLeavesTheMergedEntries) {
  ASSERT_EQ(RunKl({"cluster-config", "--merge", "beta"}).exit_code, 0);
  fs::permissions(kube_, fs::perms(0640));
  const std::string before = contents(kube_);
  const ProcessResult removed = RunKl({"cluster-rm", "-f", "--keep-kubeconfig", "beta"});
  ASSERT_EQ(removed.exit_code, 0) << Describe(removed);
  EXPECT_EQ(removed.out,
            "Removing cluster beta...\nOK\nRemoved the folder " + Folder("beta") + ".\n");
  EXPECT_EQ(contents(kube_), before);
  EXPECT_EQ(fs::status(kube_).permissions(), fs::perms(0640));
  // Taken out later without the cluster.
  const ProcessResult taken = RunKl({"cluster-config-rm", "beta", "--json"});
  ASSERT_EQ(taken.exit_code, 0) << Describe(taken);
  const auto doc = nlohmann::json::parse(taken.out);
  EXPECT_EQ(doc["removedFromKubeconfigs"][0]["file"], kube_) << taken.out;
  EXPECT_EQ(doc["removedFromKubeconfigs"][0]["currentContextUnset"], true) << taken.out;
  EXPECT_EQ(Contexts(), "mine\n");
}

// A kubeconfig changed by hand after the merge never fails the removal: it
// is said on a line, and the file is left as it is.
TEST_F(KubeconfigLifeTest, AKubeconfigEditedByHandIsLeftAsItIs) {
  const struct {
    const char* name;
    std::string edited;
    std::string line;
  } cases[] = {
      {"entries gone", kOwnKubeconfig,
       "The kubeconfig " + kube_ +
           " no longer holds the entries nb-kl_acc-0001_alpha; it was "
           "left as it is.\n"},
      {"unreadable", "clusters: [\n",
       "The kubeconfig " + kube_ + " was not cleaned up: The kubeconfig " + kube_ +
           " could not be read ("},
      // Removed, then made again by the user under the same name (last: a
      // merge refuses the name from then on).
      {"the user's own under the name",
       std::regex_replace(kOwnKubeconfig, std::regex("\ncontexts:"),
                          "\n- name: nb-kl_acc-0001_alpha\n  cluster:\n"
                          "    server: https://mine.example:6443\ncontexts:"),
       "The kubeconfig " + kube_ +
           " no longer holds the entries nb-kl_acc-0001_alpha; it was "
           "left as it is.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(kube_, std::ios::trunc) << kOwnKubeconfig;
    ASSERT_EQ(RunKl({"cluster-config", "--merge", "alpha"}).exit_code, 0);
    std::ofstream(kube_, std::ios::trunc) << c.edited;
    const ProcessResult removed = RunKl({"cluster-config-rm", "alpha"});
    ASSERT_EQ(removed.exit_code, 0) << Describe(removed);
    EXPECT_THAT(removed.out, ::testing::StartsWith(c.line));
    EXPECT_EQ(contents(kube_), c.edited);
  }
  // Nothing is recorded any more: nothing is touched.
  ASSERT_EQ(RunKl({"cluster-config-rm", "alpha"}).out,
            "Nothing of cluster alpha is merged into a kubeconfig.\n");
}

// An entry of the merged name that the plug-in did not write is the user's.
TEST_F(KubeconfigLifeTest, AUsersOwnEntryOfTheSameNameIsNeverReplaced) {
  std::string own = kOwnKubeconfig;
  own.replace(own.find("- name: mine\n  context"), 12, "- name: nb-kl_acc-0001_alpha");
  std::ofstream(kube_, std::ios::trunc) << own;
  const ProcessResult merged = RunKl({"cluster-config", "--merge", "alpha"});
  EXPECT_EQ(merged.exit_code, 1) << Describe(merged);
  EXPECT_THAT(merged.out, ::testing::HasSubstr("already holds a context \"nb-kl_acc-0001_alpha\" "
                                               "that nb kl did not write"));
  EXPECT_EQ(contents(kube_), own);
}

TEST_F(KubeconfigLifeTest, TheMergeIsNamedWhereAndHowTheUserSays) {
  const std::string own = contents(kube_);
  // A name of the user's own is refused before anything is downloaded.
  const ProcessResult taken = RunKl({"cluster-config", "--merge", "--context", "mine", "alpha"});
  EXPECT_EQ(taken.exit_code, 1) << Describe(taken);
  EXPECT_THAT(taken.out, ::testing::HasSubstr("already holds a cluster \"mine\" that nb kl did "
                                              "not write; choose another name with --context"));
  EXPECT_EQ(contents(kube_), own);
  EXPECT_FALSE(fs::exists(Folder("alpha")));

  const ProcessResult named =
      RunKl({"cluster-config", "--merge", "--context", "work", "--no-switch", "alpha"});
  ASSERT_EQ(named.exit_code, 0) << Describe(named);
  EXPECT_THAT(named.out, ::testing::EndsWith("Cluster alpha merged into " + kube_ +
                                             " as the context work. The current context is "
                                             "unchanged.\n"));
  EXPECT_EQ(Kubectl(kube_, {"config", "current-context"}).out, "mine\n");
  const ProcessResult get = Kubectl(kube_, {"--context", "work", "get", "nodes"});
  ASSERT_EQ(get.exit_code, 0) << Describe(get);
  EXPECT_EQ(rows(get.out).count("kube-ams01-c0ffee00-w1"), 1u) << get.out;
  // Merged again under its own name, it still has one context.
  ASSERT_EQ(RunKl({"cluster-config", "--merge", "alpha"}).exit_code, 0);
  EXPECT_EQ(Contexts(), "mine\nnb-kl_acc-0001_alpha\n");

  // Another file, created with its folder, and cleaned up with the cluster.
  const std::string other = Home() + "/elsewhere/deep/config";
  const std::string before = contents(kube_);
  ASSERT_EQ(RunKl({"cluster-config", "--merge", "--kubeconfig", other, "beta"}).exit_code, 0);
  EXPECT_EQ(contents(kube_), before);
  EXPECT_EQ(fs::status(other).permissions(), fs::perms(0600));
  EXPECT_EQ(Kubectl(other, {"config", "current-context"}).out, "nb-kl_acc-0001_beta\n");
  const ProcessResult removed = RunKl({"cluster-rm", "-f", "beta"});
  ASSERT_EQ(removed.exit_code, 0) << Describe(removed);
  EXPECT_THAT(removed.out, ::testing::HasSubstr("nb-kl_acc-0001_beta from " + other + "."));
  EXPECT_EQ(Kubectl(other, {"config", "get-contexts", "-o", "name"}).out, "");
  EXPECT_EQ(contents(kube_), before);
}

// A kubeconfig for this cluster alone on standard output: it works where it
// is saved, and nothing stays on the disk.
TEST_F(KubeconfigLifeTest, KubeconfigDashPrintsOneThatNeedsNoFiles) {
  const std::string own = contents(kube_);
  const ProcessResult printed = RunKl({"cluster-config", "--merge", "--kubeconfig", "-", "alpha"});
  ASSERT_EQ(printed.exit_code, 0) << Describe(printed);
  EXPECT_THAT(printed.out, ::testing::StartsWith("apiVersion: v1\n"));
  EXPECT_THAT(printed.out, ::testing::HasSubstr("certificate-authority-data: "));
  EXPECT_THAT(printed.out, ::testing::Not(::testing::HasSubstr("certificate-authority: ")));
  EXPECT_EQ(contents(kube_), own);
  EXPECT_FALSE(fs::exists(Folder("alpha")));
  for (const auto& entry : fs::directory_iterator(Home() + "/.nimbara/plugins/kelvane"))
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::StartsWith(".kube")));

  const std::string saved = Home() + "/alone.yml";
  std::ofstream(saved) << printed.out;
  const ProcessResult get = Kubectl(saved, {"get", "nodes"});
  ASSERT_EQ(get.exit_code, 0) << Describe(get);
  EXPECT_EQ(rows(get.out).count("kube-ams01-c0ffee00-w1"), 1u) << get.out;
}

// Without nb on PATH the merge still succeeds, says on standard error what
// kubectl will miss, and kubectl shows the entry's hint.
TEST_F(KubeconfigLifeTest, WithoutNbOnPathTheMergeWarnsAndKubectlShowsTheHint) {
  if (ExecCredentialsUnusable()) GTEST_SKIP() << skipReason_;
  Env()["PATH"] = "/usr/bin:/bin";
  const ProcessResult merged = RunKl({"cluster-config", "--merge", "alpha"});
  ASSERT_EQ(merged.exit_code, 0) << Describe(merged);
  EXPECT_EQ(merged.err,
            "Warning: nb is not on your PATH, so kubectl will not find the command that gives it "
            "this cluster's credentials; put it there, or merge with --static-credentials.\n");
  const char* hint =
      "kubectl asks the Nimbara CLI for this cluster's credentials: install nb with its kl "
      "plug-in, put nb on your PATH and log in with 'nb login'.";
  const ProcessResult get = Kubectl(kube_, {"get", "nodes"});
  EXPECT_NE(get.exit_code, 0) << Describe(get);
  EXPECT_THAT(get.err, ::testing::HasSubstr(hint));
  // With nb on PATH there is nothing to warn about.
  Env()["PATH"] = std::string(KELVANE_BUILD_DIR) + ":/usr/bin:/bin";
  const ProcessResult found = RunKl({"cluster-config", "--merge", "alpha"});
  ASSERT_EQ(found.exit_code, 0) << Describe(found);
  EXPECT_EQ(found.err, "");
}

// Under --json the document says what was cleaned up, and nothing else is
// printed.
TEST_F(KubeconfigLifeTest, ClusterRmReportsTheCleanupInItsDocument) {
  ASSERT_EQ(RunKl({"cluster-config", "--merge", "gamma"}).exit_code, 0);
  const ProcessResult removed = RunKl({"cluster-rm", "-f", "gamma", "--json"});
  ASSERT_EQ(removed.exit_code, 0) << Describe(removed);
  const auto doc = nlohmann::json::parse(removed.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << removed.out;
  EXPECT_EQ(doc["removedFromKubeconfigs"],
            nlohmann::json::parse(R"([{"file": ")" + kube_ +
                                  R"(", "context": "nb-kl_acc-0001_gamma",
                "cluster": "nb-kl_acc-0001_gamma", "user": "nb-kl_acc-0001_gamma",
                "currentContextUnset": true}])"))
      << removed.out;
  EXPECT_EQ(doc["removedFolders"], nlohmann::json::array({Folder("gamma")})) << removed.out;
  EXPECT_FALSE(doc.contains("kubeconfigProblems")) << removed.out;
  EXPECT_EQ(Contexts(), "mine\n");
}

}  // namespace
}  // namespace e2e
