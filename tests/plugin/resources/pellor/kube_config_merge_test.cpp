#include "plugin/resources/pellor/kube_config_merge.h"

#include <gmock/gmock.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/os.h"
#include "support/process.h"

namespace kelvane::resources::pellor {
namespace {

namespace fs = std::filesystem;
using testsupport::U8Path;
using testsupport::U8String;

std::string readFile(const std::string& path) {
  std::ifstream in(U8Path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
void writeFile(const std::string& path, const std::string& text) {
  fs::create_directories(U8Path(path).parent_path());
  std::ofstream(U8Path(path), std::ios::binary) << text;
}

// A cluster's configuration as the service's bundle carries it.
constexpr const char* kClusterConfig = R"(apiVersion: v1
kind: Config
clusters:
- name: alpha
  cluster:
    certificate-authority: ca-ams01-alpha.pem
    server: https://127.0.0.1:30000
contexts:
- name: alpha
  context:
    cluster: alpha
    user: "user@example.com"
    namespace: default
current-context: alpha
users:
- name: "user@example.com"
  user:
    token: t0ken
)";

class MergeTest : public testing::Test {
 protected:
  std::string Cluster() {
    const std::string path = dir_.path() + "/clusters/alpha/kube-config-ams01-alpha.yml";
    writeFile(path, kClusterConfig);
    return path;
  }
  std::string CA() {
    return U8String(fs::absolute(U8Path(dir_.path() + "/clusters/alpha/ca-ams01-alpha.pem"))
                        .lexically_normal());
  }
  std::string Target() { return dir_.path() + "/home/.kube/config"; }

  testsupport::TempDir dir_;
};

std::vector<std::string> names(const YAML::Node& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry["name"].as<std::string>());
  return out;
}

TEST_F(MergeTest, ANewKubeconfigHoldsTheClusterWithAbsolutePaths) {
  const auto merged = MergeKubeConfig(Cluster(), Target());
  ASSERT_TRUE(merged.Ok()) << merged.Err().Message();
  EXPECT_EQ(merged->file, Target());
  EXPECT_EQ(merged->context, "alpha");
  const YAML::Node doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(doc["apiVersion"].as<std::string>(), "v1");
  EXPECT_EQ(doc["kind"].as<std::string>(), "Config");
  EXPECT_EQ(doc["current-context"].as<std::string>(), "alpha");
  EXPECT_EQ(doc["clusters"][0]["cluster"]["certificate-authority"].as<std::string>(), CA());
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(testsupport::ModeOf(Target()), 0600u);
    EXPECT_EQ(testsupport::ModeOf(U8String(U8Path(Target()).parent_path())), 0700u);
  }
}

TEST_F(MergeTest, TwoClustersOfOneLoginKeepTheirOwnCredentials) {
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target()).Ok());
  std::string beta = kClusterConfig;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"alpha", "beta"}, {"t0ken", "other"}}) {
    for (std::size_t at = 0; (at = beta.find(from, at)) != std::string::npos; at += to.size())
      beta.replace(at, from.size(), to);
  }
  const std::string betaPath = dir_.path() + "/clusters/beta/kube-config-ams01-beta.yml";
  writeFile(betaPath, beta);
  ASSERT_TRUE(MergeKubeConfig(betaPath, Target()).Ok());
  const YAML::Node doc = YAML::Load(readFile(Target()));
  EXPECT_EQ(names(doc["users"]),
            (std::vector<std::string>{"alpha/user@example.com", "beta/user@example.com"}));
  EXPECT_EQ(doc["users"][0]["user"]["token"].as<std::string>(), "t0ken");
  EXPECT_EQ(doc["users"][1]["user"]["token"].as<std::string>(), "other");
  EXPECT_EQ(doc["contexts"][0]["context"]["user"].as<std::string>(), "alpha/user@example.com");
  EXPECT_EQ(doc["contexts"][1]["context"]["user"].as<std::string>(), "beta/user@example.com");
}

TEST_F(MergeTest, SameNamedEntriesAreReplacedInPlaceAndEverythingElseIsKept) {
  writeFile(Target(), R"(apiVersion: v1
kind: Config
preferences:
  colors: true
clusters:
- name: prod
  cluster:
    server: https://prod.example:6443
    certificate-authority: /etc/prod-ca.pem
- name: alpha
  cluster:
    server: https://old.example
contexts:
- name: prod
  context:
    cluster: prod
    user: admin
users:
- name: admin
  user:
    client-certificate: admin.crt
    client-key: admin.key
- name: "alpha/user@example.com"
  user:
    token: old
current-context: prod
extensions:
- name: tool
  extension:
    level: 3
)");
  if (!testsupport::OnWindows()) testsupport::SetMode(Target(), 0640);
  const auto merged = MergeKubeConfig(Cluster(), Target());
  ASSERT_TRUE(merged.Ok()) << merged.Err().Message();
  const std::string text = readFile(Target());
  const YAML::Node doc = YAML::Load(text);
  EXPECT_EQ(names(doc["clusters"]), (std::vector<std::string>{"prod", "alpha"}));
  EXPECT_EQ(names(doc["contexts"]), (std::vector<std::string>{"prod", "alpha"}));
  EXPECT_EQ(names(doc["users"]), (std::vector<std::string>{"admin", "alpha/user@example.com"}));
  EXPECT_EQ(doc["contexts"][1]["context"]["user"].as<std::string>(), "alpha/user@example.com");
  EXPECT_EQ(doc["clusters"][1]["cluster"]["server"].as<std::string>(), "https://127.0.0.1:30000");
  EXPECT_EQ(doc["clusters"][1]["cluster"]["certificate-authority"].as<std::string>(), CA());
  EXPECT_EQ(doc["users"][1]["user"]["token"].as<std::string>(), "t0ken");
  // What is not the cluster's is left as it was, relative paths included.
  EXPECT_EQ(doc["clusters"][0]["cluster"]["server"].as<std::string>(), "https://prod.example:6443");
  EXPECT_EQ(doc["users"][0]["user"]["client-certificate"].as<std::string>(), "admin.crt");
  EXPECT_TRUE(doc["preferences"]["colors"].as<bool>());
  EXPECT_EQ(doc["extensions"][0]["extension"]["level"].as<int>(), 3);
  EXPECT_EQ(doc["current-context"].as<std::string>(), "alpha");
  // The top-level keys keep their order.
  std::vector<std::string> keys;
  for (const auto& entry : doc) keys.push_back(entry.first.as<std::string>());
  EXPECT_EQ(keys, (std::vector<std::string>{"apiVersion", "kind", "preferences", "clusters",
                                            "contexts", "users", "current-context", "extensions"}));
  if (!testsupport::OnWindows()) {
    EXPECT_EQ(testsupport::ModeOf(Target()), 0640u);
  }

  // A second merge changes nothing more.
  ASSERT_TRUE(MergeKubeConfig(Cluster(), Target()).Ok());
  EXPECT_EQ(readFile(Target()), text);
}

TEST_F(MergeTest, AKubeconfigThatDoesNotReadIsLeftAsItIs) {
  const char* broken[] = {
      "clusters: [\n  - name: a\n",  // not YAML
      "- just\n- a list\n",          // not a mapping
      "clusters: some text\n",       // a list that is not one
      "users:\n  admin: {}\n",
      "apiVersion: v1\n\tkind: Config\n",  // a tab where YAML has none
  };
  for (const char* text : broken) {
    writeFile(Target(), text);
    const auto merged = MergeKubeConfig(Cluster(), Target());
    ASSERT_FALSE(merged.Ok()) << text;
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr(Target())) << text;
    EXPECT_THAT(merged.Err().Message(), ::testing::HasSubstr("left as it is")) << text;
    EXPECT_EQ(readFile(Target()), text);
  }
  // An empty file is an empty kubeconfig.
  writeFile(Target(), "");
  EXPECT_TRUE(MergeKubeConfig(Cluster(), Target()).Ok());
}

TEST(UserKubeConfigPathTest, TheFirstFileOfKUBECONFIGElseTheHomeOne) {
  const char sep = testsupport::OnWindows() ? ';' : ':';
  const std::string home = testsupport::OnWindows() ? "C:\\Users\\u" : "/home/u";
  const testsupport::ScopedEnv env({{"HOME", home},
                                    {"USERPROFILE", home},
                                    {"HOMEDRIVE", std::nullopt},
                                    {"HOMEPATH", std::nullopt}});
  struct Case {
    std::optional<std::string> kubeconfig;
    std::string want;
  } cases[] = {
      {std::string("/a/one") + sep + "/b/two", "/a/one"},
      {std::string(1, sep) + sep + "/b/two", "/b/two"},
      {std::string("/only"), "/only"},
      {std::string(""), U8String(U8Path(home) / ".kube" / "config")},
      {std::nullopt, U8String(U8Path(home) / ".kube" / "config")},
  };
  for (const auto& c : cases) {
    const testsupport::ScopedEnv kube({{"KUBECONFIG", c.kubeconfig}});
    EXPECT_EQ(UserKubeConfigPath(), c.want) << c.kubeconfig.value_or("(unset)");
  }
}

}  // namespace
}  // namespace kelvane::resources::pellor
